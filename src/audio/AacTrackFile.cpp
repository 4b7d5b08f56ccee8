/*
 * Makes AAC tracks in CAF from float PCM, a WAV or an ADTS stream. A WAV is decoded to float and
 * passed on to the PCM path, which resamples to 48 kHz, folds the channels, encodes, and appends
 * the packets to a CafWriter. An ADTS stream is already encoded, so its packets are copied without
 * their headers and keep the stream's own rate. Both ways open the writer with a format before the
 * first packet and finish it with the priming and valid frame counts.
 */
#include "AacTrackFile.h"

#include "AacEncoder.h"
#include "AdtsFraming.h"
#include "CafWriter.h"
#include "ChannelFolding.h"

#include "store/FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>
#include <QtEndian>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace AacTrackFile {

int channels(TrackFileKind kind) { return kind == TrackFileKind::microphone ? 1 : 2; }
int bitRate(TrackFileKind kind) { return kind == TrackFileKind::microphone ? 128000 : 192000; }

namespace {

QString failed(const QString& why) { return QStringLiteral("No se pudo escribir el archivo de audio: ") + why; }

// Resamples interleaved float audio to 48 kHz, keeping the channel count.
Expected<std::vector<float>, QString> resampled(const float* in, qint64 frames, int channelCount, int inRate)
{
    std::vector<float> out;
    if (inRate == sampleRate) {
        out.assign(in, in + frames * channelCount);
        return out;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channelCount);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0
        || swr_init(swr) < 0) {
        swr_free(&swr);
        return unexpected(failed(QStringLiteral("no se pudo convertir la frecuencia")));
    }
    // swr_get_out_samples() gives an upper bound for this input, and the 256 spare frames leave
    // room for the drain below. One second at 44100 Hz becomes about 48000 frames.
    const qint64 capacity = swr_get_out_samples(swr, int(frames)) + 256;
    out.resize(size_t(capacity * channelCount));
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
    const uint8_t* inPtr = reinterpret_cast<const uint8_t*>(in);
    int got = swr_convert(swr, &outPtr, int(capacity), &inPtr, int(frames));
    int total = std::max(got, 0);
    if (got >= 0) {
        // A null input drains the samples the resampler's filter still holds, right behind those
        // already converted; without it the end of the audio would be missing. If the drain fails,
        // the first part is kept.
        uint8_t* tail = reinterpret_cast<uint8_t*>(out.data() + size_t(total) * channelCount);
        const int more = swr_convert(swr, &tail, int(capacity - total), nullptr, 0);
        total += std::max(more, 0);
    }
    swr_free(&swr);
    if (got < 0)
        return unexpected(failed(QStringLiteral("no se pudo convertir la frecuencia")));
    // Cut to what was really written: the caller derives the frame count from this size.
    out.resize(size_t(total) * channelCount);
    return out;
}

} // namespace

Expected<Written, QString> writeFromPcm(const QString& cafPath, const float* interleaved, qint64 frames, int inChannels,
                                        int inSampleRate, TrackFileKind kind)
{
    if (inChannels < 1 || inSampleRate <= 0 || frames < 0)
        return unexpected(failed(QStringLiteral("formato no válido")));
    auto at48k = resampled(interleaved, frames, inChannels, inSampleRate);
    if (!at48k)
        return unexpected(at48k.error());
    // Counted again after resampling: from here on lengths are in 48 kHz frames, not in those of
    // the input.
    const qint64 count = qint64(at48k->size()) / inChannels;
    std::vector<float> folded;
    foldChannels(at48k->data(), count, defaultChannelSides(inChannels), channels(kind), folded);

    auto encoder = AacEncoder::create(sampleRate, channels(kind), bitRate(kind));
    if (!encoder)
        return unexpected(failed(encoder.error()));
    CafWriter writer(cafPath);
    CafAacFormat format;
    format.sampleRate = sampleRate;
    format.channels = channels(kind);
    format.bitRate = bitRate(kind);
    format.audioSpecificConfig = AdtsFraming::audioSpecificConfig(2, sampleRate, channels(kind));
    if (auto r = writer.open(format); !r)
        return unexpected(r.error());
    QString writeError;
    // The sink has no way to stop the encoder, so it keeps the first write error and skips the
    // packets that follow.
    auto sink = [&](const uint8_t* data, int size) {
        if (writeError.isEmpty())
            if (auto r = writer.appendPacket(data, size); !r)
                writeError = r.error();
    };
    auto encoded = (*encoder)->encode(folded.data(), count, sink);
    // Finishing the encoder may still deliver packets through the sink, so it comes before the
    // check for write errors and before the writer is finished.
    if (encoded)
        encoded = (*encoder)->finish(sink);
    if (!encoded || !writeError.isEmpty()) {
        writer.cancel();
        return unexpected(writeError.isEmpty() ? failed(encoded.error()) : writeError);
    }
    // Both counts go to the writer so that a reader can drop the encoder's lead-in and the padding
    // of the last packet.
    if (auto r = writer.finish((*encoder)->primingFrames(), count); !r)
        return unexpected(r.error());
    return Written{writer.packetCount(), count};
}

Expected<Written, QString> writeFromWav(const QString& wavPath, const QString& cafPath, TrackFileKind kind)
{
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("No se pudo leer el archivo de audio: ") + file.errorString());
    // This buffer must live until the samples are converted, because `data` points into it.
    const QByteArray bytes = file.readAll();
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 n = bytes.size();
    auto notWav = [] { return QStringLiteral("No se pudo leer el archivo de audio: no es un WAV admitido"); };
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return unexpected(notWav());
    int format = 0, channelCount = 0, rate = 0, bits = 0;
    const uchar* data = nullptr;
    qint64 dataSize = 0;
    // Walks the chunks, each an 8-byte header and a body. The format is judged only after the
    // loop, so "fmt " and "data" may come in either order, with other chunks between them.
    for (qint64 pos = 12; pos + 8 <= n;) {
        const qint64 size = qFromLittleEndian<quint32>(d + pos + 4);
        const uchar* body = d + pos + 8;
        const qint64 available = std::min(size, n - pos - 8);
        if (std::memcmp(d + pos, "fmt ", 4) == 0 && available >= 16) {
            format = qFromLittleEndian<quint16>(body);
            channelCount = qFromLittleEndian<quint16>(body + 2);
            rate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
            if (format == 0xFFFE && available >= 26)
                format = qFromLittleEndian<quint16>(body + 24); // extensible: the sub-format's code
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            data = body;
            dataSize = available; // a writer that died leaves a size that overshoots
        }
        // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        // An overshooting size takes pos past n and ends the loop.
        pos += 8 + size + (size & 1);
    }
    const bool integer = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == 3 && bits == 32;
    if (!data || channelCount < 1 || rate <= 0 || (!integer && !floating))
        return unexpected(notWav());
    const int bytesPerSample = bits / 8;
    // A partial last frame is dropped: 4098 bytes of 16-bit stereo make 1024 frames, and 2 bytes
    // are left over.
    const qint64 frames = dataSize / (bytesPerSample * channelCount);
    std::vector<float> pcm(size_t(frames * channelCount));
    for (qint64 i = 0; i < frames * channelCount; ++i) {
        const uchar* s = data + i * bytesPerSample;
        float v;
        if (floating) {
            quint32 raw = qFromLittleEndian<quint32>(s);
            std::memcpy(&v, &raw, 4);
        } else if (bits == 16) {
            v = float(qFromLittleEndian<qint16>(s)) / 32768.0f;
        } else if (bits == 24) {
            // Only the top byte is read as signed, which extends the sign over the 32 bits: FF FF
            // FF gives 0xFFFF | -65536 = -1.
            qint32 x = qint32(s[0]) | (qint32(s[1]) << 8) | (qint32(qint8(s[2])) << 16);
            v = float(x) / 8388608.0f;
        } else {
            v = float(qFromLittleEndian<qint32>(s)) / 2147483648.0f;
        }
        pcm[size_t(i)] = v;
    }
    return writeFromPcm(cafPath, pcm.data(), frames, channelCount, rate, kind);
}

Expected<Written, QString> writeFromAdts(const QString& adtsPath, const QString& cafPath, int primingFrames, qint64 validFrames,
                                         int releaseFd)
{
    // The stream lies beside the track in the library: no link is followed, and only
    // a regular file is read.
    const QFileInfo where(adtsPath);
    auto opened = FileIO::openForReading(where.path(), where.fileName());
    if (!opened)
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: ") + opened.error().description());
    QFile in;
    // Once open, the QFile owns the descriptor and closes it on every return below.
    if (!in.open(*opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*opened);
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: ") + in.errorString());
    }
    // Created at the first complete packet, whose header gives the format. Still empty after the
    // loop, it means the stream held no audio.
    std::optional<CafWriter> writer;
    QByteArray buffer;
    qint64 consumed = 0;
    qint64 bufferStart = 0; // where the buffer begins in the stream
    qint64 released = 0;
    int rate = 0, channelCount = 0;
    bool ended = false;
    while (!ended) {
        if (releaseFd >= 0) {
            // Whole pages only: the rest of the last one is still to be read.
            const qint64 upTo = (bufferStart + consumed) / 4096 * 4096;
            // The file keeps its length, so read positions stay valid. When punching fails,
            // `released` stays put and the next pass tries again from the same start.
            if (upTo > released
                && ::fallocate(releaseFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released, upTo - released) == 0)
                released = upTo;
        }
        const QByteArray more = in.read(1 << 16);
        if (more.isEmpty())
            ended = true;
        // Used packets go out and the start of a split one moves to the front, to be completed by
        // the new bytes. The pointer `d` is taken only after this, since both changes can move the
        // buffer's storage.
        buffer.remove(0, consumed);
        bufferStart += consumed;
        consumed = 0;
        buffer.append(more);
        const auto* d = reinterpret_cast<const uint8_t*>(buffer.constData());
        for (;;) {
            const qint64 left = buffer.size() - consumed;
            if (left < AdtsFraming::headerSize)
                break;
            const auto header = AdtsFraming::parseHeader(d + consumed, left);
            // A broken header ends the stream: what follows it is what a crash left half-written.
            if (!header || header->objectType != 2 || (writer && (header->sampleRate != rate || header->channels != channelCount))) {
                ended = true;
                break;
            }
            // The packet is not complete yet: wait for the next read. If the stream ends here,
            // this piece is left out.
            if (left < header->frameLength)
                break;
            if (!writer) {
                rate = header->sampleRate;
                channelCount = header->channels;
                writer.emplace(cafPath);
                CafAacFormat format;
                format.sampleRate = rate;
                format.channels = channelCount;
                format.bitRate = channelCount == 1 ? bitRate(TrackFileKind::microphone) : bitRate(TrackFileKind::systemAudio);
                format.audioSpecificConfig = AdtsFraming::audioSpecificConfig(2, rate, channelCount);
                if (auto r = writer->open(format); !r)
                    return unexpected(r.error());
            }
            // Only the payload is stored: a frame of 300 bytes with a 7-byte header gives 293.
            // parseHeader() guarantees that the size is above zero, so `consumed` always advances.
            if (auto r = writer->appendPacket(d + consumed + header->headerLength, header->frameLength - header->headerLength); !r) {
                writer->cancel();
                return unexpected(r.error());
            }
            consumed += header->frameLength;
        }
    }
    if (!writer)
        return unexpected(QStringLiteral("No se pudo leer el audio grabado: no contiene audio"));
    const qint64 packets = writer->packetCount();
    if (auto r = writer->finish(primingFrames, validFrames); !r)
        return unexpected(r.error());
    // The length reported never exceeds what the packets hold. With 1024 frames per packet, ten
    // packets and a priming of 1024 leave 9216 frames: a validFrames of -1 or 10000 gives 9216,
    // and 5000 stays 5000.
    const qint64 capacity = std::max<qint64>(0, packets * AacEncoder::framesPerPacket - primingFrames);
    return Written{packets, validFrames < 0 || validFrames > capacity ? capacity : validFrames};
}

} // namespace AacTrackFile
