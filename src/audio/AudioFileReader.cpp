#include "AudioFileReader.h"

#include "store/FileIO.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// FFmpeg's CAF demuxer ignores the packet table's priming and remainder, so the encoder's
// lead-in would shift the track by about 21 ms and its padding would lengthen it. Read them here.
struct CafPacketTable {
    qint64 validFrames = -1;
    qint64 primingFrames = 0;
};

std::optional<CafPacketTable> readCafPacketTable(int fd)
{
    QFile f;
    if (!f.open(::dup(fd), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    if (!f.seek(0))
        return std::nullopt;
    const QByteArray header = f.read(8);
    if (header.size() != 8 || !header.startsWith("caff"))
        return std::nullopt;
    for (;;) {
        const QByteArray chunk = f.read(12);
        if (chunk.size() != 12)
            return std::nullopt;
        const qint64 size = qFromBigEndian<qint64>(chunk.constData() + 4);
        if (chunk.startsWith("pakt")) {
            const QByteArray table = f.read(24);
            if (table.size() != 24)
                return std::nullopt;
            CafPacketTable t;
            t.validFrames = qFromBigEndian<qint64>(table.constData() + 8);
            t.primingFrames = qFromBigEndian<qint32>(table.constData() + 16);
            if (t.validFrames < 0 || t.primingFrames < 0)
                return std::nullopt;
            return t;
        }
        if (size < 0 || !f.seek(f.pos() + size)) // a data chunk of unknown size runs to the end
            return std::nullopt;
    }
}

// FFmpeg reads through our own descriptor: the file was opened without following a
// link and checked to be a regular file, so nothing can block or lead elsewhere.
int readFd(void* opaque, uint8_t* buf, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : int(n);
    }
}

int64_t seekFd(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st{};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Formats no recording or import has: a header that claims them is refused before
// one sample is decoded. Below the lowest rate a few bytes stretch to hours at the
// output rate.
constexpr int minimumSampleRate = 4000;
constexpr int maximumSampleRate = 768000;
constexpr int maximumChannels = 32;
// The most output one decoded frame may make (seconds): more is a hostile header.
constexpr int maximumFrameSeconds = 10;

std::optional<QString> absurdFormat(int rate, int channels)
{
    if (rate < minimumSampleRate || rate > maximumSampleRate)
        return QStringLiteral("frecuencia de %1 Hz, fuera de lo admitido (%2 a %3 Hz)")
            .arg(rate)
            .arg(minimumSampleRate)
            .arg(maximumSampleRate);
    if (channels < 1 || channels > maximumChannels)
        return QStringLiteral("%1 canales, fuera de lo admitido (1 a %2)").arg(channels).arg(maximumChannels);
    return std::nullopt;
}

QString ffmpegError(int code) { return AudioFileError::reason(code); }

Unexpected<AudioFileError> fail(AudioFileError::Kind kind, QString detail)
{
    return unexpected(AudioFileError{kind, std::move(detail)});
}

} // namespace

std::vector<float> PcmBuffer::interleaved() const
{
    const qint64 n = frameCount();
    const int c = channelCount();
    std::vector<float> out(size_t(n) * size_t(c));
    for (int ch = 0; ch < c; ++ch)
        for (qint64 i = 0; i < n; ++i)
            out[size_t(i) * c + ch] = channels[ch][size_t(i)];
    return out;
}

QString AudioFileError::reason(int code)
{
    switch (code) {
    case AVERROR_INVALIDDATA: return QStringLiteral("el archivo está dañado o no es de audio");
    case AVERROR_EOF: return QStringLiteral("el archivo termina antes de lo esperado");
    case AVERROR_DECODER_NOT_FOUND: return QStringLiteral("no hay un decodificador para este formato");
    case AVERROR_DEMUXER_NOT_FOUND: return QStringLiteral("no se reconoce el tipo de archivo");
    case AVERROR_STREAM_NOT_FOUND: return QStringLiteral("el archivo no contiene audio");
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS): return QStringLiteral("esta variante del formato no se puede leer");
    case AVERROR(EINVAL): return QStringLiteral("los datos de formato del archivo no son válidos");
    case AVERROR(ENOMEM): return QStringLiteral("memoria insuficiente");
    case AVERROR(EIO): return QStringLiteral("error de lectura del disco");
    case AVERROR(ENOENT): return QStringLiteral("el archivo no existe");
    case AVERROR(EACCES):
    case AVERROR(EPERM): return QStringLiteral("no hay permiso para leerlo");
    case AVERROR(EISDIR): return QStringLiteral("es una carpeta");
    default: return QStringLiteral("error del decodificador (código %1)").arg(code);
    }
}

QString AudioFileError::description() const
{
    QString text;
    switch (kind) {
    case Kind::openFailed: text = QStringLiteral("No se pudo abrir el archivo de audio"); break;
    case Kind::noAudioStream: text = QStringLiteral("El archivo no contiene audio"); break;
    case Kind::unsupportedFormat: text = QStringLiteral("El formato de audio no es compatible"); break;
    case Kind::decodeFailed: text = QStringLiteral("No se pudo leer el audio del archivo"); break;
    case Kind::seekFailed: text = QStringLiteral("No se pudo mover la posición en el archivo de audio"); break;
    }
    return detail.isEmpty() ? text + QLatin1Char('.') : text + QStringLiteral(": ") + detail;
}

struct AudioFileReader::Private {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t firstPts = AV_NOPTS_VALUE; // pts of position 0: the first decoded frame, after any priming
    qint64 primingFrames = 0;          // at the file's rate, dropped from the start
    qint64 endFrame = -1;              // in output frames, when the container says where the audio ends

    AudioFormat file, out;
    double headerDuration = 0;

    // Converted samples not yet handed out, at the file's channel count and the output rate.
    std::vector<std::vector<float>> fifo;
    size_t fifoStart = 0;
    qint64 fifoPos = 0;            // output frame index of fifo[.][fifoStart]
    qint64 target = -1;            // after a seek: drop frames before this one
    bool alignToNextFrame = false; // after a seek: take the position from the next frame's pts

    bool demuxEnded = false, decoderDrained = false, swrFlushed = false;

    // swr's output for one frame, kept between frames: sized once, never cleared.
    std::vector<std::vector<float>> scratch;

    // swr settings of the current input; rebuilt when a frame arrives in another format.
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};   // as the frames name it (compared to spot a change)

    ~Private()
    {
        av_channel_layout_uninit(&swrLayout);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        if (fd >= 0)
            ::close(fd);
    }

    size_t buffered() const { return fifo.empty() ? 0 : fifo.front().size() - fifoStart; }
    // Frames that may still be handed out from the fifo.
    size_t available() const
    {
        const size_t b = buffered();
        if (endFrame < 0)
            return b;
        return size_t(std::clamp<qint64>(endFrame - fifoPos, 0, qint64(b)));
    }
    int64_t primingPts() const
    {
        return primingFrames > 0 && file.sampleRate > 0
                   ? int64_t(std::llround(double(primingFrames) / file.sampleRate / av_q2d(timeBase)))
                   : 0;
    }

    Expected<void, AudioFileError> configureSwr(const AVFrame* f)
    {
        if (const auto absurd = absurdFormat(f->sample_rate, f->ch_layout.nb_channels))
            return fail(AudioFileError::Kind::unsupportedFormat, *absurd);
        if (swr && swrRate == f->sample_rate && swrFormat == f->format
            && av_channel_layout_compare(&swrLayout, &f->ch_layout) == 0)
            return {};
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_channel_layout_copy(&swrLayout, &f->ch_layout);
        swrRate = f->sample_rate;
        swrFormat = f->format;
        // Channels pass through unchanged (mixing is ours); swr only needs a layout it knows.
        AVChannelLayout layout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, f->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &f->ch_layout);
        int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, out.sampleRate, &layout,
                                     AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc >= 0)
            rc = swr_init(swr);
        if (rc < 0)
            return fail(AudioFileError::Kind::unsupportedFormat, ffmpegError(rc));
        if (int(fifo.size()) != f->ch_layout.nb_channels) {
            // A change of channel count mid-stream: keep what is buffered, remapped.
            auto old = std::move(fifo);
            fifo.assign(size_t(f->ch_layout.nb_channels), {});
            for (size_t c = 0; c < fifo.size() && !old.empty(); ++c)
                fifo[c] = old[c % old.size()];
        }
        return {};
    }

    // One plane per fifo channel with room for `frames` samples.
    std::vector<uint8_t*> scratchPlanes(size_t frames)
    {
        if (scratch.size() != fifo.size())
            scratch.resize(fifo.size());
        std::vector<uint8_t*> planes(fifo.size());
        for (size_t c = 0; c < fifo.size(); ++c) {
            if (scratch[c].size() < frames)
                scratch[c].resize(frames);
            planes[c] = reinterpret_cast<uint8_t*>(scratch[c].data());
        }
        return planes;
    }

    void appendConverted(uint8_t** data, int count)
    {
        for (size_t c = 0; c < fifo.size(); ++c) {
            const float* src = reinterpret_cast<const float*>(data[c]);
            fifo[c].insert(fifo[c].end(), src, src + count);
        }
    }

    Expected<void, AudioFileError> convert(const AVFrame* f)
    {
        if (auto ok = configureSwr(f); !ok)
            return unexpected(ok.error());
        if (alignToNextFrame) {
            alignToNextFrame = false;
            if (f->pts != AV_NOPTS_VALUE && firstPts != AV_NOPTS_VALUE)
                fifoPos = qint64(std::llround(double(f->pts - firstPts) * av_q2d(timeBase) * out.sampleRate));
            else
                fifoPos = target; // no timing in the stream: trust the seek
        }
        const int capacity = swr_get_out_samples(swr, f->nb_samples);
        if (capacity < 0)
            return fail(AudioFileError::Kind::decodeFailed, ffmpegError(capacity));
        if (qint64(capacity) > qint64(out.sampleRate) * maximumFrameSeconds)
            return fail(AudioFileError::Kind::unsupportedFormat, QStringLiteral("un bloque de audio demasiado largo"));
        auto planes = scratchPlanes(size_t(capacity) + 1);
        const int got = swr_convert(swr, planes.data(), capacity + 1, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got < 0)
            return fail(AudioFileError::Kind::decodeFailed, ffmpegError(got));
        appendConverted(planes.data(), got);
        return {};
    }

    Expected<void, AudioFileError> flushSwr()
    {
        swrFlushed = true;
        if (!swr)
            return {};
        const int capacity = std::max(0, swr_get_out_samples(swr, 0)) + 64;
        auto planes = scratchPlanes(size_t(capacity));
        const int got = swr_convert(swr, planes.data(), capacity, nullptr, 0);
        if (got < 0)
            return fail(AudioFileError::Kind::decodeFailed, ffmpegError(got));
        appendConverted(planes.data(), got);
        return {};
    }

    // Decodes one more frame into the fifo. false = the end of the file was reached.
    Expected<bool, AudioFileError> decodeMore()
    {
        for (;;) {
            if (decoderDrained) {
                if (!swrFlushed) {
                    if (auto ok = flushSwr(); !ok)
                        return unexpected(ok.error());
                    return true;
                }
                return false;
            }
            int rc = avcodec_receive_frame(decoder, frame);
            if (rc == 0) {
                if (firstPts == AV_NOPTS_VALUE)
                    firstPts = (frame->pts != AV_NOPTS_VALUE ? frame->pts : 0) + primingPts();
                auto ok = convert(frame);
                av_frame_unref(frame);
                if (!ok)
                    return unexpected(ok.error());
                return true;
            }
            if (rc == AVERROR_EOF) {
                decoderDrained = true;
                continue;
            }
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                return fail(AudioFileError::Kind::decodeFailed, ffmpegError(rc));
            if (demuxEnded) {
                decoderDrained = true; // a decoder that will not drain
                continue;
            }
            rc = av_read_frame(format, packet);
            if (rc < 0) {
                // EOF, or a truncated file: decode what was read so far.
                demuxEnded = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(decoder, packet);
                // A damaged packet costs its few milliseconds, not the whole file.
                if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    return fail(AudioFileError::Kind::decodeFailed, ffmpegError(rc));
                }
            }
            av_packet_unref(packet);
        }
    }

    // Drops buffered frames before `target` (after a seek).
    void dropBeforeTarget()
    {
        if (target < 0 || alignToNextFrame)
            return;
        const qint64 drop = std::min<qint64>(target - fifoPos, qint64(buffered()));
        if (drop > 0) {
            fifoStart += size_t(drop);
            fifoPos += drop;
        }
        if (fifoPos >= target)
            target = -1;
    }

    Expected<bool, AudioFileError> ensureBuffered(size_t frames)
    {
        for (;;) {
            dropBeforeTarget();
            if (target < 0 && available() >= frames)
                return true;
            if (target < 0 && endFrame >= 0 && fifoPos + qint64(buffered()) >= endFrame)
                return false; // the rest is the encoder's padding
            auto more = decodeMore();
            if (!more)
                return unexpected(more.error());
            if (!*more) {
                dropBeforeTarget();
                return target < 0 && available() >= frames;
            }
        }
    }

    void compact()
    {
        if (fifo.empty() || fifoStart == 0)
            return;
        if (buffered() == 0) { // the usual case: keep the capacity, move nothing
            for (auto& ch : fifo)
                ch.clear();
            fifoStart = 0;
        } else if (fifoStart > (1u << 16)) {
            for (auto& ch : fifo)
                ch.erase(ch.begin(), ch.begin() + qsizetype(fifoStart));
            fifoStart = 0;
        }
    }

    // Room for `frames` more frames in the fifo, so a long read does not grow it step by step.
    void reserve(size_t frames)
    {
        for (auto& ch : fifo)
            if (ch.capacity() < ch.size() + frames)
                ch.reserve(ch.size() + frames);
    }
};

AudioFileReader::AudioFileReader() : d(std::make_unique<Private>()) {}
AudioFileReader::~AudioFileReader() = default;

Expected<std::unique_ptr<AudioFileReader>, AudioFileError> AudioFileReader::open(const QString& path,
                                                                                 AudioFormat output)
{
    // A hostile file may still ask for more than there is: it fails here, not on
    // the caller's thread.
    try {
        return openFile(path, output);
    } catch (const std::bad_alloc&) {
        return fail(AudioFileError::Kind::decodeFailed, QStringLiteral("memoria insuficiente"));
    }
}

Expected<std::unique_ptr<AudioFileReader>, AudioFileError> AudioFileReader::openFile(const QString& path,
                                                                                     AudioFormat output)
{
    std::unique_ptr<AudioFileReader> r(new AudioFileReader);
    Private& p = *r->d;
    // The name's bytes as the folder holds them, also where they are not UTF-8.
    const QByteArray name = FileIO::encodeName(path);
    // Only a regular file, never through a link: a FIFO would hang the reader, and a
    // link in the library could lead anywhere.
    p.fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (p.fd < 0)
        return fail(AudioFileError::Kind::openFailed,
                    errno == ELOOP ? QStringLiteral("es un enlace simbólico") : ffmpegError(AVERROR(errno)));
    struct stat info{};
    if (::fstat(p.fd, &info) != 0)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(AVERROR(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(AudioFileError::Kind::openFailed, S_ISDIR(info.st_mode) ? QStringLiteral("es una carpeta")
                                                                          : QStringLiteral("no es un archivo normal"));
    ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) & ~O_NONBLOCK);
    constexpr int ioBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer)
        p.io = avio_alloc_context(buffer, ioBufferSize, 0, &p.fd, &readFd, nullptr, &seekFd);
    if (!p.io) {
        av_free(buffer);
        return fail(AudioFileError::Kind::openFailed, ffmpegError(AVERROR(ENOMEM)));
    }
    p.format = avformat_alloc_context();
    if (!p.format)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(AVERROR(ENOMEM)));
    p.format->pb = p.io;
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The name still helps the probe (a raw stream's extension); it is not opened.
    int rc = avformat_open_input(&p.format, name.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(rc));
    rc = avformat_find_stream_info(p.format, nullptr);
    if (rc < 0)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(rc));
    const AVCodec* codec = nullptr;
    p.stream = av_find_best_stream(p.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (p.stream < 0 || !codec)
        return fail(AudioFileError::Kind::noAudioStream,
                    p.stream == AVERROR_DECODER_NOT_FOUND ? ffmpegError(p.stream) : QString());
    for (unsigned i = 0; i < p.format->nb_streams; ++i)
        if (int(i) != p.stream)
            p.format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = p.format->streams[p.stream];
    p.timeBase = st->time_base;
    p.decoder = avcodec_alloc_context3(codec);
    if (!p.decoder)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(AVERROR(ENOMEM)));
    rc = avcodec_parameters_to_context(p.decoder, st->codecpar);
    if (rc >= 0) {
        p.decoder->pkt_timebase = st->time_base;
        rc = avcodec_open2(p.decoder, codec, nullptr);
    }
    if (rc < 0)
        return fail(AudioFileError::Kind::unsupportedFormat, ffmpegError(rc));
    p.packet = av_packet_alloc();
    p.frame = av_frame_alloc();
    if (!p.packet || !p.frame)
        return fail(AudioFileError::Kind::openFailed, ffmpegError(AVERROR(ENOMEM)));

    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        p.headerDuration = double(st->duration) * av_q2d(st->time_base);
    else if (p.format->duration != AV_NOPTS_VALUE && p.format->duration > 0)
        p.headerDuration = double(p.format->duration) / AV_TIME_BASE;

    // The header's rate and channel count can differ from what the decoder gives
    // (HE-AAC doubles the rate): take them from the first decoded frame.
    p.file = {st->codecpar->sample_rate, st->codecpar->ch_layout.nb_channels};
    // A header may leave them open (found by decoding) or, with HE-AAC, name half
    // the rate it decodes at; what it does name is checked before decoding.
    if (p.file.sampleRate > 0 && p.file.channelCount > 0) {
        const auto absurd = absurdFormat(p.file.sampleRate, p.file.channelCount);
        if (absurd && absurdFormat(p.file.sampleRate * 2, p.file.channelCount))
            return fail(AudioFileError::Kind::unsupportedFormat, *absurd);
    }
    for (;;) {
        rc = avcodec_receive_frame(p.decoder, p.frame);
        if (rc == 0)
            break;
        if (rc == AVERROR_EOF)
            break;
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
            return fail(AudioFileError::Kind::decodeFailed, ffmpegError(rc));
        rc = av_read_frame(p.format, p.packet);
        if (rc < 0) {
            p.demuxEnded = true;
            avcodec_send_packet(p.decoder, nullptr);
            continue;
        }
        if (p.packet->stream_index == p.stream) {
            const int sent = avcodec_send_packet(p.decoder, p.packet);
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                av_packet_unref(p.packet);
                return fail(AudioFileError::Kind::decodeFailed, ffmpegError(sent));
            }
        }
        av_packet_unref(p.packet);
    }
    const bool haveFrame = rc == 0;
    if (haveFrame)
        p.file = {p.frame->sample_rate, p.frame->ch_layout.nb_channels};
    if (p.file.sampleRate <= 0 || p.file.channelCount <= 0) {
        if (haveFrame)
            av_frame_unref(p.frame);
        return fail(AudioFileError::Kind::unsupportedFormat, QStringLiteral("no sample rate or channels"));
    }
    if (const auto absurd = absurdFormat(p.file.sampleRate, p.file.channelCount)) {
        if (haveFrame)
            av_frame_unref(p.frame);
        return fail(AudioFileError::Kind::unsupportedFormat, *absurd);
    }
    if (output.sampleRate > 0 || output.channelCount > 0) {
        if (const auto absurd = absurdFormat(output.sampleRate > 0 ? output.sampleRate : p.file.sampleRate,
                                             output.channelCount > 0 ? output.channelCount : p.file.channelCount)) {
            if (haveFrame)
                av_frame_unref(p.frame);
            return fail(AudioFileError::Kind::unsupportedFormat, *absurd);
        }
    }
    p.out = {output.sampleRate > 0 ? output.sampleRate : p.file.sampleRate,
             output.channelCount > 0 ? output.channelCount : p.file.channelCount};
    p.fifo.assign(size_t(p.file.channelCount), {});
    if (p.decoder->codec_id == AV_CODEC_ID_AAC && QByteArray(p.format->iformat->name) == "caf") {
        // The table is read through a duplicate of FFmpeg's descriptor, which shares its
        // offset: FFmpeg's reading must go on from where it was.
        const off_t reading = ::lseek(p.fd, 0, SEEK_CUR);
        const auto table = readCafPacketTable(p.fd);
        if (reading >= 0)
            ::lseek(p.fd, reading, SEEK_SET);
        if (table) {
            p.primingFrames = table->primingFrames;
            p.headerDuration = double(table->validFrames) / p.file.sampleRate;
            p.endFrame = qint64(std::llround(double(table->validFrames) * p.out.sampleRate / p.file.sampleRate));
        }
    }
    if (haveFrame) {
        const int64_t pts = p.frame->pts != AV_NOPTS_VALUE ? p.frame->pts : 0;
        p.firstPts = pts + p.primingPts();
        if (p.primingFrames > 0) { // drop the lead-in like the samples before a seek target
            p.fifoPos = -qint64(std::llround(double(p.primingFrames) * p.out.sampleRate / p.file.sampleRate));
            p.target = 0;
        }
        auto ok = p.convert(p.frame);
        av_frame_unref(p.frame);
        if (!ok)
            return unexpected(ok.error());
    } else {
        p.decoderDrained = true; // nothing decodable: an empty file
    }
    return r;
}

Expected<double, AudioFileError> AudioFileReader::decodedDuration(const QString& path)
{
    auto reader = open(path);
    if (!reader)
        return unexpected(reader.error());
    AudioFileReader& r = **reader;
    const qint64 chunk = qint64(r.d->out.sampleRate) * 10;
    qint64 frames = 0;
    for (;;) {
        auto got = r.read(chunk);
        if (!got) {
            if (frames > 0)
                break;
            return unexpected(got.error());
        }
        frames += got->frameCount();
        if (got->frameCount() < chunk)
            break;
    }
    return double(frames) / r.d->out.sampleRate;
}

AudioFormat AudioFileReader::fileFormat() const { return d->file; }
AudioFormat AudioFileReader::outputFormat() const { return d->out; }
double AudioFileReader::duration() const { return d->headerDuration; }
qint64 AudioFileReader::frameCount() const { return qint64(std::floor(d->headerDuration * d->out.sampleRate)); }

double AudioFileReader::position() const
{
    const qint64 pos = d->target >= 0 ? d->target : d->fifoPos;
    return double(pos) / d->out.sampleRate;
}

bool AudioFileReader::atEnd()
{
    try {
        auto have = d->ensureBuffered(1);
        return !have || !*have;
    } catch (const std::bad_alloc&) {
        return true;
    }
}

Expected<PcmBuffer, AudioFileError> AudioFileReader::read(qint64 frames)
{
    // Readers run on worker and sound threads: no exception may leave them.
    try {
        return readFrames(frames);
    } catch (const std::bad_alloc&) {
        return fail(AudioFileError::Kind::decodeFailed, QStringLiteral("memoria insuficiente"));
    }
}

Expected<PcmBuffer, AudioFileError> AudioFileReader::readFrames(qint64 frames)
{
    PcmBuffer out;
    out.sampleRate = d->out.sampleRate;
    out.channels.assign(size_t(d->out.channelCount), {});
    if (frames <= 0)
        return out;
    if (d->headerDuration > 0) {
        // What the header says is left, plus a second for estimates that fall short; never
        // more than a couple of minutes on the word of a header that may be wrong.
        const qint64 left = frameCount() - d->fifoPos + d->out.sampleRate;
        const qint64 most = qint64(d->out.sampleRate) * 120;
        d->reserve(size_t(std::clamp<qint64>(std::min({frames, left, most}), 0, frames)));
    }
    auto have = d->ensureBuffered(size_t(frames));
    if (!have)
        return unexpected(have.error());
    const size_t n = std::min(size_t(frames), d->available());
    const int inCh = int(d->fifo.size());
    const int outCh = d->out.channelCount;
    const size_t s = d->fifoStart;
    if (inCh == outCh && s == 0) {
        // The fifo's storage becomes the result; only the few frames decoded past it are copied.
        for (int c = 0; c < outCh; ++c) {
            auto& src = d->fifo[size_t(c)];
            std::vector<float> rest(src.begin() + qsizetype(n), src.end());
            src.resize(n);
            out.channels[size_t(c)] = std::exchange(src, std::move(rest));
        }
        d->fifoPos += qint64(n);
        return out;
    }
    for (int c = 0; c < outCh; ++c) {
        auto& dst = out.channels[size_t(c)];
        if (inCh == outCh || outCh > inCh) {
            const auto& src = d->fifo[size_t(c % inCh)];
            dst.assign(src.begin() + qsizetype(s), src.begin() + qsizetype(s + n));
        } else {
            // Fewer channels: each output channel is the mean of the inputs that fold onto it.
            dst.assign(n, 0.f);
            int folded = 0;
            for (int k = c; k < inCh; k += outCh, ++folded) {
                const auto& src = d->fifo[size_t(k)];
                for (size_t i = 0; i < n; ++i)
                    dst[i] += src[s + i];
            }
            const float scale = 1.f / float(folded);
            for (float& v : dst)
                v *= scale;
        }
    }
    d->fifoStart += n;
    d->fifoPos += qint64(n);
    d->compact();
    return out;
}

Expected<void, AudioFileError> AudioFileReader::seek(double seconds)
{
    Private& p = *d;
    const qint64 wanted = std::max<qint64>(0, qint64(std::llround(seconds * p.out.sampleRate)));
    const qint64 current = p.target >= 0 ? p.target : p.fifoPos;
    // Inside what is buffered, or a short step ahead: no need to touch the demuxer.
    if (wanted >= current && wanted - current <= qint64(p.buffered()) + p.out.sampleRate) {
        p.target = wanted;
        return {};
    }
    // Land a little early: a lossy decoder needs the packet before the target to rebuild it.
    constexpr double preroll = 0.1;
    const int64_t base = p.firstPts != AV_NOPTS_VALUE ? p.firstPts : 0;
    const double from = double(wanted) / p.out.sampleRate - preroll;
    const int64_t ts = from <= 0 ? INT64_MIN + 1 : base + int64_t(from / av_q2d(p.timeBase));
    const int rc = from <= 0 ? avformat_seek_file(p.format, p.stream, INT64_MIN, INT64_MIN, INT64_MIN, 0)
                             : avformat_seek_file(p.format, p.stream, INT64_MIN, ts, ts, 0);
    if (rc < 0) {
        if (wanted >= current) { // unseekable stream: decode forward
            p.target = wanted;
            return {};
        }
        return fail(AudioFileError::Kind::seekFailed, ffmpegError(rc));
    }
    avcodec_flush_buffers(p.decoder);
    swr_free(&p.swr);
    for (auto& ch : p.fifo)
        ch.clear();
    p.fifoStart = 0;
    p.demuxEnded = p.decoderDrained = p.swrFlushed = false;
    p.target = wanted;
    p.alignToNextFrame = true;
    return {};
}

Expected<PcmBuffer, AudioFileError> AudioFileReader::readRange(double start, double length)
{
    if (auto ok = seek(start); !ok)
        return unexpected(ok.error());
    return read(qint64(std::llround(std::max(0.0, length) * d->out.sampleRate)));
}
