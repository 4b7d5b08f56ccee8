/*
 * Builds a Core Audio file front to back, so that only one field has to be filled in later. open()
 * stages the file and writes the header chunks with a placeholder data size, then each
 * appendPacket() adds raw bytes and remembers their length. finish() turns those lengths into the
 * packet table, patches the data size and commits, while cancel() drops the staged file. Packets
 * and finish() are refused unless open() came first.
 */
#include "CafWriter.h"

#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace {

// CAF fields are big-endian, so each helper swaps the value before appending its raw bytes.
void put16(QByteArray& b, quint16 v) { v = qToBigEndian(v); b.append(reinterpret_cast<const char*>(&v), 2); }
void put32(QByteArray& b, quint32 v) { v = qToBigEndian(v); b.append(reinterpret_cast<const char*>(&v), 4); }
void put64(QByteArray& b, quint64 v) { v = qToBigEndian(v); b.append(reinterpret_cast<const char*>(&v), 8); }
// The double's bits go into an integer first, since the byte swap in put64 works on integers.
void putF64(QByteArray& b, double d)
{
    quint64 v;
    std::memcpy(&v, &d, 8);
    put64(b, v);
}

// The size field counts the body alone, without the 12 bytes of type and size before it.
void chunk(QByteArray& out, const char type[4], const QByteArray& body)
{
    out.append(type, 4);
    put64(out, quint64(body.size()));
    out.append(body);
}

// An MPEG-4 descriptor: tag, then the length in four 7-bit groups.
QByteArray descriptor(quint8 tag, const QByteArray& body)
{
    // The first three length bytes carry the high bit, meaning another follows. A 200-byte body
    // gives 0x80 0x80 0x81 0x48, as 200 = 1 * 128 + 72.
    QByteArray d;
    d.append(char(tag));
    const quint32 n = quint32(body.size());
    d.append(char(0x80 | ((n >> 21) & 0x7F)));
    d.append(char(0x80 | ((n >> 14) & 0x7F)));
    d.append(char(0x80 | ((n >> 7) & 0x7F)));
    d.append(char(n & 0x7F));
    d.append(body);
    return d;
}

// Built from the inside out, because each descriptor's length goes before its body and so the body
// must be complete first.
QByteArray magicCookie(const CafAacFormat& f)
{
    QByteArray decoderConfig;
    decoderConfig.append(char(0x40)); // MPEG-4 audio
    decoderConfig.append(char(0x15)); // audio stream
    decoderConfig.append(char(0)).append(char(0)).append(char(0)); // buffer size: unknown
    put32(decoderConfig, quint32(f.bitRate)); // maximum
    put32(decoderConfig, quint32(f.bitRate)); // average
    decoderConfig.append(descriptor(0x05, f.audioSpecificConfig));

    QByteArray es;
    put16(es, 0); // elementary stream id
    es.append(char(0)); // no dependence, no URL, priority 0
    es.append(descriptor(0x04, decoderConfig));
    es.append(descriptor(0x06, QByteArray(1, char(0x02)))); // sync layer: predefined for MP4

    QByteArray cookie;
    put32(cookie, 0); // version and flags of the descriptor box
    cookie.append(descriptor(0x03, es));
    return cookie;
}

// Seven bits per byte, most significant group first, with the high bit set on all but the last.
// Groups come out lowest first, so they are collected in tmp and appended in reverse: 300 becomes
// 0x82 0x2C. Ten bytes are enough for 64 bits.
void putVarInt(QByteArray& b, quint64 v)
{
    char tmp[10];
    int n = 0;
    tmp[n++] = char(v & 0x7F);
    while (v >>= 7)
        tmp[n++] = char(0x80 | (v & 0x7F));
    while (n > 0)
        b.append(tmp[--n]);
}

} // namespace

CafWriter::CafWriter(const QString& path) : m_path(path) {}

namespace {
QString writeFailure(const QString& why) { return QStringLiteral("No se pudo escribir el archivo de audio: ") + why; }
}

// Appends at m_written, which moves on only after a successful write.
Expected<void, QString> CafWriter::write(const char* data, qint64 size)
{
    if (auto r = m_file->writeAt(m_written, data, size); !r)
        return unexpected(writeFailure(r.error().description()));
    m_written += size;
    return {};
}

Expected<void, QString> CafWriter::open(const CafAacFormat& format)
{
    if (format.audioSpecificConfig.isEmpty() || format.channels < 1)
        return unexpected(QStringLiteral("No se pudo escribir el archivo de audio: formato no válido"));
    // path(), not absolutePath(): Qt makes the absolute form from the name re-encoded,
    // which loses the bytes of a folder named in another encoding.
    const QFileInfo info(m_path);
    auto file = FileIO::StagedFile::create(info.path(), info.fileName());
    if (!file)
        return unexpected(writeFailure(file.error().description()));
    m_file = std::move(*file);
    m_written = 0;
    m_open = true;
    QByteArray head("caff", 4);
    put16(head, 1); // version
    put16(head, 0); // flags

    QByteArray desc;
    putF64(desc, double(format.sampleRate));
    desc.append("aac ", 4);
    put32(desc, 2); // MPEG-4 object type: AAC-LC
    put32(desc, 0); // bytes per packet: variable
    put32(desc, framesPerPacket);
    put32(desc, quint32(format.channels));
    put32(desc, 0); // bits per channel: compressed
    chunk(head, "desc", desc);

    // With more than two channels the chunk is left out, as the channel count alone doesn't tell
    // their layout.
    if (format.channels <= 2) {
        QByteArray chan;
        put32(chan, format.channels == 1 ? (100u << 16) | 1 : (101u << 16) | 2); // mono / stereo layout tags
        put32(chan, 0);
        put32(chan, 0);
        chunk(head, "chan", chan);
    }
    chunk(head, "kuki", magicCookie(format));

    head.append("data", 4);
    // An offset in head is also the offset in the file, because head is written at position 0.
    m_dataSizeOffset = head.size();
    put64(head, 4); // patched at finish
    put32(head, 0); // edit count
    m_dataBytes = 0;
    m_sizes.clear();
    return write(head.constData(), head.size());
}

Expected<void, QString> CafWriter::appendPacket(const uint8_t* data, int size)
{
    if (!m_open)
        return unexpected(QStringLiteral("No se pudo escribir el archivo de audio: no está abierto"));
    if (auto r = write(reinterpret_cast<const char*>(data), size); !r)
        return r;
    // Recorded only once the bytes are written, so the packet table lists no packet whose write
    // failed.
    m_sizes.push_back(uint32_t(size));
    m_dataBytes += size;
    return {};
}

Expected<void, QString> CafWriter::finish(int primingFrames, qint64 validFrames)
{
    if (!m_open)
        return unexpected(QStringLiteral("No se pudo escribir el archivo de audio: no está abierto"));
    const qint64 packets = qint64(m_sizes.size());
    // Frames left once the priming is taken off. A negative or too large validFrames falls back to
    // this: 10 packets with 1024 priming frames hold 9216, and asking for 9000 leaves a remainder
    // of 216.
    const qint64 capacity = std::max<qint64>(0, packets * framesPerPacket - primingFrames);
    if (validFrames < 0 || validFrames > capacity)
        validFrames = capacity;
    const qint64 remainder = packets * framesPerPacket - primingFrames - validFrames;

    QByteArray pakt;
    put64(pakt, quint64(packets));
    put64(pakt, quint64(validFrames));
    put32(pakt, quint32(packets > 0 ? primingFrames : 0));
    put32(pakt, quint32(packets > 0 ? remainder : 0));
    for (uint32_t s : m_sizes)
        putVarInt(pakt, s);
    QByteArray tail;
    chunk(tail, "pakt", pakt);
    if (auto r = write(tail.constData(), tail.size()); !r)
        return r;

    // The data chunk's size includes the 4-byte edit count that precedes the packets. It is
    // patched with writeAt directly, since write() would append at the end.
    QByteArray size;
    put64(size, quint64(m_dataBytes + 4));
    if (auto r = m_file->writeAt(m_dataSizeOffset, size.constData(), size.size()); !r)
        return unexpected(writeFailure(r.error().description()));
    // Commit comes last, after the table and the patched size, so the file doesn't take its name
    // while either is incomplete.
    if (auto r = m_file->commit(); !r)
        return unexpected(writeFailure(r.error().description()));
    m_file.reset();
    m_open = false;
    return {};
}

void CafWriter::cancel()
{
    m_file.reset(); // removes what was written
    m_open = false;
}
