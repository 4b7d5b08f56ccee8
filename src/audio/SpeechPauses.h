#pragma once
// Where a speaker pauses in mono audio. Recorded pauses are not silent (room noise, hiss of
// the line), so loudness is judged against the audio's own background level, not a fixed one:
// the level of its quietest tenth of a second stretches, found per call.
#include <cstddef>
#include <vector>

namespace SpeechPauses {

// Samples [begin, end) of the audio.
struct Stretch {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const Stretch&) const = default;
};

// A quieter stretch at least this long ends an utterance: longer than the breaks inside a
// spoken sentence, shorter than the pause between two.
constexpr double shortestPause = 0.45;
// Audio kept around an utterance's loud frames, so weak first and last sounds stay in it.
constexpr double utteranceMargin = 0.25;

// The utterances of `samples` (at `rate` Hz), in order, each with its margins (never
// overlapping the next one's). None when the audio holds nothing louder than its background.
std::vector<Stretch> utterances(const float* samples, size_t count, int rate);

// Where to end a chunk that should not cut an utterance: the middle of the last pause that
// starts at or after `earliest`, or 0 when the audio after `earliest` has none (a stretch of
// speech or of silence throughout) or the audio does not end in speech.
size_t lastPauseAfter(const float* samples, size_t count, int rate, size_t earliest);

} // namespace SpeechPauses
