#include "SpeechPauses.h"

#include <algorithm>
#include <deque>
#include <cmath>

namespace SpeechPauses {
namespace {

constexpr double frameSeconds = 0.01;
// Exact digital silence (a muted source, padding) says nothing about the room's noise.
constexpr float digitalSilenceDb = -100;
// A background quieter than this is treated as this: a near-silent track must not make
// every breath speech.
constexpr float quietestBackgroundDb = -70;
// Loud: this far above the background. Speech is 25-40 dB above a recording's hiss.
constexpr float loudAboveBackgroundDb = 12;
// Loud stretches shorter than this in all are clicks, not words.
constexpr double shortestUtterance = 0.08;
// The background is the level below which this share of the frames lie: even speakers who
// talk all the time leave more pauses than that.
constexpr double backgroundShare = 0.05;
// The nearby background: the quietest mean level over this long within this reach.
constexpr double backgroundStretch = 0.1;
constexpr double backgroundReach = 2.5;

struct Run {
    size_t first = 0, end = 0; // frames [first, end) from the first loud frame to after the last
};

struct Analysis {
    size_t frameLength = 1;
    size_t frames = 0;
    std::vector<Run> runs;
};

Analysis analyse(const float* samples, size_t count, int rate)
{
    Analysis a;
    a.frameLength = std::max<size_t>(1, size_t(double(rate) * frameSeconds));
    a.frames = (count + a.frameLength - 1) / a.frameLength;
    if (a.frames == 0)
        return a;
    std::vector<float> levels(a.frames);
    for (size_t f = 0; f < a.frames; ++f) {
        const size_t from = f * a.frameLength, to = std::min(count, from + a.frameLength);
        double sum = 0;
        for (size_t i = from; i < to; ++i) {
            const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
            sum += v * v;
        }
        levels[f] = float(sum / double(to - from));
    }
    // Loudness over 50 ms around each frame: a click of a few milliseconds is not a voice.
    {
        std::vector<float> power(levels);
        constexpr size_t half = 2;
        for (size_t f = 0; f < a.frames; ++f) {
            const size_t from = f >= half ? f - half : 0, to = std::min(a.frames, f + half + 1);
            double sum = 0;
            for (size_t g = from; g < to; ++g)
                sum += power[g];
            levels[f] = float(10 * std::log10(sum / double(to - from) + 1e-13));
        }
    }
    std::vector<float> heard;
    heard.reserve(levels.size());
    for (float l : levels)
        if (l > digitalSilenceDb)
            heard.push_back(l);
    if (heard.empty())
        return a;
    const auto at = heard.begin() + std::ptrdiff_t(double(heard.size() - 1) * backgroundShare);
    std::nth_element(heard.begin(), at, heard.end());
    const float overall = std::max(*at, quietestBackgroundDb);
    // The background can change within the audio (another room, a line with more hiss): where
    // the quietest stretch nearby is louder than the overall background, it is the background.
    // Stretches are judged by their mean level, so the short dips between words do not count.
    const size_t smoothing = size_t(std::lround(backgroundStretch / frameSeconds));
    std::vector<float> smooth(a.frames);
    double sum = 0;
    for (size_t f = 0; f < a.frames + smoothing / 2; ++f) {
        if (f < a.frames)
            sum += std::max(levels[f], digitalSilenceDb);
        if (f >= smoothing)
            sum -= std::max(levels[f - smoothing], digitalSilenceDb);
        if (f >= smoothing / 2) {
            const size_t centre = f - smoothing / 2;
            const size_t from = f >= smoothing ? f - smoothing + 1 : 0, to = std::min(f, a.frames - 1);
            smooth[centre] = float(sum / double(to - from + 1));
        }
    }
    const size_t reach = size_t(std::lround(backgroundReach / frameSeconds));
    std::vector<float> threshold(a.frames);
    std::deque<size_t> window; // frames of rising smoothed level: the front is the minimum
    for (size_t f = 0; f < a.frames + reach; ++f) {
        if (f < a.frames) {
            while (!window.empty() && smooth[window.back()] >= smooth[f])
                window.pop_back();
            window.push_back(f);
        }
        if (f < reach)
            continue;
        const size_t centre = f - reach;
        while (window.front() + reach < centre)
            window.pop_front();
        threshold[centre] = std::max(overall, smooth[window.front()]) + loudAboveBackgroundDb;
    }

    const size_t pauseFrames = size_t(std::lround(shortestPause / frameSeconds));
    const size_t shortestFrames = size_t(std::lround(shortestUtterance / frameSeconds));
    Run run;
    size_t loud = 0;
    bool open = false;
    auto close = [&] {
        if (open && loud >= shortestFrames)
            a.runs.push_back(run);
        open = false;
        loud = 0;
    };
    for (size_t f = 0; f < a.frames; ++f) {
        if (levels[f] <= threshold[f])
            continue;
        if (open && f - run.end >= pauseFrames)
            close();
        if (!open) {
            run.first = f;
            open = true;
        }
        run.end = f + 1;
        ++loud;
    }
    close();
    return a;
}

} // namespace

std::vector<Stretch> utterances(const float* samples, size_t count, int rate)
{
    const Analysis a = analyse(samples, count, rate);
    const size_t margin = size_t(std::lround(utteranceMargin / frameSeconds));
    std::vector<Stretch> out;
    out.reserve(a.runs.size());
    for (size_t i = 0; i < a.runs.size(); ++i) {
        const Run& r = a.runs[i];
        const size_t before = i == 0 ? std::min(margin, r.first) : std::min(margin, (r.first - a.runs[i - 1].end) / 2);
        const size_t after = i + 1 == a.runs.size() ? std::min(margin, a.frames - r.end)
                                                     : std::min(margin, (a.runs[i + 1].first - r.end) / 2);
        out.push_back(Stretch{std::min(count, (r.first - before) * a.frameLength),
                              std::min(count, (r.end + after) * a.frameLength)});
    }
    return out;
}

size_t lastPauseAfter(const float* samples, size_t count, int rate, size_t earliest)
{
    const Analysis a = analyse(samples, count, rate);
    const size_t pauseFrames = size_t(std::lround(shortestPause / frameSeconds));
    if (a.runs.empty() || a.runs.back().end + pauseFrames <= a.frames)
        return 0;
    // Where the last utterance's own margin would begin: the next chunk then holds all of it.
    const Run& last = a.runs.back();
    const size_t previousEnd = a.runs.size() > 1 ? a.runs[a.runs.size() - 2].end : 0;
    const size_t margin = size_t(std::lround(utteranceMargin / frameSeconds));
    const size_t cut = (last.first - std::min(margin, (last.first - previousEnd) / 2)) * a.frameLength;
    return cut > 0 && cut >= earliest && cut < count ? cut : 0;
}

} // namespace SpeechPauses
