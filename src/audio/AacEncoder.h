#pragma once
// AAC-LC encoding of interleaved float samples with libavcodec's encoder. Every
// packet holds 1024 frames; the first `primingFrames()` decoded frames are the
// encoder's delay, not audio.
#include "base/Expected.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AacEncoder {
public:
    using PacketSink = std::function<void(const uint8_t* data, int size)>;
    static constexpr int framesPerPacket = 1024;

    // `bitRate`: about what a second of speech at full level takes, at most (the
    // encoder keeps a constant quality, so quieter sound takes less).
    static Expected<std::unique_ptr<AacEncoder>, QString> create(int sampleRate, int channels, int bitRate);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // Takes `frames` interleaved frames of channels() samples each.
    Expected<void, QString> encode(const float* interleaved, qint64 frames, const PacketSink& sink);
    // Pads and encodes what is left, then drains the encoder.
    Expected<void, QString> finish(const PacketSink& sink);

    int sampleRate() const;
    int channels() const { return m_channels; }
    int primingFrames() const;
    qint64 framesIn() const { return m_framesIn; }

    // The delay of this encoder for the usual settings, for files whose encoder is gone.
    static int defaultPrimingFrames();

private:
    AacEncoder() = default;
    // The encoder's quality scale (its lambda): the value its bit-rate mode starts at.
    static constexpr int qualityLambda = 120;
    Expected<void, QString> send(AVFrame* frame, const PacketSink& sink);
    Expected<void, QString> sendFull(const PacketSink& sink);
    bool frameIsSilent() const;

    // A packet spans its own frame, the one before and the one after: from three
    // silent frames on, it is silence whatever came before.
    static constexpr int zeroFramesForSilentPacket = 3;

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_channels = 0;
    int m_filled = 0; // frames waiting in m_frame
    qint64 m_framesIn = 0;
    int64_t m_pts = 0;
    int m_zeroRun = 0;        // silent frames in a row, the last one included
    QByteArray m_silentPacket; // the encoder's packet for silence amid silence
};
