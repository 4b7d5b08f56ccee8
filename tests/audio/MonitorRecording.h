#pragma once
// Records the default sink's monitor, folded to mono, with the capture clock's time
// of every sample: what the output really played, and when (at the latest).
#include "platform/PulseCapture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

class MonitorRecording {
public:
    MonitorRecording()
    {
        m_stream = m_backend.createStream(AudioCaptureDevice::systemOutput);
        m_ok = m_stream->start(
                           [this](const AudioBlock& b) {
                               std::lock_guard lock(m_mutex);
                               // When the block came: each of its samples was rendered by then.
                               // (Counting samples from a start drifts: a monitor repeats what
                               // a rewound sink renders again.)
                               m_blocks.push_back({qint64(m_samples.size()), captureClockNow()});
                               for (qint64 i = 0; i < b.frames; ++i)
                                   m_samples.push_back(b.samples ? 0.5f * (b.samples[2 * i] + b.samples[2 * i + 1]) : 0.f);
                           },
                           [](const AudioCaptureError&) {})
                   .has_value();
    }
    ~MonitorRecording() { m_stream->stop(); }
    bool ok() const { return m_ok; }
    size_t size() const { std::lock_guard lock(m_mutex); return m_samples.size(); }
    std::vector<float> samples() const { std::lock_guard lock(m_mutex); return m_samples; }

    // Capture-clock time by which sample `index` had been rendered.
    double timeOf(qint64 index) const
    {
        std::lock_guard lock(m_mutex);
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                   [](qint64 i, const Block& b) { return i < b.first; });
        return it == m_blocks.begin() ? 0 : std::prev(it)->time;
    }
    // The first sample of the first block that came at or after `time`.
    qint64 indexAt(double time) const
    {
        std::lock_guard lock(m_mutex);
        for (const Block& b : m_blocks)
            if (b.time >= time)
                return b.first;
        return qint64(m_samples.size());
    }

private:
    struct Block {
        qint64 first;
        double time;
    };
    PulseCaptureBackend m_backend;
    std::unique_ptr<AudioCaptureStream> m_stream;
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<Block> m_blocks;
    bool m_ok = false;
};
