#pragma once
// A meeting's long texts (its transcript and the transcript's segments) held
// compressed. A library of thousands of meetings would otherwise keep every
// transcript twice, in UTF-16, for as long as the program runs, while only the
// meeting on screen is ever read whole.
//
// Both are plain values: copies share the compressed bytes (never changed once
// made), reading decompresses afresh, and every writer (meeting.json, the
// transcript files, export) reads through them. There is no state in which the
// text is somewhere else, so nothing can be saved without it. A transcript that
// is exactly the lines of its segments shares their bytes, which it keeps for
// as long as it lives, whatever becomes of the segments later.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TranscriptSegment;
class CompactSegments;
class TextScratch;

namespace CompactBytes {
// Compressed when that pays off; `pack` then `unpack` gives the bytes back.
std::shared_ptr<const QByteArray> pack(const QByteArray& plain);
QByteArray unpack(const QByteArray& packed);

// Changes whenever packedForm() could give other bytes for the same value (the
// layout below, the compressor's version and level): a stored packed form is usable only
// under the same number. Raise packedLayout when changing what pack() or the
// segments' layout writes.
inline constexpr quint32 packedLayout = 6;
quint64 packedFormVersion();
} // namespace CompactBytes

class CompactText {
public:
    CompactText() = default;
    CompactText(const QString& text, TextScratch* scratch = nullptr); // NOLINT: stands in for a QString
    CompactText(const char* utf8)     // NOLINT
        : CompactText(QString::fromUtf8(utf8))
    {
    }

    // A transcript made of its segments' lines (each segment's text, alone or
    // after its speaker as "[Yo] "/"[Otros] ", in their order, joined by line
    // breaks) is kept as those segments' bytes and no bytes of its own, when
    // making the lines again gives back exactly `text`; any other text is kept
    // as it is. `packed` is the value made of `segments`. With a `scratch` that
    // keeps the last made (TextScratch::KeepingLastMade), it keeps `text` too.
    static CompactText linesOf(const QString& text, const std::vector<TranscriptSegment>& segments,
                               const CompactSegments& packed, TextScratch* scratch = nullptr);

    // The text, or nothing when the value holds bytes that do not unpack to it (a
    // packed form taken from outside on a checksum alone, or a fault in packing):
    // every writer and summariser reads through this, so that such a text is
    // reported rather than saved or summarised as an empty one.
    // `scratch`: the room of the calling thread, when it reads many.
    std::optional<QString> read(TextScratch* scratch = nullptr) const;
    // read() for what is only shown or searched: an unreadable text reads as empty.
    QString toString(TextScratch* scratch = nullptr) const;
    operator QString() const { return toString(); } // NOLINT

    bool isEmpty() const { return m_length == 0; }
    qsizetype size() const { return m_length; } // in UTF-16 code units, as QString::size
    void clear() { *this = CompactText(); }

    // The same compressed bytes (a copy of this value, or one read in place from the
    // same bytes): compared without decompressing.
    bool sharesBytesWith(const CompactText& other) const
    {
        return m_form == other.m_form && sameBytes(m_packed, other.m_packed);
    }
    // The bytes it holds for itself (none when it is kept as its segments' lines).
    qsizetype heldBytes() const { return m_packed && m_form == Form::text ? m_packed->size() : 0; }

    // The value as bytes, to keep it outside the process (a cache) and make it again
    // without compressing anew; fromPackedForm() checks bytes from outside and gives
    // nothing for any it would not have made. The form carries a checksum of its
    // header and its packed bytes: a value taken on its shape alone (the sealed
    // readers below) checks it before its bytes are first read, and reads as
    // unreadable (read() gives nothing) rather than as other text when they are damaged.
    QByteArray packedForm() const;
    // With `keeper`, the bytes are used where they are (not copied) for as long as
    // the value or a copy of it lives, and `keeper` with them.
    // A transcript kept as its segments' lines is made again only beside them:
    // alone, fromPackedForm() gives nothing for it.
    static std::optional<CompactText> fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper = {});
    static std::optional<std::pair<CompactText, CompactSegments>>
    fromPackedForms(QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper = {});
    // As fromPackedForms(), for bytes whose integrity is vouched for later (by a
    // checksum over them): only their shape is checked, without decompressing, and
    // the kept lengths are taken as they are. Whatever such bytes hold, reading
    // them never goes outside them, and bytes altered since they were packed fail
    // every read (their own checksum, checked once before the first).
    // With `headersOnly`, the segments' frames are not looked at either (only the
    // first bytes of each form are read, as fromSealedHeads() reads them), nor the
    // transcript's length weighed against them: for bytes whose shape is checked again
    // before anything but the lengths is relied on. Reading them stays within them all the same.
    enum class SealedCheck { shape, headersOnly };
    static std::optional<std::pair<CompactText, CompactSegments>>
    fromSealedPackedForms(QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper = {},
                          SealedCheck check = SealedCheck::shape);
    // The few first bytes of two packed forms that headersOnly reads, kept apart from
    // the forms (a list of many meetings read in one pass), so that fromSealedHeads()
    // need not read the forms at all.
    static QByteArray sealedHeads(QByteArrayView text, QByteArrayView segments);
    // As fromSealedPackedForms() with headersOnly, the headers read from `heads`
    // (sealedHeads() of forms of these sizes): of `text` and `segments` only their
    // sizes are weighed, not a byte read. For forms checked again, with their heads,
    // before anything but the lengths is relied on. Reading them stays within them.
    static std::optional<std::pair<CompactText, CompactSegments>>
    fromSealedHeads(QByteArrayView heads, QByteArrayView text, QByteArrayView segments, std::shared_ptr<const void> keeper = {});

    // Lets a meeting's texts read their bytes where packed forms of them were written
    // (a file mapped into memory, kept while `keeper` lives, as fromPackedForms() does)
    // instead of holding them: the memory they held goes once no copy of the old values
    // is left. Nothing changes (false) unless `textForm` and `segmentsForm` are exactly
    // the packedForm() of each. A transcript kept as its segments' lines moves with them.
    static bool readFromPackedForms(CompactText& text, CompactSegments& segments, QByteArrayView textForm,
                                    QByteArrayView segmentsForm, std::shared_ptr<const void> keeper);

    friend bool operator==(const CompactText& a, const CompactText& b);
    friend bool operator==(const CompactText& a, const QString& b) { return a.m_length == b.size() && a.toString() == b; }

    // The text in pieces, in order, each but the last ending in white space, given
    // to `piece` until it returns true (then so does this): a reader looking for
    // something stops decompressing once it is found.
    bool readPieces(const std::function<bool(QStringView)>& piece) const;
    // The same pieces, as the UTF-8 bytes they are kept in (to `utf8`); a text kept
    // in part as UTF-16 (a lone surrogate) is read as above, to `utf16`.
    bool readPieces(const std::function<bool(QByteArrayView)>& utf8,
                    const std::function<bool(QStringView)>& utf16) const;
    // The same, each piece with its number: the same text is always read in the
    // same pieces. `wanted(k)`, asked before piece k, may say it is not wanted:
    // it is then left out where that spares unpacking it, and else given all the
    // same.
    bool readPieces(const std::function<bool(qsizetype, QByteArrayView)>& utf8,
                    const std::function<bool(qsizetype, QStringView)>& utf16,
                    const std::function<bool(qsizetype)>& wanted, TextScratch* scratch = nullptr) const;

private:
    enum class Form : quint8 { text, lines, labelledLines };

    // A packed form's flags and length, taken from its start.
    struct Header {
        Form form;
        bool utf16;
        qint64 length;
        quint64 sum; // of the rest of the header and the packed bytes
    };
    static std::optional<Header> takeHeader(QByteArrayView& bytes);

    friend class CompactSegments;

    // One holder, or two that view the same memory: a cache's file mapped once and
    // read twice. Both keep that memory alive, so it holds one value.
    static bool sameBytes(const std::shared_ptr<const QByteArray>& a, const std::shared_ptr<const QByteArray>& b)
    {
        return a == b || (a && b && !a->isEmpty() && a->constData() == b->constData() && a->size() == b->size());
    }

    // `linesLengths`: the lengths of the segments' lines without and with labels.
    static std::optional<CompactText> fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                     const CompactSegments* segments, const qsizetype* linesLengths);

    // Whether the bytes are as packed: always for a value made here or checked
    // whole; a sealed one compares the checksum its form carried.
    bool intact() const;
    // The checksum a packed form of this value carries.
    quint64 formSum() const;

    // The text's own bytes, or the segments' bytes for the lines forms; null when empty.
    std::shared_ptr<const QByteArray> m_packed;
    qsizetype m_length = 0;
    quint32 m_segmentCount = 0; // for the lines forms
    bool m_utf16 = false; // the text form kept as UTF-16 (it holds a lone surrogate), else as UTF-8
    Form m_form = Form::text;
    bool m_sealed = false; // taken from a form on its shape alone: m_sum not yet compared
    quint64 m_sum = 0;     // the checksum its form carried, when sealed
};

class CompactSegments {
public:
    CompactSegments() = default;
    CompactSegments(const std::vector<TranscriptSegment>& segments, TextScratch* scratch = nullptr); // NOLINT: stands in for the vector
    CompactSegments(std::initializer_list<TranscriptSegment> segments);

    // The segments, or nothing when the value holds bytes that do not unpack to
    // its count of them (as CompactText::read()).
    std::optional<std::vector<TranscriptSegment>> read() const;
    // read() for what is only shown or searched: unreadable segments read as none.
    std::vector<TranscriptSegment> toVector() const;
    operator std::vector<TranscriptSegment>() const; // NOLINT

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    void clear() { *this = CompactSegments(); }

    bool sharesBytesWith(const CompactSegments& other) const { return CompactText::sameBytes(m_packed, other.m_packed); }
    qsizetype heldBytes() const { return m_packed ? m_packed->size() : 0; }

    QByteArray packedForm() const;
    static std::optional<CompactSegments> fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper = {});

    friend bool operator==(const CompactSegments& a, const CompactSegments& b);
    friend bool operator==(const CompactSegments& a, const std::vector<TranscriptSegment>& b);

private:
    friend class CompactText;

    static std::optional<CompactSegments> fromPackedForm(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                         qsizetype* linesLengths);

    bool intact() const;
    quint64 formSum() const;

    std::shared_ptr<const QByteArray> m_packed; // null when empty
    size_t m_count = 0;
    bool m_sealed = false;
    quint64 m_sum = 0;
};

// The room a thread reuses from one text to the next when it reads or packs many (a
// worker of the launch, a thread of the list's filter): the compressor's and the
// decompressors' contexts, made at their first use (making one for each text costs
// more than packing a transcript), and the buffers texts are unpacked into, whose
// contents matter to no later call. A call given none makes its own. One per
// thread: its owner passes it to the calls it makes there.
class TextScratch {
public:
    TextScratch();
    ~TextScratch();
    TextScratch(const TextScratch&) = delete;
    TextScratch& operator=(const TextScratch&) = delete;

    // While one lives, the last transcript CompactText::linesOf() made with this room
    // keeps here the string it was made from, and read() of it (or of a copy) with
    // this room gives that string instead of unpacking the bytes: a meeting just read
    // from its file is read whole once more for its words. Nothing is kept after it.
    class KeepingLastMade {
    public:
        explicit KeepingLastMade(TextScratch& scratch);
        ~KeepingLastMade();
        KeepingLastMade(const KeepingLastMade&) = delete;
        KeepingLastMade& operator=(const KeepingLastMade&) = delete;

    private:
        TextScratch& m_scratch;
        bool m_outer;
    };

    struct Room; // CompactText.cpp's
    Room& room();

private:
    std::unique_ptr<Room> m_room;
};
