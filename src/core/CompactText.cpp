#include "CompactText.h"

#include "Transcript.h"

#include <algorithm>
#include <cstring>
#include <zstd.h>

namespace {
// The first byte says how the rest is kept.
constexpr char plainMark = 0;
constexpr char zstdMark = 1;
// Below this, compressing saves too little to be worth the work.
constexpr qsizetype smallestCompressed = 256;
// The fastest level: texts are packed at every load of the library.
constexpr int level = 1;
} // namespace

std::shared_ptr<const QByteArray> CompactBytes::pack(const QByteArray& plain)
{
    if (plain.isEmpty())
        return nullptr;
    QByteArray out;
    if (plain.size() >= smallestCompressed) {
        const size_t bound = ZSTD_compressBound(size_t(plain.size()));
        out.resize(qsizetype(bound) + 1);
        out[0] = zstdMark;
        const size_t n = ZSTD_compress(out.data() + 1, bound, plain.constData(), size_t(plain.size()), level);
        if (!ZSTD_isError(n) && qsizetype(n) + 1 < plain.size()) {
            out.resize(qsizetype(n) + 1);
            out.squeeze();
            return std::make_shared<const QByteArray>(std::move(out));
        }
    }
    out.reserve(plain.size() + 1);
    out.append(plainMark);
    out.append(plain);
    return std::make_shared<const QByteArray>(std::move(out));
}

QByteArray CompactBytes::unpack(const QByteArray& packed)
{
    if (packed.isEmpty())
        return {};
    if (packed.at(0) == plainMark)
        return packed.mid(1);
    const char* frame = packed.constData() + 1;
    const size_t frameSize = size_t(packed.size() - 1);
    const unsigned long long size = ZSTD_getFrameContentSize(frame, frameSize);
    // The bytes were made by pack() in this process and never change: a frame
    // that does not decode is a fault of this program, not of any file.
    Q_ASSERT(size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN);
    QByteArray out;
    out.resize(qsizetype(size));
    [[maybe_unused]] const size_t n = ZSTD_decompress(out.data(), out.size(), frame, frameSize);
    Q_ASSERT(!ZSTD_isError(n) && n == size);
    return out;
}

// ---- text ------------------------------------------------------------------------------------------

namespace {
// UTF-8 unless the text holds a lone surrogate, which UTF-8 cannot carry: then
// its UTF-16 code units as they are.
QByteArray encoded(const QString& text, bool& utf16)
{
    utf16 = !text.isValidUtf16();
    return utf16 ? QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) : text.toUtf8();
}

QString decoded(const char* bytes, qsizetype size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes, size);
    QString out(size / 2, Qt::Uninitialized);
    std::memcpy(out.data(), bytes, size_t(size / 2) * 2);
    return out;
}
} // namespace

CompactText::CompactText(const QString& text)
    : m_length(text.size())
{
    m_packed = CompactBytes::pack(encoded(text, m_utf16));
}

QString CompactText::toString() const
{
    if (!m_packed)
        return QString();
    const QByteArray plain = CompactBytes::unpack(*m_packed);
    return decoded(plain.constData(), plain.size(), m_utf16);
}

bool CompactText::readPieces(const std::function<bool(QStringView)>& piece) const
{
    if (!m_packed)
        return false;
    if (m_utf16 || m_packed->at(0) != zstdMark) {
        const QString text = toString();
        return !text.isEmpty() && piece(text);
    }
    struct Context {
        ZSTD_DCtx* dctx = ZSTD_createDCtx();
        ~Context() { ZSTD_freeDCtx(dctx); }
    };
    thread_local Context context;
    ZSTD_DCtx_reset(context.dctx, ZSTD_reset_session_only);
    ZSTD_inBuffer in{m_packed->constData() + 1, size_t(m_packed->size() - 1), 0};
    constexpr size_t chunk = 8192;
    QByteArray bytes; // decompressed, not handed out yet
    size_t ret = 1;
    while (ret != 0 && in.pos <= in.size) {
        const qsizetype held = bytes.size();
        bytes.resize(held + qsizetype(chunk));
        ZSTD_outBuffer out{bytes.data() + held, chunk, 0};
        ret = ZSTD_decompressStream(context.dctx, &out, &in);
        Q_ASSERT(!ZSTD_isError(ret));
        bytes.resize(held + qsizetype(out.pos));
        if (ZSTD_isError(ret) || (out.pos == 0 && in.pos == in.size))
            break;
        // Handed out up to the last ASCII white space: never inside a character or a word.
        qsizetype cut = bytes.size();
        while (cut > 0 && !(bytes.at(cut - 1) == ' ' || bytes.at(cut - 1) == '\n' || bytes.at(cut - 1) == '\t'))
            --cut;
        if (ret != 0 && cut > 0) {
            if (piece(QString::fromUtf8(bytes.constData(), cut)))
                return true;
            bytes.remove(0, cut);
        }
    }
    return !bytes.isEmpty() && piece(QString::fromUtf8(bytes));
}

bool operator==(const CompactText& a, const CompactText& b)
{
    if (a.m_length != b.m_length || a.m_utf16 != b.m_utf16)
        return false;
    if (a.m_packed == b.m_packed)
        return true;
    // Packing is deterministic: the same text always gives the same bytes.
    return *a.m_packed == *b.m_packed;
}

// ---- segments --------------------------------------------------------------------------------------
// Each segment as: the identifier's 16 bytes, the speaker (1 byte), start,
// duration (8 bytes each), confidence (4 bytes), the text's length in bytes
// (4 bytes, the top bit set when the text is kept as UTF-16) and the text. Numbers are kept bit for bit, little-endian.

namespace {
constexpr quint32 utf16Bit = 0x80000000u;

template <typename T>
void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(bytes, bytes + sizeof(T));
    out.append(bytes, qsizetype(sizeof(T)));
}

template <typename T>
T take(const char*& at)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, at, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(bytes, bytes + sizeof(T));
    at += sizeof(T);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

std::shared_ptr<const QByteArray> packSegments(const TranscriptSegment* begin, const TranscriptSegment* end)
{
    if (begin == end)
        return nullptr;
    QByteArray plain;
    plain.reserve(qsizetype(end - begin) * 80);
    for (const TranscriptSegment* s = begin; s != end; ++s) {
        plain.append(s->id.toRfc4122());
        put<quint8>(plain, s->speaker == TranscriptSpeaker::me ? 0 : 1);
        put<double>(plain, s->startTime);
        put<double>(plain, s->duration);
        put<float>(plain, s->confidence);
        bool utf16 = false;
        const QByteArray text = encoded(s->text, utf16);
        put<quint32>(plain, quint32(text.size()) | (utf16 ? utf16Bit : 0));
        plain.append(text);
    }
    return CompactBytes::pack(plain);
}
} // namespace

CompactSegments::CompactSegments(const std::vector<TranscriptSegment>& segments)
    : m_packed(packSegments(segments.data(), segments.data() + segments.size()))
    , m_count(segments.size())
{
}

CompactSegments::CompactSegments(std::initializer_list<TranscriptSegment> segments)
    : m_packed(packSegments(segments.begin(), segments.end()))
    , m_count(segments.size())
{
}

std::vector<TranscriptSegment> CompactSegments::toVector() const
{
    std::vector<TranscriptSegment> out;
    if (!m_packed)
        return out;
    const QByteArray plain = CompactBytes::unpack(*m_packed);
    out.reserve(m_count);
    const char* at = plain.constData();
    for (size_t i = 0; i < m_count; ++i) {
        TranscriptSegment s;
        s.id = QUuid::fromRfc4122(QByteArrayView(at, 16));
        at += 16;
        s.speaker = take<quint8>(at) == 0 ? TranscriptSpeaker::me : TranscriptSpeaker::others;
        s.startTime = take<double>(at);
        s.duration = take<double>(at);
        s.confidence = take<float>(at);
        const quint32 field = take<quint32>(at);
        const auto length = qsizetype(field & ~utf16Bit);
        s.text = decoded(at, length, field & utf16Bit);
        at += length;
        out.push_back(std::move(s));
    }
    return out;
}

CompactSegments::operator std::vector<TranscriptSegment>() const { return toVector(); }

bool operator==(const CompactSegments& a, const CompactSegments& b)
{
    if (a.m_count != b.m_count)
        return false;
    if (a.m_packed == b.m_packed || *a.m_packed == *b.m_packed)
        return true;
    // Numbers equal in value may differ in bits (0 and -0).
    return a.toVector() == b.toVector();
}

bool operator==(const CompactSegments& a, const std::vector<TranscriptSegment>& b)
{
    return a.m_count == b.size() && a.toVector() == b;
}
