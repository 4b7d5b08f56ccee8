#pragma once
// Sound output to the desktop's default device. The stream pulls interleaved
// float frames from a render handler on the sound server's thread and tells
// which rendered frame is being heard, so a player can show where it really is.
#include "base/Expected.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct AudioPlaybackError {
    enum class Kind {
        serverUnavailable, // no sound server, or it refused us
        serverNotResponding, // a server took the connection or the stream but does not answer (a hung one)
        deviceUnavailable, // the server has no such output
        streamFailed,      // the stream did not run, or stopped
    };
    Kind kind = Kind::streamFailed;
    QString detail; // the server's own words, for diagnosis

    QString description() const;
};

struct AudioPlaybackFormat {
    int sampleRate = 48000;
    int channelCount = 2;
};

class AudioPlaybackStream {
public:
    // Fills `frames` interleaved frames; `firstIndex` numbers the first of them in
    // the sequence of all frames rendered since start (it only grows). Runs on the
    // server thread and must not block for long.
    using RenderHandler = std::function<void(float* interleaved, qint64 frames, qint64 firstIndex)>;
    using FailureHandler = std::function<void(const AudioPlaybackError&)>;

    virtual ~AudioPlaybackStream() = default;
    // Connects paused; nothing is heard before setPaused(false).
    virtual Expected<AudioPlaybackFormat, AudioPlaybackError> start(RenderHandler render, FailureHandler onFailure) = 0;
    // Holds or releases the output; returns once the server has done it.
    virtual void setPaused(bool paused) = 0;
    // Runs `reset` while no rendering can happen, then drops whatever was rendered
    // and not yet heard: the next frames heard are rendered after `reset`.
    virtual void discardBuffered(const std::function<void()>& reset) = 0;
    // Index of the rendered frame being heard now; none before the server has
    // told its timing (just after start or a discard).
    virtual std::optional<qint64> playingIndex() = 0;
    virtual void stop() = 0;
};

class AudioPlaybackBackend {
public:
    virtual ~AudioPlaybackBackend() = default;
    virtual std::unique_ptr<AudioPlaybackStream> createStream() = 0;
};
