#pragma once
// Capture through the PulseAudio client library, which also serves PipeWire
// desktops through their PulseAudio server. Each stream runs its own threaded
// main loop, so one track's trouble never stalls the other.
#include "AudioCapture.h"

struct PulseCaptureOptions {
    QString server;        // empty: the default server of this session
    QString sourceName;    // empty: the default source (microphone)
    QString sinkName;      // empty: the default sink, whose monitor is the system audio
    // How often blocks arrive. Every block wakes the server, our loop thread and the
    // encoder; 200 ms keeps that cheap while a killed recording still loses little.
    int fragmentMilliseconds = 200;
    // For a source that hears a null sink (an output with no device behind it): its
    // monitor, or a source made from that. Such a sink renders ahead by the latency
    // its monitor's streams ask for and hands each block on when it is due, so the
    // server keeps none of it back for a rewind: a sound that starts on it is taken
    // in only where the block rendered ahead runs out, or, on the monitor itself, the
    // part of it in a block already sent to us never reaches the track. A short
    // latency keeps both short. Every client of the sink loses that part, however it
    // reads (a plain recorder lost up to 17 ms of a start at 20 ms, 33 at 40 ms and
    // 190 at 200 ms), so the cost of the many short blocks is cut by how they
    // are read (readIntervalMilliseconds), not by a longer latency.
    int nullSinkMonitorFragmentMilliseconds = 20;
    // PipeWire's null sink renders nothing ahead, so no start is lost there; its blocks
    // are placed by their arrival, which a longer block makes less exact. So they come
    // in short blocks while the arrivals settle where the stream lies, and in longer
    // ones after that: each block costs our loop two wake-ups there (the server sends
    // its header and its data apart).
    int pipewireNullSinkFragmentMilliseconds = 100;
    int pipewireSettlingFragmentMilliseconds = 40;
    int pipewireSettlingMilliseconds = 3000;
    // Short blocks (a null sink's monitor on PulseAudio) are taken in together, at
    // most this often (see PulseCaptureCore::waitForMore): each wake-up of the loop
    // costs more than the sound it brings. A kill loses at most this much more than
    // the block and the encoder's look-ahead (under 0.3 s in all).
    int readIntervalMilliseconds = 150;
    // The first block comes after this, so that a start knows its timing soon.
    int firstFragmentMilliseconds = 100;
    int connectTimeoutMilliseconds = 5000;
    // A stop returns after this even if the client library holds the stream's loop.
    int stopTimeoutMilliseconds = 5000;
};

class PulseCaptureBackend final : public AudioCaptureBackend {
public:
    explicit PulseCaptureBackend(PulseCaptureOptions options = {});
    std::unique_ptr<AudioCaptureStream> createStream(AudioCaptureDevice device) override;

private:
    PulseCaptureOptions m_options;
};
