#pragma once
// Live audio capture from the desktop's sound server: the microphone (the default
// source) and what the computer plays (the monitor of the default output).
// AudioCaptureStream hands out blocks of interleaved float samples on the
// server's own thread; a consumer must copy them and return at once.
#include "base/Expected.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

enum class AudioCaptureDevice {
    microphone,   // the default input
    systemOutput, // what the default output plays
};

struct AudioCaptureError {
    enum class Kind {
        serverUnavailable, // no sound server, or it refused us: the access error of this platform
        serverNotResponding, // a server took the connection but did not answer in time (a stopped one)
        deviceUnavailable, // the server has no such input or output
        streamFailed,      // the server accepted us but the stream did not run (or stopped)
        deviceChanged,     // the stream is fine, but the default device it stands for is now another one
    };
    Kind kind = Kind::streamFailed;
    QString detail; // the server's own words, for diagnosis

    QString description() const;
    // What to say when a running stream broke off this way.
    QString lossDescription() const;
    bool operator==(const AudioCaptureError&) const = default;
};

// Where each channel of a captured frame sits, so that a consumer can fold it to
// mono or stereo without guessing.
enum class ChannelSide { left, right, centre };

struct AudioCaptureFormat {
    int sampleRate = 48000;
    std::vector<ChannelSide> channels;
    bool hearsOutput = false; // the input is an output's monitor (what the computer plays)
    // The output is the server's stand-in while it has none ("Dummy Output"): no
    // device plays what goes there.
    bool standIn = false;
    int channelCount() const { return int(channels.size()); }
    bool operator==(const AudioCaptureFormat&) const = default;
};

struct AudioBlock {
    const float* samples = nullptr; // interleaved; nullptr = a gap the server reports (count it as silence)
    qint64 frames = 0;
    // When the first frame of the block was captured, in seconds of the steady clock
    // (captureClockNow()). Derived from the stream's own position, not from arrival.
    double captureTime = 0;
    // The block's channels, where the stream tells (a stream set up again on another
    // device may have others); null: as start() said.
    const std::vector<ChannelSide>* channels = nullptr;
};

// Seconds on the monotonic clock that capture times are given in.
double captureClockNow();

class AudioCaptureStream {
public:
    using BlockHandler = std::function<void(const AudioBlock&)>;
    using FailureHandler = std::function<void(const AudioCaptureError&)>;

    virtual ~AudioCaptureStream() = default;
    // Connects and starts the stream; returns once the server has accepted it.
    // onBlock and onFailure run on the capture thread and must not block.
    virtual Expected<AudioCaptureFormat, AudioCaptureError> start(BlockHandler onBlock, FailureHandler onFailure) = 0;
    // Ends the stream; after it returns no handler runs again. An error here still
    // leaves the stream ended.
    virtual Expected<void, AudioCaptureError> stop() = 0;
    // What the user calls the device recorded (an output's or input's name), once started.
    virtual QString deviceDescription() const { return {}; }
    // The server's own name of that device (two may share a description), once started.
    virtual QString deviceName() const { return {}; }
};

class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;
    virtual std::unique_ptr<AudioCaptureStream> createStream(AudioCaptureDevice device) = 0;
};
