#pragma once
// The sound of a meeting's timeline: each track decoded and placed at its start
// offset (silent before it and after its end), mixed with its own volume, brought
// to the playback speed without changing pitch, and rendered for an output
// stream. It remembers which timeline position each rendered frame plays, so the
// player can tell where the listener is. Thread-safe: the output renders on its
// own thread while the player seeks and sets volumes and speed.
#include "AudioFileReader.h"
#include "TimeStretcher.h"

#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

enum class PlaybackTrack { microphone = 0, systemAudio = 1 };

class MeetingPlaybackEngine {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    // The output format every track is decoded to.
    static AudioFormat trackFormat() { return {sampleRate, channels}; }

    // Takes a reader opened at trackFormat(); `offset` in seconds on the timeline.
    // `length`: the seconds the file holds, when known better than its header says.
    void setTrack(PlaybackTrack track, std::unique_ptr<AudioFileReader> reader, double offset,
                  std::optional<double> length = std::nullopt);
    // The track's length once measured (the seconds its file holds).
    void setTrackLength(PlaybackTrack track, double length);
    void clear();
    bool hasTrack(PlaybackTrack track) const;
    bool hasTracks() const;
    // Timeline seconds at which the last track ends (refined when a file turns out
    // shorter or longer than its header said); infinite while unknown.
    double audioEnd() const;

    void setVolume(PlaybackTrack track, float volume);
    void setRate(double rate);

    // Rendering goes on from `seconds` on the timeline.
    void resetTo(double seconds);
    // For the output stream: `frames` interleaved stereo frames, numbered from `firstIndex`.
    void render(float* out, qint64 frames, qint64 firstIndex);
    // Timeline seconds played by the rendered frame `index` (the reset position
    // until a frame rendered after the last reset is heard).
    double positionAt(qint64 index) const;

private:
    struct Track {
        std::unique_ptr<AudioFileReader> reader;
        qint64 offsetFrames = 0;
        double offset = 0;
        double end = std::numeric_limits<double>::infinity();
        bool exhausted = false;
    };
    struct Anchor {
        qint64 index;
        double seconds;
        double rate;
    };

    void mixTimeline(float* out, qint64 frames);
    void seekTrackLocked(Track& track, double seconds);

    mutable std::mutex m_mutex;
    Track m_tracks[2];
    float m_volumes[2] = {1.f, 1.f};
    TimeStretcher m_stretcher;
    qint64 m_timelineFrame = 0; // next frame the mixer makes
    double m_resetSeconds = 0;
    std::deque<Anchor> m_anchors;
    std::vector<float> m_scratch;
};
