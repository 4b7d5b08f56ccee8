#pragma once
// Changes the speed of stereo audio without changing its pitch (WSOLA: frames of
// 40 ms overlap-added every 20 ms, each taken from where the input best continues
// the previous one, within 10 ms of where the speed puts it). At speed 1 the
// input comes out unchanged.
#include <QtGlobal>
#include <functional>
#include <vector>

class TimeStretcher {
public:
    static constexpr int channels = 2;
    static constexpr int frameLength = 1920; // 40 ms at 48 kHz
    static constexpr int hop = frameLength / 2;
    static constexpr int tolerance = 480; // 10 ms

    // Hands out the next `frames` input frames, interleaved, one call after another.
    using Source = std::function<void(float* interleaved, qint64 frames)>;

    TimeStretcher();

    // The next output frame starts at input frame 0 again; the first 20 ms fade in.
    void reset();
    // Input frames per output frame, from the next 20 ms block on.
    void setRate(double rate);
    double rate() const { return m_rate; }

    // Fills `frames` output frames; returns the input position (frames since the
    // reset) that the first of them plays.
    double render(float* out, qint64 frames, const Source& source);

private:
    void synthesize(const Source& source);
    void fetchUntil(qint64 inputFrame, const Source& source);
    qint64 bestStart(qint64 ideal, qint64 natural) const;
    const float* at(qint64 inputFrame) const { return m_input.data() + (inputFrame - m_inputBase) * channels; }

    double m_rate = 1.0;
    std::vector<float> m_window;
    std::vector<float> m_input; // from m_inputBase on
    qint64 m_inputBase = 0;
    qint64 m_inputEnd = 0;
    double m_analysis = 0;     // where the next frame ideally starts
    qint64 m_previous = -1;    // where the last frame really started
    std::vector<float> m_overlap; // frameLength frames being summed
    std::vector<float> m_block;   // hop finished frames
    qint64 m_blockRead = hop;
    double m_blockPosition = 0;
    double m_blockRate = 1.0;
};
