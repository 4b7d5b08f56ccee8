#pragma once
// Capture through the PulseAudio client library, which also serves PipeWire
// desktops through their PulseAudio server. Each stream runs its own threaded
// main loop, so one track's trouble never stalls the other.
#include "AudioCapture.h"

struct PulseCaptureOptions {
    QString server;        // empty: the default server of this session
    QString sourceName;    // empty: the default source (microphone)
    QString sinkName;      // empty: the default sink, whose monitor is the system audio
    int fragmentMilliseconds = 100; // how often blocks arrive
    int connectTimeoutMilliseconds = 5000;
};

class PulseCaptureBackend final : public AudioCaptureBackend {
public:
    explicit PulseCaptureBackend(PulseCaptureOptions options = {});
    std::unique_ptr<AudioCaptureStream> createStream(AudioCaptureDevice device) override;

private:
    PulseCaptureOptions m_options;
};
