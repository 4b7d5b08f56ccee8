#pragma once
// Playback through the PulseAudio client library (PipeWire desktops serve it
// too), on a threaded main loop of its own: 48 kHz stereo float to the default
// output, with about 150 ms rendered ahead.
#include "AudioPlayback.h"

struct PulsePlaybackOptions {
    QString server;   // empty: the default server of this session
    QString sinkName; // empty: the default output
    int bufferMilliseconds = 150;
    int connectTimeoutMilliseconds = 5000;
    // Holding, releasing and flushing are sent without waiting: a server that does
    // not answer one in this time is taken as hung, and the stream's failure is told.
    int operationTimeoutMilliseconds = 2000;
};

class PulsePlaybackBackend final : public AudioPlaybackBackend {
public:
    explicit PulsePlaybackBackend(PulsePlaybackOptions options = {});
    std::unique_ptr<AudioPlaybackStream> createStream() override;

private:
    PulsePlaybackOptions m_options;
};
