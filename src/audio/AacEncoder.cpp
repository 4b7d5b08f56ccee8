#include "AacEncoder.h"

#include "AudioFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>

namespace {
QString avError(int code) { return AudioFileError::reason(code); }
} // namespace

Expected<std::unique_ptr<AacEncoder>, QString> AacEncoder::create(int sampleRate, int channels, int bitRate)
{
    // The encoder reports its statistics on close at the informative level: keep the
    // library to errors.
    static const bool quiet = [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return unexpected(QStringLiteral("no hay codificador AAC"));
    std::unique_ptr<AacEncoder> e(new AacEncoder);
    e->m_channels = channels;
    e->m_context = avcodec_alloc_context3(codec);
    if (!e->m_context)
        return unexpected(QStringLiteral("sin memoria"));
    AVCodecContext* c = e->m_context;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = bitRate;
    // Constant quality rather than the bit rate: aiming at a rate, the encoder
    // quantizes a packet again and again (up to six times) whenever it cannot spend
    // the rate's bits, which is every packet of soft speech, a quiet room or a pause;
    // at a constant quality each packet is quantized once. The quality is the one
    // its bit-rate mode starts from, and speech at full level takes somewhat less
    // than `bitRate` (soft speech far less). The band kept is the one it keeps at
    // `bitRate` (the constant-quality mode would code up to half the sample rate).
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = qualityLambda;
    c->cutoff = std::min(20000, 12000 + bitRate / channels / 16);
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, sampleRate};
    // The global header gives us the AudioSpecificConfig; the packets stay raw.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The "fast" coder costs about a third of the default search; at these bit rates
    // the loss is small, and a recording must stay light on the CPU for hours.
    // The searches for intensity and mid/side stereo, noise substitution and
    // temporal noise shaping cost another third on speech; they are tools for
    // saving bits, which 128 and 192 kbit/s do not need (stereo stays two full
    // channels, noise stays the real noise).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    av_dict_set(&options, "aac_is", "0", 0);
    av_dict_set(&options, "aac_ms", "0", 0);
    av_dict_set(&options, "aac_pns", "0", 0);
    av_dict_set(&options, "aac_tns", "0", 0);
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (const int rc = opened; rc < 0)
        return unexpected(QStringLiteral("no se pudo abrir el codificador AAC: ") + avError(rc));
    if (c->frame_size != framesPerPacket)
        return unexpected(QStringLiteral("tamaño de paquete AAC inesperado"));
    e->m_frame = av_frame_alloc();
    e->m_packet = av_packet_alloc();
    if (!e->m_frame || !e->m_packet)
        return unexpected(QStringLiteral("sin memoria"));
    e->m_frame->format = AV_SAMPLE_FMT_FLTP;
    e->m_frame->nb_samples = framesPerPacket;
    e->m_frame->sample_rate = sampleRate;
    av_channel_layout_copy(&e->m_frame->ch_layout, &c->ch_layout);
    if (const int rc = av_frame_get_buffer(e->m_frame, 0); rc < 0)
        return unexpected(avError(rc));
    return e;
}

AacEncoder::~AacEncoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

int AacEncoder::sampleRate() const { return m_context->sample_rate; }
int AacEncoder::primingFrames() const { return m_context->initial_padding; }

int AacEncoder::defaultPrimingFrames()
{
    static const int priming = [] {
        auto e = create(48000, 1, 128000);
        return e ? (*e)->primingFrames() : framesPerPacket;
    }();
    return priming;
}

Expected<void, QString> AacEncoder::send(AVFrame* frame, const PacketSink& sink)
{
    int rc = avcodec_send_frame(m_context, frame);
    if (rc < 0 && rc != AVERROR_EOF)
        return unexpected(QStringLiteral("el codificador AAC falló: ") + avError(rc));
    for (;;) {
        rc = avcodec_receive_packet(m_context, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return {};
        if (rc < 0)
            return unexpected(QStringLiteral("el codificador AAC falló: ") + avError(rc));
        // Made from silence before, during and after its frame: it stands for any such frame.
        if (frame && m_zeroRun >= zeroFramesForSilentPacket && m_silentPacket.isEmpty())
            m_silentPacket = QByteArray(reinterpret_cast<const char*>(m_packet->data), m_packet->size);
        sink(m_packet->data, m_packet->size);
        av_packet_unref(m_packet);
    }
}

bool AacEncoder::frameIsSilent() const
{
    for (int ch = 0; ch < m_channels; ++ch) {
        const float* plane = reinterpret_cast<const float*>(m_frame->data[ch]);
        for (int i = 0; i < framesPerPacket; ++i)
            if (plane[i] != 0.0f)
                return false;
    }
    return true;
}

// A full frame goes to the encoder, unless it is digital silence (nothing playing,
// lost audio) after enough silence that the encoder holds silence alone: its packet
// for such a frame is already known. The frames it holds stay silence, so its packets
// when sound comes back are those it would have made.
Expected<void, QString> AacEncoder::sendFull(const PacketSink& sink)
{
    m_filled = 0;
    const bool silent = frameIsSilent();
    m_zeroRun = silent ? m_zeroRun + 1 : 0;
    if (silent && m_zeroRun > zeroFramesForSilentPacket && !m_silentPacket.isEmpty()) {
        sink(reinterpret_cast<const uint8_t*>(m_silentPacket.constData()), int(m_silentPacket.size()));
        m_pts += framesPerPacket;
        return {};
    }
    m_frame->pts = m_pts;
    m_pts += framesPerPacket;
    return send(m_frame, sink);
}

Expected<void, QString> AacEncoder::encode(const float* interleaved, qint64 frames, const PacketSink& sink)
{
    qint64 done = 0;
    while (done < frames) {
        if (m_filled == 0) {
            if (const int rc = av_frame_make_writable(m_frame); rc < 0)
                return unexpected(avError(rc));
        }
        const int take = int(std::min<qint64>(framesPerPacket - m_filled, frames - done));
        for (int ch = 0; ch < m_channels; ++ch) {
            float* plane = reinterpret_cast<float*>(m_frame->data[ch]) + m_filled;
            const float* in = interleaved + done * m_channels + ch;
            for (int i = 0; i < take; ++i)
                plane[i] = in[qint64(i) * m_channels];
        }
        m_filled += take;
        done += take;
        if (m_filled == framesPerPacket) {
            if (auto r = sendFull(sink); !r)
                return r;
        }
    }
    m_framesIn += frames;
    return {};
}

Expected<void, QString> AacEncoder::finish(const PacketSink& sink)
{
    if (m_filled > 0) {
        for (int ch = 0; ch < m_channels; ++ch) {
            float* plane = reinterpret_cast<float*>(m_frame->data[ch]);
            std::memset(plane + m_filled, 0, sizeof(float) * size_t(framesPerPacket - m_filled));
        }
        if (auto r = sendFull(sink); !r)
            return r;
    }
    return send(nullptr, sink);
}
