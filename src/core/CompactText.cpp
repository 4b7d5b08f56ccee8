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

quint64 CompactBytes::packedFormVersion() { return (quint64(packedLayout) << 32) | ZSTD_versionNumber(); }

namespace {
// Far above any text a library holds (its files are read up to 256 MB).
constexpr qint64 largestPlain = qint64(512) * 1024 * 1024;

// unpack() for bytes from outside: nothing unless they are one whole frame that
// decodes. The plain bytes are only looked at, in a buffer each thread reuses.
std::optional<QByteArrayView> checkedUnpack(QByteArrayView packed)
{
    if (packed.isEmpty())
        return std::nullopt;
    if (packed.at(0) == plainMark)
        return packed.size() > 1 ? std::optional<QByteArrayView>(packed.sliced(1)) : std::nullopt;
    if (packed.at(0) != zstdMark)
        return std::nullopt;
    const char* frame = packed.constData() + 1;
    const size_t frameSize = size_t(packed.size() - 1);
    const unsigned long long size = ZSTD_getFrameContentSize(frame, frameSize);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 || size > quint64(largestPlain)
        || ZSTD_findFrameCompressedSize(frame, frameSize) != frameSize)
        return std::nullopt;
    thread_local std::vector<char> buffer;
    thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        return std::nullopt;
    buffer.resize(size_t(size));
    const size_t n = ZSTD_decompressDCtx(context.get(), buffer.data(), buffer.size(), frame, frameSize);
    if (ZSTD_isError(n) || n != size)
        return std::nullopt;
    return QByteArrayView(buffer.data(), qsizetype(size));
}

// UTF-16 code units of valid UTF-8: one per sequence, two for the four-byte ones.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype n = 0;
    for (const char c : utf8) {
        const auto b = quint8(c);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

bool validText(QByteArrayView bytes, qsizetype length, bool utf16)
{
    if (utf16)
        return bytes.size() == length * 2;
    return QUtf8StringView(bytes).isValidUtf8() && utf16Length(bytes) == length;
}

// The bytes of a packed form, copied, or used in place while `keeper` lives.
std::shared_ptr<const QByteArray> held(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    if (!keeper)
        return std::make_shared<const QByteArray>(bytes.toByteArray());
    return std::shared_ptr<const QByteArray>(new QByteArray(QByteArray::fromRawData(bytes.constData(), bytes.size())),
                                             [keeper = std::move(keeper)](const QByteArray* b) { delete b; });
}

template <typename T>
void putLE(QByteArray& out, T value);
template <typename T>
std::optional<T> takeLE(QByteArrayView& from);
} // namespace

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

// A flags byte (1: kept as UTF-16), the length in UTF-16 code units (8 bytes), the packed bytes.
QByteArray CompactText::packedForm() const
{
    QByteArray out;
    out.reserve(9 + heldBytes());
    putLE<quint8>(out, m_utf16 ? 1 : 0);
    putLE<qint64>(out, m_length);
    if (m_packed)
        out.append(*m_packed);
    return out;
}

std::optional<CompactText> CompactText::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    const auto flags = takeLE<quint8>(bytes);
    const auto length = takeLE<qint64>(bytes);
    if (!flags || !length || *flags > 1 || *length < 0 || *length > largestPlain / 2)
        return std::nullopt;
    CompactText out;
    if (*length == 0)
        return bytes.isEmpty() && *flags == 0 ? std::optional<CompactText>(out) : std::nullopt;
    const auto plain = checkedUnpack(bytes);
    if (!plain || !validText(*plain, qsizetype(*length), *flags == 1))
        return std::nullopt;
    out.m_packed = held(bytes, std::move(keeper));
    out.m_length = qsizetype(*length);
    out.m_utf16 = *flags == 1;
    return out;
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
T take(const char*& at);

template <typename T>
void putLE(QByteArray& out, T value)
{
    put<T>(out, value);
}

// The next value, when `from` holds it; `from` then starts after it.
template <typename T>
std::optional<T> takeLE(QByteArrayView& from)
{
    if (from.size() < qsizetype(sizeof(T)))
        return std::nullopt;
    const char* at = from.constData();
    const T value = take<T>(at);
    from = from.sliced(sizeof(T));
    return value;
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

// The count (8 bytes), the packed bytes.
QByteArray CompactSegments::packedForm() const
{
    QByteArray out;
    out.reserve(8 + heldBytes());
    putLE<qint64>(out, qint64(m_count));
    if (m_packed)
        out.append(*m_packed);
    return out;
}

std::optional<CompactSegments> CompactSegments::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    const auto count = takeLE<qint64>(bytes);
    // Each segment takes 41 bytes before its text.
    if (!count || *count < 0 || *count > largestPlain / 41)
        return std::nullopt;
    CompactSegments out;
    if (*count == 0)
        return bytes.isEmpty() ? std::optional<CompactSegments>(out) : std::nullopt;
    const auto plain = checkedUnpack(bytes);
    if (!plain)
        return std::nullopt;
    // Walked as toVector() walks it, every length checked against what is left.
    QByteArrayView rest(*plain);
    for (qint64 i = 0; i < *count; ++i) {
        if (rest.size() < 16)
            return std::nullopt;
        rest = rest.sliced(16);
        const auto speaker = takeLE<quint8>(rest);
        const bool numbers = takeLE<double>(rest) && takeLE<double>(rest) && takeLE<float>(rest);
        const auto field = takeLE<quint32>(rest);
        if (!speaker || *speaker > 1 || !numbers || !field)
            return std::nullopt;
        const bool utf16 = *field & utf16Bit;
        const auto size = qsizetype(*field & ~utf16Bit);
        if (size > rest.size() || (utf16 && size % 2) || (!utf16 && !QUtf8StringView(rest.first(size)).isValidUtf8()))
            return std::nullopt;
        rest = rest.sliced(size);
    }
    if (!rest.isEmpty())
        return std::nullopt;
    out.m_packed = held(bytes, std::move(keeper));
    out.m_count = size_t(*count);
    return out;
}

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
