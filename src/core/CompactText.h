#pragma once
// A meeting's long texts (its transcript and the transcript's segments) held
// compressed. A library of thousands of meetings would otherwise keep every
// transcript twice, in UTF-16, for as long as the program runs, while only the
// meeting on screen is ever read whole.
//
// Both are plain values: copies share the compressed bytes (never changed once
// made), reading decompresses afresh, and every writer (meeting.json, the
// transcript files, export) reads through them. There is no state in which the
// text is somewhere else, so nothing can be saved without it.
#include <QByteArray>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

struct TranscriptSegment;

namespace CompactBytes {
// Compressed when that pays off; `pack` then `unpack` gives the bytes back.
std::shared_ptr<const QByteArray> pack(const QByteArray& plain);
QByteArray unpack(const QByteArray& packed);
} // namespace CompactBytes

class CompactText {
public:
    CompactText() = default;
    CompactText(const QString& text); // NOLINT: stands in for a QString
    CompactText(const char* utf8)     // NOLINT
        : CompactText(QString::fromUtf8(utf8))
    {
    }

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT

    bool isEmpty() const { return m_length == 0; }
    qsizetype size() const { return m_length; } // in UTF-16 code units, as QString::size
    void clear() { *this = CompactText(); }

    // The same compressed bytes (a copy of this value): compared without decompressing.
    bool sharesBytesWith(const CompactText& other) const { return m_packed == other.m_packed; }
    qsizetype heldBytes() const { return m_packed ? m_packed->size() : 0; }

    friend bool operator==(const CompactText& a, const CompactText& b);
    friend bool operator==(const CompactText& a, const QString& b) { return a.m_length == b.size() && a.toString() == b; }

    // The text in pieces, in order, each but the last ending in white space, given
    // to `piece` until it returns true (then so does this): a reader looking for
    // something stops decompressing once it is found.
    bool readPieces(const std::function<bool(QStringView)>& piece) const;

private:
    std::shared_ptr<const QByteArray> m_packed; // null when empty
    qsizetype m_length = 0;
    bool m_utf16 = false; // kept as UTF-16 (it holds a lone surrogate), else as UTF-8
};

class CompactSegments {
public:
    CompactSegments() = default;
    CompactSegments(const std::vector<TranscriptSegment>& segments); // NOLINT: stands in for the vector
    CompactSegments(std::initializer_list<TranscriptSegment> segments);

    std::vector<TranscriptSegment> toVector() const;
    operator std::vector<TranscriptSegment>() const; // NOLINT

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    void clear() { *this = CompactSegments(); }

    bool sharesBytesWith(const CompactSegments& other) const { return m_packed == other.m_packed; }
    qsizetype heldBytes() const { return m_packed ? m_packed->size() : 0; }

    friend bool operator==(const CompactSegments& a, const CompactSegments& b);
    friend bool operator==(const CompactSegments& a, const std::vector<TranscriptSegment>& b);

private:
    std::shared_ptr<const QByteArray> m_packed; // null when empty
    size_t m_count = 0;
};
