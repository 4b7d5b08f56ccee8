/*
 * Plays interleaved stereo faster or slower by summing windowed, half-overlapping input frames.
 * render() hands out finished blocks and has synthesize() make the next one when a block is used
 * up, which fetches input, picks where to cut it and adds the frame to the running overlap.
 * Positions count input frames since the reset, and m_input holds only those from m_inputBase to
 * m_inputEnd. The source is read strictly forward, so after a reset() it must deliver from the new
 * start.
 */
#include "TimeStretcher.h"

#include <algorithm>
#include <cmath>

TimeStretcher::TimeStretcher()
{
    // A periodic Hann window: two of them a half frame apart add up to exactly 1.
    m_window.resize(frameLength);
    // For example, n = 480 and n = 1440 both give 0.5.
    for (int n = 0; n < frameLength; ++n)
        m_window[size_t(n)] = float(0.5 - 0.5 * std::cos(2 * M_PI * n / frameLength));
    reset();
}

void TimeStretcher::reset()
{
    m_input.clear();
    m_inputBase = 0;
    m_inputEnd = 0;
    m_analysis = 0;
    m_previous = -1;
    m_overlap.assign(size_t(frameLength) * channels, 0.f);
    m_block.assign(size_t(hop) * channels, 0.f);
    // Marks the block as used up, so the next render() synthesizes first.
    m_blockRead = hop;
    m_blockPosition = 0;
    m_blockRate = m_rate;
}

void TimeStretcher::setRate(double rate)
{
    // A rate of 0 would keep m_analysis in place for good; a refused value leaves the old rate.
    if (std::isfinite(rate) && rate > 0)
        m_rate = rate;
}

void TimeStretcher::fetchUntil(qint64 inputFrame, const Source& source)
{
    if (inputFrame <= m_inputEnd)
        return;
    const qint64 frames = inputFrame - m_inputEnd;
    const size_t old = m_input.size();
    m_input.resize(old + size_t(frames) * channels);
    source(m_input.data() + old, frames);
    m_inputEnd = inputFrame;
}

// The start within `tolerance` of `ideal` whose first half frame looks most like
// what follows the previous frame (normalised cross-correlation of the mono sum;
// a coarse pass every 4th sample, then a fine one around the winner).
qint64 TimeStretcher::bestStart(qint64 ideal, qint64 natural) const
{
    const qint64 low = std::max(ideal - tolerance, m_inputBase);
    const qint64 high = ideal + tolerance;
    if (natural >= low && natural <= high && std::abs(m_rate - 1.0) < 1e-9)
        return natural; // the seamless continuation is allowed: nothing to search
    const float* target = at(natural);
    auto score = [&](qint64 start, int step) {
        const float* candidate = at(start);
        // The tiny start value keeps silence from dividing by zero. The target's own energy is
        // left out: it is the same for every candidate.
        double dot = 0, energy = 1e-9;
        for (int i = 0; i < hop; i += step) {
            const double c = double(candidate[i * channels]) + candidate[i * channels + 1];
            const double t = double(target[i * channels]) + target[i * channels + 1];
            dot += c * t;
            energy += c * c;
        }
        return dot / std::sqrt(energy);
    };
    qint64 best = std::clamp(ideal, low, high);
    double bestScore = -1e300;
    // At most 241 starts, each scored on 240 of its 960 frames.
    for (qint64 s = low; s <= high; s += 4) {
        const double v = score(s, 4);
        if (v > bestScore) {
            bestScore = v;
            best = s;
        }
    }
    const qint64 coarse = best;
    // Scores summed over every frame are not comparable with the coarse ones, so the best starts
    // afresh.
    bestScore = -1e300;
    for (qint64 s = std::max(low, coarse - 3); s <= std::min(high, coarse + 3); ++s) {
        const double v = score(s, 1);
        if (v > bestScore) {
            bestScore = v;
            best = s;
        }
    }
    return best;
}

void TimeStretcher::synthesize(const Source& source)
{
    const qint64 ideal = qint64(std::llround(m_analysis));
    // Reaches the end of the latest possible candidate: 2400 frames on the first call. It must
    // precede at(), since growing m_input can move its memory.
    fetchUntil(std::max(ideal, m_inputBase) + tolerance + frameLength, source);
    qint64 start = ideal;
    if (m_previous >= 0)
        start = bestStart(ideal, m_previous + hop);
    start = std::max(start, m_inputBase);

    const float* x = at(start);
    for (int n = 0; n < frameLength; ++n)
        for (int c = 0; c < channels; ++c)
            m_overlap[size_t(n) * channels + c] += m_window[size_t(n)] * x[n * channels + c];
    // The first half now holds both its windows and is finished; the second moves down to await
    // the next frame.
    std::copy(m_overlap.begin(), m_overlap.begin() + hop * channels, m_block.begin());
    std::copy(m_overlap.begin() + hop * channels, m_overlap.end(), m_overlap.begin());
    std::fill(m_overlap.begin() + (frameLength - hop) * channels, m_overlap.end(), 0.f);
    m_blockRead = 0;
    m_blockPosition = m_analysis;
    m_blockRate = m_rate;

    m_previous = start;
    // Advances from the ideal place, not the chosen one, so search offsets never add up: at rate
    // 1.5 by 1440 frames.
    m_analysis += m_rate * hop;
    // Keep only what the next frame can still use.
    const qint64 keepFrom = std::min(m_previous + hop, qint64(std::floor(m_analysis)) - tolerance);
    if (keepFrom > m_inputBase) {
        const qint64 drop = std::min(keepFrom, m_inputEnd) - m_inputBase;
        m_input.erase(m_input.begin(), m_input.begin() + drop * channels);
        m_inputBase += drop;
    }
}

double TimeStretcher::render(float* out, qint64 frames, const Source& source)
{
    double first = -1;
    qint64 done = 0;
    while (done < frames) {
        if (m_blockRead >= hop)
            synthesize(source);
        // For example, 100 frames into a block at 1440 with rate 1.5 is position 1590.
        if (first < 0)
            first = m_blockPosition + double(m_blockRead) * m_blockRate;
        const qint64 n = std::min<qint64>(frames - done, hop - m_blockRead);
        std::copy_n(m_block.begin() + m_blockRead * channels, n * channels, out + done * channels);
        m_blockRead += n;
        done += n;
    }
    return first < 0 ? m_blockPosition + double(m_blockRead) * m_blockRate : first;
}
