#pragma once
// A capture backend for what the real server cannot be made to do on demand: fail
// while stopping, or break off in the middle. It delivers a 440 Hz stereo tone in
// 20 ms blocks, timed like the real stream.
#include "platform/AudioCapture.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

struct FakeCaptureBehaviour {
    bool failStop = false;
    double failAfterSeconds = -1; // < 0: never
    // While set, nothing is delivered; once cleared, the backlog comes at once. Lets a
    // test act before the first block however slowly its thread is scheduled.
    std::shared_ptr<std::atomic<bool>> hold{};
    // The microphone's stream begins this long before it was started (audio the
    // server already held): its first block is timed that far back.
    double microphoneEarlierBy = 0;
    // The microphone's first stream loses its device after this long (< 0: never);
    // each later one is an output's monitor (the server's default input once the
    // microphone is gone) that hands on a block before its start returns, as a
    // monitor's first block may come before its caller can stop it.
    double microphoneLostAfterSeconds = -1;
};

class FakeCaptureStream final : public AudioCaptureStream {
public:
    // `monitor`: an output's monitor (see microphoneLostAfterSeconds); `lostAfter`:
    // breaks off, its device gone, this long after its start (< 0: never).
    explicit FakeCaptureStream(FakeCaptureBehaviour b, double earlierBy = 0, bool monitor = false, double lostAfter = -1)
        : m_behaviour(b), m_earlierBy(earlierBy), m_monitor(monitor), m_lostAfter(lostAfter) {}
    ~FakeCaptureStream() override { halt(); }

    Expected<AudioCaptureFormat, AudioCaptureError> start(BlockHandler onBlock, FailureHandler onFailure) override
    {
        AudioCaptureFormat format;
        format.channels = {ChannelSide::left, ChannelSide::right};
        format.hearsOutput = m_monitor;
        if (m_monitor) {
            std::vector<float> loud(960 * 2, 0.5f);
            onBlock(AudioBlock{loud.data(), 960, captureClockNow() - 0.02});
        }
        m_thread = std::thread([this, onBlock, onFailure] {
            const double origin = captureClockNow() - m_earlierBy;
            qint64 delivered = 0;
            std::vector<float> block(960 * 2);
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (m_behaviour.hold && *m_behaviour.hold)
                    continue;
                // Paced by the clock, like a sound card: a late wake-up delivers the backlog.
                while (!m_stop && origin + double(delivered + 960) / 48000 <= captureClockNow()) {
                    const double time = origin + double(delivered) / 48000;
                    if (m_behaviour.failAfterSeconds >= 0 && time - origin >= m_behaviour.failAfterSeconds) {
                        onFailure(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("gone")});
                        return;
                    }
                    if (m_lostAfter >= 0 && time - origin >= m_lostAfter) {
                        onFailure(AudioCaptureError{AudioCaptureError::Kind::deviceUnavailable, QStringLiteral("unplugged")});
                        return;
                    }
                    for (int i = 0; i < 960; ++i)
                        block[size_t(2 * i)] = block[size_t(2 * i + 1)] =
                            0.5f * float(std::sin(2 * M_PI * 440 * double(delivered + i) / 48000));
                    onBlock(AudioBlock{block.data(), 960, time});
                    delivered += 960;
                }
            }
        });
        return format;
    }
    Expected<void, AudioCaptureError> stop() override
    {
        halt();
        if (m_behaviour.failStop)
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("refused")});
        return {};
    }

private:
    void halt()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    FakeCaptureBehaviour m_behaviour;
    double m_earlierBy = 0;
    bool m_monitor = false;
    double m_lostAfter = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FakeCaptureBackend final : public AudioCaptureBackend {
public:
    explicit FakeCaptureBackend(FakeCaptureBehaviour b = {}) : m_behaviour(b) {}
    std::unique_ptr<AudioCaptureStream> createStream(AudioCaptureDevice device) override
    {
        const bool microphone = device == AudioCaptureDevice::microphone;
        const bool monitor = microphone && m_behaviour.microphoneLostAfterSeconds >= 0 && m_microphones++ > 0;
        return std::make_unique<FakeCaptureStream>(m_behaviour, microphone ? m_behaviour.microphoneEarlierBy : 0, monitor,
                                                   microphone && !monitor ? m_behaviour.microphoneLostAfterSeconds : -1);
    }

private:
    FakeCaptureBehaviour m_behaviour;
    std::atomic<int> m_microphones{0};
};
