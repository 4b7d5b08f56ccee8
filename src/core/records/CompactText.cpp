#include "CompactText.h"

#include "Transcript.h"
#include "base/Checksum.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>
#include <zstd.h>

namespace {
// The first byte says how the rest is kept.
constexpr char plainMark = 0;
constexpr char zstdMark = 1;
// Below this, compressing saves too little to be worth the work.
constexpr qsizetype smallestCompressed = 256;
// Texts are packed at every load of the library that reads them from their
// files: the fastest level (3 packs transcripts under 1% smaller for about half
// as much time again).
constexpr int level = 1;
// Far above any text a library holds (its files are read up to 256 MB).
constexpr qint64 largestPlain = qint64(512) * 1024 * 1024;
} // namespace

struct TextScratch::Room {
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room()
    {
        ZSTD_freeCCtx(packing);
        ZSTD_freeDCtx(frames);
        ZSTD_freeDCtx(stream);
    }
    ZSTD_CCtx* packer() { return packing ? packing : (packing = ZSTD_createCCtx()); }
    ZSTD_DCtx* frameDecoder() { return frames ? frames : (frames = ZSTD_createDCtx()); }
    // Apart from frames': a piece handed on mid-stream may have a frame decoded.
    ZSTD_DCtx* streamDecoder() { return stream ? stream : (stream = ZSTD_createDCtx()); }

    ZSTD_CCtx* packing = nullptr;
    ZSTD_DCtx* frames = nullptr;
    ZSTD_DCtx* stream = nullptr;
    std::vector<char> unpacked;                   // checkedUnpack()
    std::vector<char> segmentsHead, segmentsTail; // unpackSegmentsInto()
    QByteArray segmentsColumns;                   // checkedUnpackSegments()
    std::vector<QByteArrayView> linesFrames;      // streamedLines()
    std::vector<char> linesHead, linesTexts;
    QByteArray lines;
    // KeepingLastMade's. The value holds its bytes: while kept, no other value can come to have them.
    bool keepingLastMade = false;
    CompactText lastMade;
    QString lastMadeText;
    // While keeping: the segments packed last and their texts as packed, before their
    // frames were compressed: the lines of a meeting just read are read once more for
    // its word pairs, from these rather than by decompressing the frames just made.
    std::shared_ptr<const QByteArray> lastPacked;
    QByteArray lastPackedTexts;
};

TextScratch::TextScratch() = default;
TextScratch::~TextScratch() = default;

TextScratch::Room& TextScratch::room()
{
    if (!m_room)
        m_room = std::make_unique<Room>();
    return *m_room;
}

TextScratch::KeepingLastMade::KeepingLastMade(TextScratch& scratch)
    : m_scratch(scratch)
    , m_outer(std::exchange(scratch.room().keepingLastMade, true))
{
}

TextScratch::KeepingLastMade::~KeepingLastMade()
{
    Room& room = m_scratch.room();
    room.keepingLastMade = m_outer;
    room.lastMade = CompactText();
    room.lastMadeText = QString();
    room.lastPacked.reset();
    room.lastPackedTexts = QByteArray();
}

namespace {
// The room of `scratch`, or else of `own`, made for the one call.
TextScratch::Room& roomOf(TextScratch* scratch, std::optional<TextScratch>& own)
{
    return (scratch ? *scratch : own.emplace()).room();
}
} // namespace

namespace {
// Every value's packed bytes, with the checksum of them found once: a value read
// from a packed form on its shape alone compares it with the one the form carried
// before its first read, and a copy (or the other text sharing them) need not again.
struct HeldBytes : QByteArray {
    explicit HeldBytes(QByteArray bytes) : QByteArray(std::move(bytes)) {}
    mutable std::atomic<quint64> sum{0}; // 0: not found yet
};

std::shared_ptr<const QByteArray> heldBytes(QByteArray bytes)
{
    return std::make_shared<const HeldBytes>(std::move(bytes));
}

// The checksum of packed bytes (0 for none).
quint64 bytesSum(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    const quint64 sum = checksum64(bytes);
    return sum ? sum : 1;
}
quint64 bytesSum(const std::shared_ptr<const QByteArray>& packed)
{
    if (!packed)
        return 0;
    // Every value's bytes are held as HeldBytes (packBytes, packSegments, held()).
    const auto* held = static_cast<const HeldBytes*>(packed.get());
    quint64 sum = held->sum.load(std::memory_order_relaxed);
    if (!sum) {
        sum = bytesSum(QByteArrayView(*packed));
        held->sum.store(sum, std::memory_order_relaxed);
    }
    return sum;
}

// What a packed form carries: its header's fields (without the checksum) with
// the checksum of the packed bytes it is made of.
quint64 formSumOf(QByteArrayView header, quint64 packedSum)
{
    return checksum64(header) ^ std::rotl(packedSum * 0x9E3779B97F4A7C15ull, 29);
}

std::shared_ptr<const QByteArray> packBytes(QByteArrayView plain, TextScratch::Room& room)
{
    if (plain.isEmpty())
        return nullptr;
    QByteArray out;
    if (plain.size() >= smallestCompressed) {
        const size_t bound = ZSTD_compressBound(size_t(plain.size()));
        out.resize(qsizetype(bound) + 1);
        out[0] = zstdMark;
        // The room's context: making one for each text (as ZSTD_compress does)
        // allocates and clears its tables every time, which costs more than
        // compressing a transcript. The bytes come out the same either way.
        ZSTD_CCtx* const context = room.packer();
        const size_t n = context
            ? ZSTD_compressCCtx(context, out.data() + 1, bound, plain.constData(), size_t(plain.size()), level)
            : ZSTD_compress(out.data() + 1, bound, plain.constData(), size_t(plain.size()), level);
        if (!ZSTD_isError(n) && qsizetype(n) + 1 < plain.size()) {
            out.resize(qsizetype(n) + 1);
            out.squeeze();
            return heldBytes(std::move(out));
        }
        // The failed attempt must not stay in front of the plain bytes.
        out.clear();
    }
    out.reserve(plain.size() + 1);
    out.append(plainMark);
    out.append(plain);
    return heldBytes(std::move(out));
}
} // namespace

std::shared_ptr<const QByteArray> CompactBytes::pack(const QByteArray& plain)
{
    TextScratch scratch;
    return packBytes(plain, scratch.room());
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
    // Bytes taken from a cache under its checksum alone (fromSealedPackedForms) were
    // never decoded: a frame that does not decode reads as nothing.
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > quint64(largestPlain))
        return {};
    QByteArray out;
    out.resize(qsizetype(size));
    const size_t n = ZSTD_decompress(out.data(), out.size(), frame, frameSize);
    if (ZSTD_isError(n) || n != size)
        return {};
    return out;
}

// The level is part of it: equal texts are told equal by their packed bytes.
quint64 CompactBytes::packedFormVersion()
{
    return (quint64(packedLayout) << 40) | (quint64(level) << 32) | ZSTD_versionNumber();
}

namespace {
// The size `packed` unpacks to, from its shape alone: the mark, and a zstd frame's
// header and block headers (the frame whole, its size known), nothing decoded.
std::optional<qint64> unpackedSize(QByteArrayView packed)
{
    if (packed.isEmpty())
        return std::nullopt;
    if (packed.at(0) == plainMark)
        return packed.size() > 1 ? std::optional<qint64>(packed.size() - 1) : std::nullopt;
    if (packed.at(0) != zstdMark)
        return std::nullopt;
    const char* frame = packed.constData() + 1;
    const size_t frameSize = size_t(packed.size() - 1);
    const unsigned long long size = ZSTD_getFrameContentSize(frame, frameSize);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 || size > quint64(largestPlain)
        || ZSTD_findFrameCompressedSize(frame, frameSize) != frameSize)
        return std::nullopt;
    return qint64(size);
}

// Decodes the zstd frame of `packed` (whose shape unpackedSize() gave as `size`
// bytes) into `plain`, which has room for them: false unless it decodes to
// exactly that.
bool decodeFrame(QByteArrayView packed, qint64 size, char* plain, TextScratch::Room& room)
{
    ZSTD_DCtx* const context = room.frameDecoder();
    if (!context)
        return false;
    const size_t n = ZSTD_decompressDCtx(context, plain, size_t(size), packed.constData() + 1,
                                         size_t(packed.size() - 1));
    return !ZSTD_isError(n) && n == size_t(size);
}

// unpack() for bytes from outside: nothing unless they are one whole frame that
// decodes. The plain bytes are only looked at, in the room's buffer (valid until
// its next use), or appended to `to` when given.
std::optional<QByteArrayView> checkedUnpack(QByteArrayView packed, TextScratch::Room& room, QByteArray* to = nullptr)
{
    const auto size = unpackedSize(packed);
    if (!size)
        return std::nullopt;
    if (packed.at(0) == plainMark) {
        if (!to)
            return packed.sliced(1);
        to->append(packed.sliced(1));
        return QByteArrayView(*to).last(*size);
    }
    char* plain = nullptr;
    if (to) {
        to->resize(to->size() + qsizetype(*size));
        plain = to->data() + to->size() - qsizetype(*size);
    } else {
        room.unpacked.resize(size_t(*size));
        plain = room.unpacked.data();
    }
    if (!decodeFrame(packed, *size, plain, room)) {
        if (to)
            to->chop(qsizetype(*size));
        return std::nullopt;
    }
    return QByteArrayView(plain, qsizetype(*size));
}

// Packed bytes unpacked into `buffer` (reused by the caller, so that reading many
// texts allocates nothing), or nothing unless they unpack to exactly `expected`
// bytes (an empty frame to none): they may have been taken on a checksum alone,
// their frames' shape checked but never decoded.
std::optional<QByteArrayView> unpackedInto(QByteArrayView packed, std::vector<char>& buffer, qsizetype expected,
                                           TextScratch::Room& room)
{
    if (packed.isEmpty())
        return expected == 0 ? std::optional<QByteArrayView>(QByteArrayView()) : std::nullopt;
    const auto size = unpackedSize(packed);
    if (!size || *size != expected)
        return std::nullopt;
    if (packed.at(0) == plainMark)
        return packed.sliced(1);
    buffer.resize(size_t(*size));
    if (!decodeFrame(packed, *size, buffer.data(), room))
        return std::nullopt;
    return QByteArrayView(buffer.data(), qsizetype(*size));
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

// Bytes used where they lie, with what keeps them there: one block (a launch lists
// thousands of meetings, two texts each).
struct HeldInPlace {
    HeldInPlace(QByteArrayView in, std::shared_ptr<const void> keeping)
        : bytes(QByteArray::fromRawData(in.constData(), in.size()))
        , keeper(std::move(keeping))
    {
    }
    HeldBytes bytes;
    std::shared_ptr<const void> keeper;
};

// The bytes of a packed form, copied, or used in place while `keeper` lives.
std::shared_ptr<const QByteArray> held(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    if (!keeper)
        return heldBytes(bytes.toByteArray());
    auto block = std::make_shared<const HeldInPlace>(bytes, std::move(keeper));
    return std::shared_ptr<const QByteArray>(block, &block->bytes);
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

// decoded() appended to `out` in place.
void appendDecoded(QString& out, const char* bytes, qsizetype size, bool utf16)
{
    if (utf16) {
        const qsizetype held = out.size();
        out.resize(held + size / 2);
        std::memcpy(out.data() + held, bytes, size_t(size / 2) * 2);
        return;
    }
    const qsizetype held = out.size();
    out.resize(held + size); // UTF-8 never takes fewer code units than UTF-16
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar* end = decoder.appendToBuffer(out.data() + held, QByteArrayView(bytes, size));
    out.resize(end - out.constData());
}

// The lines of a transcript kept as its segments' (made below, with the segments),
// from the segments unpacked as one run of columns: given to `piece` with its
// number a group of segments at a time (the groups their texts are packed in),
// each group but the last ending after a line break, or all at once when `whole`,
// until it returns true (then so does this).
bool segmentLines(const QByteArray& plain, quint32 count, bool labelled, bool whole,
                  const std::function<bool(qsizetype, QString&)>& piece);
// The packed segments made again as one run of columns, as SegmentReader reads them.
QByteArray unpackSegments(QByteArrayView packed, size_t count, TextScratch::Room& room);
// The same lines as UTF-8 bytes, from the packed segments, unpacking only the
// groups of texts `wanted` asks for; false at once, with `utf16` set, when a
// segment is kept as UTF-16.
bool streamedLines(const QByteArray& packed, quint32 count, bool labelled, bool& utf16,
                   const std::function<bool(qsizetype)>& wanted,
                   const std::function<bool(qsizetype, QByteArrayView)>& piece, TextScratch::Room& room);

// A zstd-packed UTF-8 text decompressed a chunk at a time, given to `piece` up to
// the last ASCII white space of what is at hand (never inside a character or a
// word), until it returns true (then so does this).
bool streamPieces(const QByteArray& packed, const std::function<bool(QByteArrayView)>& piece, TextScratch::Room& room)
{
    ZSTD_DCtx* const context = room.streamDecoder();
    if (!context)
        return false;
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    ZSTD_inBuffer in{packed.constData() + 1, size_t(packed.size() - 1), 0};
    constexpr size_t chunk = 8192;
    QByteArray bytes; // decompressed, not handed out yet
    size_t ret = 1;
    while (ret != 0 && in.pos <= in.size) {
        const qsizetype held = bytes.size();
        bytes.resize(held + qsizetype(chunk));
        ZSTD_outBuffer out{bytes.data() + held, chunk, 0};
        ret = ZSTD_decompressStream(context, &out, &in);
        bytes.resize(held + qsizetype(out.pos));
        if (ZSTD_isError(ret) || (out.pos == 0 && in.pos == in.size))
            break;
        qsizetype cut = bytes.size();
        while (cut > 0 && !(bytes.at(cut - 1) == ' ' || bytes.at(cut - 1) == '\n' || bytes.at(cut - 1) == '\t'))
            --cut;
        if (ret != 0 && cut > 0) {
            if (piece(QByteArrayView(bytes.constData(), cut)))
                return true;
            bytes.remove(0, cut);
        }
    }
    return !bytes.isEmpty() && piece(bytes);
}
} // namespace

CompactText::CompactText(const QString& text, TextScratch* scratch)
    : m_length(text.size())
{
    const QByteArray bytes = encoded(text, m_utf16);
    if (bytes.isEmpty())
        return;
    std::optional<TextScratch> own;
    m_packed = packBytes(bytes, roomOf(scratch, own));
}

std::optional<QString> CompactText::read(TextScratch* scratch) const
{
    if (!m_packed)
        return m_length == 0 ? std::optional<QString>(QString()) : std::nullopt;
    if (!intact())
        return std::nullopt;
    std::optional<TextScratch> own;
    TextScratch::Room& room = roomOf(scratch, own);
    if (room.keepingLastMade) {
        const CompactText& kept = room.lastMade;
        if (kept.m_packed == m_packed && kept.m_form == m_form && kept.m_length == m_length
            && kept.m_segmentCount == m_segmentCount && kept.m_utf16 == m_utf16)
            return room.lastMadeText;
    }
    QString out;
    if (m_form != Form::text) {
        segmentLines(unpackSegments(*m_packed, m_segmentCount, room), m_segmentCount, m_form == Form::labelledLines, true,
                     [&](qsizetype, QString& lines) {
                         out = std::move(lines);
                         return true;
                     });
    } else {
        // The zstd frame is decoded only when it is one whole frame of a known size.
        const auto plain = checkedUnpack(*m_packed, room);
        if (plain)
            out = decoded(plain->constData(), plain->size(), m_utf16);
    }
    // Whatever the bytes held, a text of another length is not this one.
    if (out.size() != m_length)
        return std::nullopt;
    return out;
}

QString CompactText::toString(TextScratch* scratch) const { return read(scratch).value_or(QString()); }

namespace {
// A text form's header without its checksum: flags, length and (lines forms) count,
// little-endian, in place (summed at every read of a sealed text: no allocation).
struct TextHeader {
    char bytes[1 + 8 + 4];
    qsizetype size = 0;
    QByteArrayView view() const { return QByteArrayView(bytes, size); }
};
TextHeader textHeaderBytes(quint8 flags, qint64 length, std::optional<quint32> count)
{
    TextHeader out;
    out.bytes[out.size++] = char(flags);
    qToLittleEndian<qint64>(length, out.bytes + out.size);
    out.size += 8;
    if (count) {
        qToLittleEndian<quint32>(*count, out.bytes + out.size);
        out.size += 4;
    }
    return out;
}
QByteArray textHeader(quint8 flags, qint64 length, std::optional<quint32> count)
{
    return textHeaderBytes(flags, length, count).view().toByteArray();
}
QByteArray segmentsHeader(qint64 count)
{
    QByteArray out;
    putLE<qint64>(out, count);
    return out;
}
} // namespace

quint64 CompactText::formSum() const
{
    const quint8 flags = quint8((m_utf16 ? 1 : 0) | (quint8(m_form) << 1));
    return formSumOf(
        textHeaderBytes(flags, m_length, m_form != Form::text ? std::optional(m_segmentCount) : std::nullopt).view(),
        bytesSum(m_packed));
}

bool CompactText::intact() const { return !m_sealed || formSum() == m_sum; }

// A flags byte (bit 0: kept as UTF-16; bits 1-2: the form), the length in UTF-16
// code units (8 bytes), the checksum of the rest of the header and of the packed
// bytes (8 bytes), then the packed bytes; for the lines forms the segments' count
// (4 bytes) instead, as the bytes are the segments' own. A sealed value keeps the
// checksum it came with: damaged bytes written again stay damaged.
namespace {
// A packed form up to the bytes the value holds, with room for `more` after it.
QByteArray textFormHead(quint8 flags, qint64 length, quint64 sum, std::optional<quint32> count, qsizetype more)
{
    QByteArray out;
    out.reserve(21 + more);
    putLE<quint8>(out, flags);
    putLE<qint64>(out, length);
    putLE<quint64>(out, sum);
    if (count)
        putLE<quint32>(out, *count);
    return out;
}
QByteArray segmentsFormHead(qint64 count, quint64 sum, qsizetype more)
{
    QByteArray out;
    out.reserve(16 + more);
    putLE<qint64>(out, count);
    putLE<quint64>(out, sum);
    return out;
}
} // namespace

QByteArray CompactText::packedForm() const
{
    QByteArray out = textFormHead(quint8((m_utf16 ? 1 : 0) | (quint8(m_form) << 1)), m_length,
                                  m_sealed ? m_sum : formSum(),
                                  m_form != Form::text ? std::optional(m_segmentCount) : std::nullopt, heldBytes());
    if (m_form == Form::text && m_packed)
        out.append(*m_packed);
    return out;
}

std::optional<CompactText::Header> CompactText::takeHeader(QByteArrayView& bytes)
{
    const auto flags = takeLE<quint8>(bytes);
    const auto length = takeLE<qint64>(bytes);
    const auto sum = takeLE<quint64>(bytes);
    if (!flags || !length || !sum || *flags > 5 || *length < 0 || *length > largestPlain / 2)
        return std::nullopt;
    return Header{Form(*flags >> 1), bool(*flags & 1), *length, *sum};
}

std::optional<CompactText> CompactText::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    return fromPackedForm(bytes, std::move(keeper), nullptr, nullptr);
}

std::optional<CompactText> CompactText::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                       const CompactSegments* segments, const qsizetype* linesLengths)
{
    const auto header = takeHeader(bytes);
    if (!header)
        return std::nullopt;
    const auto [form, utf16, length, sum] = *header;
    const quint8 flags = quint8((utf16 ? 1 : 0) | (quint8(form) << 1));
    CompactText out;
    if (form != Form::text) {
        // Only beside the segments it is made of, and only as long as they make it.
        const auto count = takeLE<quint32>(bytes);
        if (utf16 || !count || !bytes.isEmpty() || !segments || !linesLengths || *count == 0
            || *count != segments->m_count || !segments->m_packed
            || linesLengths[form == Form::labelledLines ? 1 : 0] != length
            || formSumOf(textHeader(flags, length, *count), bytesSum(segments->m_packed)) != sum)
            return std::nullopt;
        out.m_packed = segments->m_packed;
        out.m_length = qsizetype(length);
        out.m_segmentCount = *count;
        out.m_form = form;
        return out;
    }
    if (formSumOf(textHeader(flags, length, std::nullopt), bytesSum(bytes)) != sum)
        return std::nullopt;
    if (length == 0)
        return bytes.isEmpty() && !utf16 ? std::optional<CompactText>(out) : std::nullopt;
    TextScratch scratch;
    const auto plain = checkedUnpack(bytes, scratch.room());
    if (!plain || !validText(*plain, qsizetype(length), utf16))
        return std::nullopt;
    out.m_packed = held(bytes, std::move(keeper));
    out.m_length = qsizetype(length);
    out.m_utf16 = utf16;
    return out;
}

std::optional<std::pair<CompactText, CompactSegments>>
CompactText::fromPackedForms(QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper)
{
    qsizetype linesLengths[2] = {-1, -1};
    auto packedSegments = CompactSegments::fromPackedForm(segments, keeper, linesLengths);
    if (!packedSegments)
        return std::nullopt;
    auto packedText = fromPackedForm(text, std::move(keeper), &*packedSegments, linesLengths);
    if (!packedText)
        return std::nullopt;
    return std::pair(std::move(*packedText), std::move(*packedSegments));
}

bool CompactText::readPieces(const std::function<bool(QStringView)>& piece) const
{
    if (!m_packed || !intact())
        return false;
    // The lines form: its segments unpacked at once, the lines made a group at a
    // time, so that one group that holds what is looked for spares making the rest.
    TextScratch scratch;
    if (m_form != Form::text)
        return segmentLines(unpackSegments(*m_packed, m_segmentCount, scratch.room()), m_segmentCount,
                            m_form == Form::labelledLines, false, [&](qsizetype, QString& lines) { return piece(lines); });
    if (m_utf16 || m_packed->at(0) != zstdMark) {
        const QString text = toString(&scratch);
        return !text.isEmpty() && piece(text);
    }
    return streamPieces(*m_packed, [&](QByteArrayView bytes) { return piece(QString::fromUtf8(bytes)); }, scratch.room());
}


bool operator==(const CompactText& a, const CompactText& b)
{
    if (a.m_length != b.m_length)
        return false;
    if (a.m_length == 0 || a.sharesBytesWith(b))
        return true;
    // Packing is deterministic: the same text, or the same segments, always give
    // the same bytes. Else texts in other forms, or made of other segments, may
    // still be equal.
    if (a.m_form == b.m_form && a.m_utf16 == b.m_utf16 && a.m_segmentCount == b.m_segmentCount
        && *a.m_packed == *b.m_packed)
        return true;
    if (a.m_form == CompactText::Form::text && b.m_form == CompactText::Form::text)
        return false;
    return a.toString() == b.toString();
}

// ---- segments --------------------------------------------------------------------------------------
// In columns, each holding that field of every segment in turn, so that alike
// values lie together and compress better: the speakers (1 byte each), starts,
// durations (8 bytes), confidences (4 bytes), the texts' lengths in bytes (4
// bytes, the top bit set when the text is kept as UTF-16), the identifiers (16
// bytes), then the texts. Numbers are kept bit for bit, little-endian.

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

// One segment as packed; the text stays in the packed bytes.
struct SegmentRecord {
    const char* id;
    TranscriptSpeaker speaker;
    double startTime;
    double duration;
    float confidence;
    const char* text;
    qsizetype textSize;
    bool utf16;
};

// Reads packed segments one after another, each from its columns.
class SegmentReader {
public:
    SegmentReader(const char* plain, size_t count)
        : m_speakers(plain)
        , m_starts(m_speakers + count)
        , m_durations(m_starts + 8 * count)
        , m_confidences(m_durations + 8 * count)
        , m_fields(m_confidences + 4 * count)
        , m_ids(m_fields + 4 * count)
        , m_text(m_ids + 16 * count)
    {
    }

    SegmentRecord next()
    {
        SegmentRecord r;
        r.id = m_ids;
        m_ids += 16;
        r.speaker = take<quint8>(m_speakers) == 0 ? TranscriptSpeaker::me : TranscriptSpeaker::others;
        r.startTime = take<double>(m_starts);
        r.duration = take<double>(m_durations);
        r.confidence = take<float>(m_confidences);
        const quint32 field = take<quint32>(m_fields);
        r.textSize = qsizetype(field & ~utf16Bit);
        r.utf16 = field & utf16Bit;
        r.text = m_text;
        m_text += r.textSize;
        return r;
    }

private:
    const char* m_speakers;
    const char* m_starts;
    const char* m_durations;
    const char* m_confidences;
    const char* m_fields;
    const char* m_ids;
    const char* m_text;
};

// Whether `plain` holds the columns of `count` segments, the texts exactly filling
// what follows them: SegmentReader reads nothing else. Checked at every unpacking,
// as the bytes may have been taken on their checksum alone.
bool columnsFit(const QByteArray& plain, size_t count)
{
    if (count > size_t(largestPlain / 41) || plain.size() < qsizetype(41 * count))
        return false;
    const char* fields = plain.constData() + 21 * count; // after the speakers, starts, durations and confidences
    const qsizetype room = plain.size() - qsizetype(41 * count);
    qsizetype textBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* at = fields + 4 * i;
        textBytes += qsizetype(take<quint32>(at) & ~utf16Bit);
        if (textBytes > room)
            return false;
    }
    return textBytes == room;
}

// Packed segments are kept in frames, each packed on its own: first the speakers
// and the texts' lengths (not compressed), then the texts in groups of whole
// segments of about textGroupBytes each (the first ones smaller: a common phrase
// is mostly found near the start; small enough that the filter, told by its word
// pairs which group a match may start in, unpacks little more than that), then
// the starts, durations, confidences and identifiers. A reader of the lines (the
// filter looking for a phrase) takes the first frame and unpacks only the groups
// it reads, not every segment's identifier and time. The frames follow a mark,
// their count and their sizes (4 bytes each).
constexpr char framedMark = 2;
constexpr qsizetype textGroupBytes = 4096;
constexpr qsizetype firstGroupBytes = 1024;

// Calls f(first, end, bytes) for each group of segments [first, end) whose texts
// go in one frame, given the texts' lengths column.
template <typename F>
void forEachTextGroup(const char* fields, size_t count, F&& f)
{
    size_t first = 0;
    qsizetype bytes = 0;
    qsizetype least = firstGroupBytes;
    for (size_t i = 0; i < count; ++i) {
        const char* at = fields + 4 * i;
        bytes += qsizetype(take<quint32>(at) & ~utf16Bit);
        if (bytes >= least || i + 1 == count) {
            f(first, i + 1, bytes);
            first = i + 1;
            bytes = 0;
            least = std::min(2 * least, textGroupBytes);
        }
    }
}

// A value's bytes as put() appends them, written at `at`.
template <typename T>
void putAt(char* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(at, at + sizeof(T));
}

// Whether the text holds no surrogate (so is valid UTF-16), four code units at a
// time: most texts hold none, and most of the rest are told valid by Qt.
bool withoutSurrogates(QStringView text)
{
    const char16_t* at = text.utf16();
    qsizetype n = text.size();
    constexpr quint64 lows = 0x0001000100010001ull;
    constexpr quint64 highs = 0x8000800080008000ull;
    for (; n >= 4; at += 4, n -= 4) {
        quint64 v;
        std::memcpy(&v, at, sizeof v);
        // Zero in each unit that is a surrogate (0xD800 to 0xDFFF).
        const quint64 x = (v & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;
        if ((x - lows) & ~x & highs)
            return false;
    }
    for (; n > 0; ++at, --n)
        if ((*at & 0xF800) == 0xD800)
            return false;
    return true;
}

std::shared_ptr<const QByteArray> packSegments(const TranscriptSegment* begin, const TranscriptSegment* end,
                                               TextScratch::Room& scratch)
{
    if (begin == end)
        return nullptr;
    // Every column is written in place at its full size, and the texts into room for
    // their longest encoding: each segment of every meeting read passes here, and
    // growing the columns a value at a time costs more than the values.
    const size_t count = size_t(end - begin);
    QByteArray head(qsizetype(5 * count), Qt::Uninitialized); // speakers, then lengths
    QByteArray tail(qsizetype(36 * count), Qt::Uninitialized); // starts, durations, confidences, identifiers
    qsizetype room = 0;
    for (const TranscriptSegment* s = begin; s != end; ++s)
        room += 3 * s->text.size();
    QByteArray texts(room, Qt::Uninitialized);
    char* const speakers = head.data();
    char* const lengths = speakers + count;
    char* const starts = tail.data();
    char* const durations = starts + 8 * count;
    char* const confidences = durations + 8 * count;
    char* const ids = confidences + 4 * count;
    char* text = texts.data();
    QStringEncoder toUtf8(QStringConverter::Utf8);
    for (size_t i = 0; i < count; ++i) {
        const TranscriptSegment& s = begin[i];
        speakers[i] = char(s.speaker == TranscriptSpeaker::me ? 0 : 1);
        putAt<double>(starts + 8 * i, s.startTime);
        putAt<double>(durations + 8 * i, s.duration);
        putAt<float>(confidences + 4 * i, s.confidence);
        // As QUuid::toRfc4122(), without a string of its own for each.
        char* const id = ids + 16 * i;
        qToBigEndian<quint32>(s.id.data1, id);
        qToBigEndian<quint16>(s.id.data2, id + 4);
        qToBigEndian<quint16>(s.id.data3, id + 6);
        std::memcpy(id + 8, s.id.data4, 8);
        // As encoded(): UTF-8, or UTF-16 as it is for a text that holds a lone surrogate.
        const bool utf16 = !withoutSurrogates(s.text) && !s.text.isValidUtf16();
        char* const from = text;
        if (utf16) {
            std::memcpy(text, s.text.utf16(), size_t(s.text.size()) * 2);
            text += s.text.size() * 2;
        } else {
            text = toUtf8.appendToBuffer(text, s.text);
        }
        putAt<quint32>(lengths + 4 * i, quint32(text - from) | (utf16 ? utf16Bit : 0));
    }
    texts.truncate(text - texts.constData());
    // The speakers and lengths are kept unpacked: every reader of the lines needs
    // them, and decompressing a frame this small costs more than its bytes save.
    QByteArray plainHead;
    plainHead.reserve(head.size() + 1);
    plainHead.append(plainMark);
    plainHead.append(head);
    std::vector<std::shared_ptr<const QByteArray>> frames{heldBytes(std::move(plainHead))};
    qsizetype from = 0;
    forEachTextGroup(lengths, count, [&](size_t, size_t, qsizetype bytes) {
        frames.push_back(packBytes(QByteArrayView(texts).sliced(from, bytes), scratch));
        from += bytes;
    });
    frames.push_back(packBytes(tail, scratch));
    qsizetype total = 5 + 4 * qsizetype(frames.size());
    for (const auto& frame : frames)
        total += frame ? frame->size() : 0;
    QByteArray out;
    out.reserve(total);
    out.append(framedMark);
    put<quint32>(out, quint32(frames.size()));
    for (const auto& frame : frames)
        put<quint32>(out, quint32(frame ? frame->size() : 0));
    for (const auto& frame : frames)
        if (frame)
            out.append(*frame);
    std::shared_ptr<const QByteArray> packed = heldBytes(std::move(out));
    if (scratch.keepingLastMade) {
        scratch.lastPacked = packed;
        scratch.lastPackedTexts = std::move(texts);
    }
    return packed;
}

// The frames of packed segments into `out`; false when the bytes are not framed as above.
bool framesInto(QByteArrayView packed, std::vector<QByteArrayView>& out)
{
    if (packed.isEmpty() || packed.at(0) != framedMark)
        return false;
    packed = packed.sliced(1);
    const auto count = takeLE<quint32>(packed);
    if (!count || *count < 2 || qsizetype(*count) > packed.size() / 4)
        return false;
    const char* sizes = packed.constData();
    qsizetype at = 4 * qsizetype(*count);
    out.resize(*count);
    for (quint32 i = 0; i < *count; ++i) {
        const qsizetype size = qsizetype(take<quint32>(sizes));
        if (size > packed.size() - at)
            return false;
        out[i] = packed.sliced(at, size);
        at += size;
    }
    return at == packed.size();
}

std::optional<std::vector<QByteArrayView>> framesOf(QByteArrayView packed)
{
    std::vector<QByteArrayView> out;
    if (!framesInto(packed, out))
        return std::nullopt;
    return out;
}

// The size framed segments unpack to, from their shape alone (as unpackedSize()):
// the frame table within the bytes, a first frame of the speakers and lengths and
// a last one of the times and identifiers of `count` segments, and between them
// no more groups of texts than segments, each empty or of a readable size.
std::optional<qint64> framedSize(QByteArrayView packed, qint64 count)
{
    const std::optional<std::vector<QByteArrayView>> frames = framesOf(packed);
    if (!frames || frames->size() < 3 || qint64(frames->size()) > count + 2
        || unpackedSize(frames->front()) != 5 * count || unpackedSize(frames->back()) != 36 * count)
        return std::nullopt;
    qint64 total = 41 * count;
    for (size_t i = 1; i + 1 < frames->size(); ++i) {
        if ((*frames)[i].isEmpty())
            continue;
        const auto size = unpackedSize((*frames)[i]);
        if (!size)
            return std::nullopt;
        total += *size;
        if (total > largestPlain)
            return std::nullopt;
    }
    return total;
}

// checkedUnpack() of a group of texts appended to `out`, when it holds exactly
// `bytes` (an empty frame none); its announced size is compared before decoding.
bool appendGroup(QByteArrayView packed, qsizetype bytes, QByteArray& out, TextScratch::Room& room)
{
    if (packed.isEmpty())
        return bytes == 0;
    return unpackedSize(packed) == bytes && checkedUnpack(packed, room, &out);
}

// Packed segments made again as one run of columns, as SegmentReader reads them
// (the speakers, starts, durations, confidences, lengths, identifiers, then the
// texts), appended to `out`: false unless the first and last frames hold the
// columns of `count` segments and each group of texts the lengths make has its
// frame, unpacking to exactly its bytes. Cached bytes taken on their checksum
// have had only their frames' shape checked (framedSize()).
bool unpackSegmentsInto(QByteArrayView packed, qsizetype count, QByteArray& out, TextScratch::Room& room)
{
    const std::optional<std::vector<QByteArrayView>> frames = framesOf(packed);
    if (!frames || count <= 0 || count > largestPlain / 41)
        return false;
    const auto head = unpackedInto(frames->front(), room.segmentsHead, 5 * count, room);
    const auto tail = head ? unpackedInto(frames->back(), room.segmentsTail, 36 * count, room) : std::nullopt;
    if (!tail)
        return false;
    const char* fields = head->constData() + count;
    qsizetype textBytes = 0;
    size_t groups = 0;
    forEachTextGroup(fields, size_t(count), [&](size_t, size_t, qsizetype bytes) {
        textBytes += bytes;
        ++groups;
    });
    if (groups + 2 != frames->size() || textBytes > largestPlain)
        return false;
    out.reserve(out.size() + 41 * count + textBytes);
    out.append(head->first(count));
    out.append(tail->first(20 * count));
    out.append(head->sliced(count));
    out.append(tail->sliced(20 * count));
    size_t frame = 0;
    bool whole = true;
    forEachTextGroup(fields, size_t(count), [&](size_t, size_t, qsizetype bytes) {
        whole = whole && appendGroup((*frames)[++frame], bytes, out, room);
    });
    return whole;
}

// unpackSegments() for bytes from outside, before they are kept: the bytes are
// only looked at, in the room's buffer (valid until its next use).
std::optional<QByteArrayView> checkedUnpackSegments(QByteArrayView packed, qsizetype count, TextScratch::Room& room)
{
    QByteArray& out = room.segmentsColumns;
    out.clear();
    if (!unpackSegmentsInto(packed, count, out, room))
        return std::nullopt;
    return QByteArrayView(out);
}

// Packed segments made again as one run of columns (unpackSegmentsInto()); empty
// when they do not unpack as the columns of `count` segments.
QByteArray unpackSegments(QByteArrayView packed, size_t count, TextScratch::Room& room)
{
    QByteArray out;
    if (count > size_t(largestPlain / 41) || !unpackSegmentsInto(packed, qsizetype(count), out, room))
        return {};
    return out;
}
} // namespace

CompactSegments::CompactSegments(const std::vector<TranscriptSegment>& segments, TextScratch* scratch)
    : m_count(segments.size())
{
    if (segments.empty())
        return;
    std::optional<TextScratch> own;
    m_packed = packSegments(segments.data(), segments.data() + segments.size(), roomOf(scratch, own));
}

CompactSegments::CompactSegments(std::initializer_list<TranscriptSegment> segments)
    : m_count(segments.size())
{
    TextScratch scratch;
    m_packed = packSegments(segments.begin(), segments.end(), scratch.room());
}

std::vector<TranscriptSegment> CompactSegments::toVector() const
{
    return read().value_or(std::vector<TranscriptSegment>());
}

std::optional<std::vector<TranscriptSegment>> CompactSegments::read() const
{
    std::vector<TranscriptSegment> out;
    if (!m_packed)
        return m_count == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (!intact())
        return std::nullopt;
    TextScratch scratch;
    const QByteArray plain = unpackSegments(*m_packed, m_count, scratch.room());
    if (!columnsFit(plain, m_count))
        return std::nullopt;
    out.reserve(m_count);
    SegmentReader reader(plain.constData(), m_count);
    for (size_t i = 0; i < m_count; ++i) {
        const SegmentRecord r = reader.next();
        out.push_back(TranscriptSegment{QUuid::fromRfc4122(QByteArrayView(r.id, 16)), r.speaker,
                                        decoded(r.text, r.textSize, r.utf16), r.startTime, r.duration, r.confidence});
    }
    return out;
}

CompactSegments::operator std::vector<TranscriptSegment>() const { return toVector(); }

// ---- transcripts kept as their segments' lines -------------------------------------------------------

namespace {
QString lineLabel(TranscriptSpeaker speaker) { return QLatin1Char('[') + displayName(speaker) + QStringLiteral("] "); }

// Whether `text` is exactly the segments' lines.
bool areLinesOf(QStringView text, const std::vector<TranscriptSegment>& segments, bool labelled)
{
    const QString labels[] = {lineLabel(TranscriptSpeaker::me), lineLabel(TranscriptSpeaker::others)};
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            if (!text.startsWith(QLatin1Char('\n')))
                return false;
            text = text.mid(1);
        }
        if (labelled) {
            const QString& label = labels[segments[i].speaker == TranscriptSpeaker::me ? 0 : 1];
            if (!text.startsWith(label))
                return false;
            text = text.mid(label.size());
        }
        if (!text.startsWith(segments[i].text))
            return false;
        text = text.mid(segments[i].text.size());
    }
    return text.isEmpty();
}

// The lines of `count` packed segments, each after its speaker when `labelled`,
// as a string, a group of segments at a time (or all at once when `whole`);
// nothing when `plain` does not hold their columns.
bool segmentLines(const QByteArray& plain, quint32 count, bool labelled, bool whole,
                  const std::function<bool(qsizetype, QString&)>& piece)
{
    if (!columnsFit(plain, count))
        return false;
    const QString labels[] = {lineLabel(TranscriptSpeaker::me), lineLabel(TranscriptSpeaker::others)};
    QString text;
    SegmentReader reader(plain.constData(), count);
    qsizetype group = 0;
    const char* fields = plain.constData() + 21 * qsizetype(count);
    bool stop = false;
    forEachTextGroup(fields, count, [&](size_t first, size_t end, qsizetype) {
        for (size_t i = first; i < end && !stop; ++i) {
            const SegmentRecord r = reader.next();
            if (labelled)
                text += labels[r.speaker == TranscriptSpeaker::me ? 0 : 1];
            appendDecoded(text, r.text, r.textSize, r.utf16);
            if (i + 1 < count)
                text += QLatin1Char('\n');
        }
        const qsizetype k = group++;
        if (stop || whole)
            return;
        if (!text.isEmpty() && piece(k, text))
            stop = true;
        text.clear();
    });
    return stop || (whole && !text.isEmpty() && piece(0, text));
}

bool streamedLines(const QByteArray& packed, quint32 count, bool labelled, bool& utf16,
                   const std::function<bool(qsizetype)>& wanted,
                   const std::function<bool(qsizetype, QByteArrayView)>& piece, TextScratch::Room& room)
{
    static const QByteArray labels[] = {lineLabel(TranscriptSpeaker::me).toUtf8(),
                                        lineLabel(TranscriptSpeaker::others).toUtf8()};
    // The texts' groups are unpacked only when wanted, each checked then: a head
    // or a group that does not unpack as its lengths say ends the reading.
    // The room's, as the buffers below: the filter's threads read thousands.
    if (!framesInto(packed, room.linesFrames) || count == 0 || count > quint32(largestPlain / 41))
        return false;
    const std::vector<QByteArrayView>* const frames = &room.linesFrames;
    const auto head = unpackedInto(frames->front(), room.linesHead, 5 * qsizetype(count), room);
    if (!head)
        return false;
    const char* speakers = head->constData();
    const char* fields = speakers + count;
    for (quint32 i = 0; i < count; ++i) {
        const char* at = fields + 4 * i;
        if (take<quint32>(at) & utf16Bit) {
            utf16 = true;
            return false;
        }
    }
    size_t groups = 0;
    qsizetype total = 0;
    forEachTextGroup(fields, count, [&](size_t, size_t, qsizetype bytes) {
        ++groups;
        total += bytes;
    });
    if (groups + 2 != frames->size())
        return false;
    // The texts these very frames were just packed from, when the room keeps them.
    const QByteArray* const kept = room.keepingLastMade && room.lastPacked.get() == &packed
                                           && room.lastPackedTexts.size() == total
                                       ? &room.lastPackedTexts
                                       : nullptr;
    qsizetype keptAt = 0;
    // Kept from text to text: the filter's threads read thousands, and allocating
    // for each would have them wait on one another in the allocator.
    QByteArray& text = room.lines;
    qsizetype group = 0;
    bool stop = false;
    bool unreadable = false;
    forEachTextGroup(fields, count, [&](size_t first, size_t end, qsizetype bytes) {
        const qsizetype k = group++;
        const qsizetype from = std::exchange(keptAt, keptAt + bytes);
        if (stop || !wanted(k))
            return;
        const auto unpacked = kept ? std::optional(QByteArrayView(*kept).sliced(from, bytes))
                                   : unpackedInto((*frames)[size_t(1 + k)], room.linesTexts, bytes, room);
        if (!unpacked) {
            stop = unreadable = true;
            return;
        }
        const QByteArrayView texts = *unpacked;
        text.resize(0);
        text.reserve(bytes + 2 * qsizetype(end - first) + (labelled ? 9 * qsizetype(end - first) : 0));
        qsizetype at = 0;
        for (size_t i = first; i < end; ++i) {
            if (labelled)
                text += labels[speakers[i] == 0 ? 0 : 1];
            const char* field = fields + 4 * i;
            const qsizetype size = qsizetype(take<quint32>(field) & ~utf16Bit);
            text.append(texts.constData() + at, size);
            at += size;
            if (i + 1 < count)
                text += '\n';
        }
        if (!text.isEmpty() && piece(k, text))
            stop = true;
    });
    return stop && !unreadable;
}
} // namespace

CompactText CompactText::linesOf(const QString& text, const std::vector<TranscriptSegment>& segments,
                                 const CompactSegments& packed, TextScratch* scratch)
{
    Q_ASSERT(packed.size() == segments.size());
    const auto made = [&]() -> CompactText {
        if (segments.empty() || text.isEmpty() || packed.size() != segments.size() || segments.size() > 0xFFFFFFFFu)
            return CompactText(text, scratch);
        for (const Form form : {Form::labelledLines, Form::lines}) {
            if (areLinesOf(text, segments, form == Form::labelledLines)) {
                CompactText out;
                out.m_packed = packed.m_packed;
                out.m_length = text.size();
                out.m_segmentCount = quint32(segments.size());
                out.m_form = form;
                return out;
            }
        }
        return CompactText(text, scratch);
    }();
    if (scratch && made.m_packed) {
        TextScratch::Room& room = scratch->room();
        if (room.keepingLastMade) {
            room.lastMade = made;
            room.lastMadeText = text;
        }
    }
    return made;
}

quint64 CompactSegments::formSum() const { return formSumOf(segmentsHeader(qint64(m_count)), bytesSum(m_packed)); }

bool CompactSegments::intact() const { return !m_sealed || formSum() == m_sum; }

// The count (8 bytes), the checksum of the count and the packed bytes (8 bytes),
// the packed bytes.
QByteArray CompactSegments::packedForm() const
{
    QByteArray out = segmentsFormHead(qint64(m_count), m_sealed ? m_sum : formSum(), heldBytes());
    if (m_packed)
        out.append(*m_packed);
    return out;
}

std::optional<CompactSegments> CompactSegments::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper)
{
    return fromPackedForm(bytes, std::move(keeper), nullptr);
}

std::optional<CompactSegments> CompactSegments::fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                               qsizetype* linesLengths)
{
    const auto count = takeLE<qint64>(bytes);
    const auto sum = takeLE<quint64>(bytes);
    // Each segment takes 41 bytes before its text.
    if (!count || !sum || *count < 0 || *count > largestPlain / 41
        || formSumOf(segmentsHeader(*count), bytesSum(bytes)) != *sum)
        return std::nullopt;
    CompactSegments out;
    if (*count == 0)
        return bytes.isEmpty() ? std::optional<CompactSegments>(out) : std::nullopt;
    TextScratch scratch;
    const auto plain = checkedUnpackSegments(bytes, qsizetype(*count), scratch.room());
    if (!plain || plain->size() < 41 * *count)
        return std::nullopt;
    // The columns as SegmentReader reads them, every speaker and text checked, and
    // the texts exactly filling what is left.
    const qsizetype n = qsizetype(*count);
    const char* speakers = plain->constData();
    const char* fields = speakers + 21 * n; // after the speakers, starts, durations and confidences
    qsizetype textBytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (quint8(speakers[i]) > 1)
            return std::nullopt;
        const char* at = fields + 4 * i;
        const quint32 field = take<quint32>(at);
        const qsizetype size = qsizetype(field & ~utf16Bit);
        if (((field & utf16Bit) && size % 2) || size > plain->size() - 41 * n - textBytes)
            return std::nullopt;
        textBytes += size;
    }
    if (41 * n + textBytes != plain->size())
        return std::nullopt;
    // Each text valid, and the lengths of the transcript its lines would make,
    // without and with the speakers' labels.
    qsizetype bare = n - 1;
    qsizetype labels = 0;
    const qsizetype labelSizes[] = {lineLabel(TranscriptSpeaker::me).size(), lineLabel(TranscriptSpeaker::others).size()};
    SegmentReader reader(plain->constData(), size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const SegmentRecord r = reader.next();
        const QByteArrayView text(r.text, r.textSize);
        if (!r.utf16 && !QUtf8StringView(text).isValidUtf8())
            return std::nullopt;
        bare += r.utf16 ? r.textSize / 2 : utf16Length(text);
        labels += labelSizes[r.speaker == TranscriptSpeaker::me ? 0 : 1];
    }
    if (linesLengths) {
        linesLengths[0] = bare;
        linesLengths[1] = bare + labels;
    }
    out.m_packed = held(bytes, std::move(keeper));
    out.m_count = size_t(*count);
    return out;
}


std::optional<std::pair<CompactText, CompactSegments>>
CompactText::fromSealedPackedForms(QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper,
                                   SealedCheck check)
{
    if (check == SealedCheck::headersOnly)
        return fromSealedHeads(sealedHeads(text, segments), text, segments, std::move(keeper));
    CompactSegments packedSegments;
    const auto count = takeLE<qint64>(segments);
    const auto segmentsSum = takeLE<quint64>(segments);
    if (!count || !segmentsSum || *count < 0 || *count > largestPlain / 41)
        return std::nullopt;
    packedSegments.m_sealed = true;
    packedSegments.m_sum = *segmentsSum;
    qint64 segmentsSize = 0;
    if (*count > 0) {
        const auto size = framedSize(segments, *count);
        if (!size)
            return std::nullopt;
        segmentsSize = *size;
        packedSegments.m_packed = held(segments, keeper);
        packedSegments.m_count = size_t(*count);
    } else if (!segments.isEmpty()) {
        return std::nullopt;
    }

    const auto header = takeHeader(text);
    if (!header)
        return std::nullopt;
    const auto [form, utf16, length, sum] = *header;
    CompactText packedText;
    packedText.m_sealed = true;
    packedText.m_sum = sum;
    if (form != Form::text) {
        // No line is longer than its text's bytes, its label and its line break.
        const auto lines = takeLE<quint32>(text);
        if (utf16 || !lines || !text.isEmpty() || *lines == 0 || *lines != packedSegments.m_count
            || length > segmentsSize + 9 * *count)
            return std::nullopt;
        packedText.m_packed = packedSegments.m_packed;
        packedText.m_segmentCount = *lines;
    } else if (length > 0) {
        const auto size = unpackedSize(text);
        // UTF-8 takes one to three bytes a UTF-16 code unit (four for two).
        if (!size || (utf16 ? *size != 2 * length : (*size < length || *size > 3 * length)))
            return std::nullopt;
        packedText.m_packed = held(text, std::move(keeper));
        packedText.m_utf16 = utf16;
    } else if (!text.isEmpty() || utf16) {
        return std::nullopt;
    }
    packedText.m_length = qsizetype(length);
    packedText.m_form = form;
    return std::pair(std::move(packedText), std::move(packedSegments));
}

namespace {
// What headersOnly reads of each form: the segments' count, checksum and frame mark;
// the text's flags, length and checksum, and a lines form's count (the whole of that form).
constexpr qsizetype segmentsHeadBytes = 17;
constexpr qsizetype textHeadBytes = 21;
} // namespace

QByteArray CompactText::sealedHeads(QByteArrayView text, QByteArrayView segments)
{
    const QByteArrayView segmentsHead = segments.first(std::min(segments.size(), segmentsHeadBytes));
    QByteArray out;
    out.append(char(segmentsHead.size()));
    out.append(segmentsHead);
    out.append(text.first(std::min(text.size(), textHeadBytes)));
    return out;
}

std::optional<std::pair<CompactText, CompactSegments>>
CompactText::fromSealedHeads(QByteArrayView heads, QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper)
{
    // The heads must be exactly the first bytes of forms of these sizes.
    if (heads.isEmpty())
        return std::nullopt;
    const auto segmentsHeadSize = qsizetype(quint8(heads.at(0)));
    if (segmentsHeadSize != std::min(segments.size(), segmentsHeadBytes)
        || heads.size() != 1 + segmentsHeadSize + std::min(text.size(), textHeadBytes))
        return std::nullopt;
    QByteArrayView segmentsHead = heads.sliced(1, segmentsHeadSize);
    QByteArrayView textHead = heads.sliced(1 + segmentsHeadSize);

    CompactSegments packedSegments;
    const auto count = takeLE<qint64>(segmentsHead);
    const auto segmentsSum = takeLE<quint64>(segmentsHead);
    if (!count || !segmentsSum || *count < 0 || *count > largestPlain / 41)
        return std::nullopt;
    constexpr qsizetype segmentsHeaderBytes = 16;
    packedSegments.m_sealed = true;
    packedSegments.m_sum = *segmentsSum;
    if (*count > 0) {
        if (segmentsHead.isEmpty() || segmentsHead.at(0) != framedMark)
            return std::nullopt;
        packedSegments.m_packed = held(segments.sliced(segmentsHeaderBytes), keeper);
        packedSegments.m_count = size_t(*count);
    } else if (segments.size() != segmentsHeaderBytes) {
        return std::nullopt;
    }

    const auto header = takeHeader(textHead);
    if (!header)
        return std::nullopt;
    const auto [form, utf16, length, sum] = *header;
    constexpr qsizetype headerBytes = 17;
    CompactText packedText;
    packedText.m_sealed = true;
    packedText.m_sum = sum;
    if (form != Form::text) {
        const auto lines = takeLE<quint32>(textHead);
        if (utf16 || !lines || text.size() != textHeadBytes || *lines == 0 || *lines != packedSegments.m_count)
            return std::nullopt;
        packedText.m_packed = packedSegments.m_packed;
        packedText.m_segmentCount = *lines;
    } else if (length > 0) {
        // A mark and a frame follow (their shape is weighed with the bytes, later).
        if (text.size() <= headerBytes + 1)
            return std::nullopt;
        packedText.m_packed = held(text.sliced(headerBytes), std::move(keeper));
        packedText.m_utf16 = utf16;
    } else if (text.size() != headerBytes || utf16) {
        return std::nullopt;
    }
    packedText.m_length = qsizetype(length);
    packedText.m_form = form;
    return std::pair(std::move(packedText), std::move(packedSegments));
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

bool CompactText::readPieces(const std::function<bool(QByteArrayView)>& utf8,
                             const std::function<bool(QStringView)>& utf16) const
{
    return readPieces([&](qsizetype, QByteArrayView bytes) { return utf8(bytes); },
                      [&](qsizetype, QStringView text) { return utf16(text); }, [](qsizetype) { return true; });
}

bool CompactText::readPieces(const std::function<bool(qsizetype, QByteArrayView)>& utf8,
                             const std::function<bool(qsizetype, QStringView)>& utf16,
                             const std::function<bool(qsizetype)>& wanted, TextScratch* scratch) const
{
    if (!m_packed || !intact())
        return false;
    std::optional<TextScratch> own;
    TextScratch::Room& room = roomOf(scratch, own);
    if (m_form != Form::text) {
        bool wide = false;
        if (streamedLines(*m_packed, m_segmentCount, m_form == Form::labelledLines, wide, wanted, utf8, room))
            return true;
        return wide && segmentLines(unpackSegments(*m_packed, m_segmentCount, room), m_segmentCount,
                                    m_form == Form::labelledLines, false,
                                    [&](qsizetype k, QString& lines) { return utf16(k, lines); });
    }
    if (m_utf16) {
        const QString text = toString(scratch ? scratch : &*own);
        return !text.isEmpty() && utf16(0, text);
    }
    if (m_packed->at(0) != zstdMark) {
        const QByteArray plain = CompactBytes::unpack(*m_packed);
        return !plain.isEmpty() && utf8(0, plain);
    }
    qsizetype k = 0;
    return streamPieces(*m_packed, [&](QByteArrayView bytes) { return utf8(k++, bytes); }, room);
}

bool CompactText::readFromPackedForms(CompactText& text, CompactSegments& segments, QByteArrayView textForm,
                                      QByteArrayView segmentsForm, std::shared_ptr<const void> keeper)
{
    // Each packed form is its head, then the bytes the value holds: compared so, part by
    // part, with no copy of the whole form made (a first launch does this for every
    // meeting it writes to the cache, the forms just written).
    const auto tailOf = [](QByteArrayView form, const QByteArray& head, const QByteArray* bytes)
        -> std::optional<QByteArrayView> {
        const qsizetype kept = bytes ? bytes->size() : 0;
        if (form.size() != head.size() + kept || form.first(head.size()) != QByteArrayView(head))
            return std::nullopt;
        const QByteArrayView tail = form.sliced(head.size());
        if (bytes && tail != QByteArrayView(*bytes))
            return std::nullopt;
        return tail;
    };
    if (!keeper || (text.m_form != Form::text && text.m_packed != segments.m_packed))
        return false;
    const QByteArray textHead = textFormHead(
        quint8((text.m_utf16 ? 1 : 0) | (quint8(text.m_form) << 1)), text.m_length, text.m_sealed ? text.m_sum : text.formSum(),
        text.m_form != Form::text ? std::optional(text.m_segmentCount) : std::nullopt, 0);
    const auto textBytes = tailOf(textForm, textHead, text.m_form == Form::text ? text.m_packed.get() : nullptr);
    const auto segmentBytes =
        textBytes ? tailOf(segmentsForm,
                           segmentsFormHead(qint64(segments.m_count), segments.m_sealed ? segments.m_sum : segments.formSum(), 0),
                           segments.m_packed.get())
                  : std::nullopt;
    if (!segmentBytes)
        return false;
    if (segments.m_packed) {
        const std::shared_ptr<const QByteArray> moved = held(*segmentBytes, keeper);
        if (text.m_form != Form::text)
            text.m_packed = moved;
        segments.m_packed = moved;
    }
    if (text.m_form == Form::text && text.m_packed)
        text.m_packed = held(*textBytes, std::move(keeper));
    return true;
}
