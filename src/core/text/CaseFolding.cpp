#include "CaseFolding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {
QString foldWhole(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded().normalized(QString::NormalizationForm_C);
}

constexpr quint64 ones = 0x0101010101010101ull;

// Eight ASCII bytes (none from 0x80 up) with their capitals lowered.
quint64 asciiLowered(quint64 word)
{
    const quint64 upper = ((word + (0x80 - 'A') * ones) & ~(word + (0x80 - 'Z' - 1) * ones)) & (0x80 * ones);
    return word | (upper >> 2);
}

} // namespace

CaseFolding::CaseFolding()
    : m_table(foldWhole)
{
}

QString CaseFolding::fold(const QString& text) const
{
    QString out;
    foldAppend(text, out);
    return out;
}

void CaseFolding::foldAppend(QStringView text, QString& out) const
{
    const FoldTable& table = m_table;
    const qsizetype base = out.size();
    out.resize(base + text.size());
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype written = base;
    const char16_t* from = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        bool simple = true;
        bool spaceSimple = true;
        while (end < n) {
            const char16_t c = from[end];
            if (c < FoldTable::size) {
                const FoldTable::Kind kind = table.kind[c];
                if (kind == FoldTable::simpleSpace)
                    break;
                simple = simple && kind == FoldTable::simple;
                if (kind == FoldTable::complex && QChar::isSpace(c)) {
                    spaceSimple = false;
                    break;
                }
            } else if (QChar::isSpace(c)) {
                spaceSimple = false;
                break;
            } else {
                simple = false;
            }
            ++end;
        }
        if (end < n)
            ++end; // the white space closing the run goes with it
        if (simple && spaceSimple) {
            for (qsizetype k = i; k < end; ++k)
                to[written++] = table.to[from[k]];
        } else {
            const QString folded = foldWhole(text.mid(i, end - i).toString());
            if (written + folded.size() > out.size()) {
                out.resize(written + folded.size() + (n - end));
                to = reinterpret_cast<char16_t*>(out.data());
            }
            std::copy_n(reinterpret_cast<const char16_t*>(folded.constData()), folded.size(), to + written);
            written += folded.size();
        }
        i = end;
    }
    out.resize(written);
}

// foldAppend() of the text in these UTF-8 bytes. A run (up to and with the ASCII
// white space closing it) of characters below U+0250 that fold alone goes through
// the table character by character; any other run is decoded and folded as text.
// Each character is written as it is read, in one pass over the bytes (a word's
// run is mostly shorter than the eight bytes looked at together): a run found not
// to be simple is taken back from where it began and folded as text.
void CaseFolding::foldAppendUtf8(QByteArrayView bytes, QString& out) const
{
    const FoldTable& table = m_table;
    const auto* from = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    const qsizetype base = out.size();
    out.resize(base + n); // never more characters than bytes, but for runs folded as text
    char16_t* start = reinterpret_cast<char16_t*>(out.data());
    char16_t* to = start + base;
    qsizetype runFrom = 0;        // where the run being read began in `bytes`
    char16_t* runTo = to;         // and where its folding began
    // Spaces too go eight at a time where they fold to themselves and close runs.
    const bool spacesAlone = table.asciiLowers && table.kind[' '] == FoldTable::simpleSpace && table.to[' '] == u' ';
    qsizetype k = 0;
    while (k < n) {
        // Eight printable ASCII characters or spaces at a time, each folding alone: a
        // space closes a run there.
        if (table.asciiLowers && k + 8 <= n) {
            quint64 word;
            std::memcpy(&word, from + k, 8);
            const bool printable = !((word | (word - '!' * ones)) & (0x80 * ones));
            if (printable || (spacesAlone && !((word | (word - ' ' * ones)) & (0x80 * ones)))) {
                const quint64 lowered = asciiLowered(word);
                for (int b = 0; b < 8; ++b)
                    to[b] = char16_t((lowered >> (8 * b)) & 0xFF);
                if (!printable) {
                    // The high bit of each byte that is a space, exactly (no borrow between bytes).
                    const quint64 x = word ^ (' ' * ones);
                    const quint64 spaces = ~(((x & (0x7F * ones)) + 0x7F * ones) | x) & (0x80 * ones);
                    const int last = (63 - std::countl_zero(spaces)) / 8; // the last space of the eight
                    runFrom = k + last + 1;
                    runTo = to + last + 1;
                }
                to += 8;
                k += 8;
                continue;
            }
        }
        const uchar c = from[k];
        if (c < 0x80) {
            const FoldTable::Kind kind = table.kind[c];
            if (kind != FoldTable::complex) {
                *to++ = table.to[c];
                ++k;
                if (kind == FoldTable::simpleSpace) {
                    runFrom = k;
                    runTo = to;
                }
                continue;
            }
        } else if (c >= 0xC2 && c < 0xE0 && k + 1 < n && (from[k + 1] & 0xC0) == 0x80) { // U+0080 to U+07FF
            const char16_t wide = char16_t(((c & 0x1F) << 6) | (from[k + 1] & 0x3F));
            if (wide < FoldTable::size && table.kind[wide] == FoldTable::simple) {
                *to++ = table.to[wide];
                k += 2;
                continue;
            }
        }
        // The run is not simple: from where it began to the ASCII white space closing it.
        qsizetype end = k;
        while (end < n && !(from[end] < 0x80 && table.kind[from[end]] == FoldTable::simpleSpace))
            ++end;
        if (end < n)
            ++end; // the white space closing the run goes with it
        out.resize(runTo - start);
        foldAppend(QString::fromUtf8(bytes.data() + runFrom, end - runFrom), out);
        const qsizetype written = out.size();
        out.resize(written + (n - end));
        start = reinterpret_cast<char16_t*>(out.data());
        to = runTo = start + written;
        k = runFrom = end;
    }
    out.resize(to - start);
}

// Whether the folded needle (as UTF-8) cannot occur in `tail` (folded text)
// followed by the folding of the UTF-8 `bytes`, found without folding them as
// text: only where every character of `bytes` folds alone (as in foldAppendUtf8)
// into one character of as many UTF-8 bytes, which the usual text does; else
// unknown. When it cannot (yes), `tail` becomes the last `keep` characters of the
// two and `units` the folded length of `bytes`; when it can (no), `tail` is
// followed by the folding of `bytes`, as foldAppendUtf8() would have made it.
CaseFolding::Lacks CaseFolding::foldedLacks(QByteArrayView needle, QString& tail, QByteArrayView bytes, qsizetype keep,
                                             qsizetype& units, QByteArray& room) const
{
    const FoldTable& table = m_table;
    // `room`, and `tail` too, keep their room from call to call: the filter's
    // threads call this for every kilobyte they read, and allocating each time
    // would have them wait on one another in the allocator.
    QByteArray& folded = room;
    const qsizetype n = bytes.size();
    // The tail as UTF-8: at most three bytes a UTF-16 code unit.
    folded.resize(3 * tail.size() + n);
    char* const start = folded.data();
    char* end = start;
    const char16_t* t = reinterpret_cast<const char16_t*>(tail.constData());
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char16_t c = t[i];
        if (c < 0x80) {
            *end++ = char(c);
        } else if (c < 0x800) {
            *end++ = char(0xC0 | (c >> 6));
            *end++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < tail.size() && QChar::isLowSurrogate(t[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, t[++i]);
            *end++ = char(0xF0 | (u >> 18));
            *end++ = char(0x80 | ((u >> 12) & 0x3F));
            *end++ = char(0x80 | ((u >> 6) & 0x3F));
            *end++ = char(0x80 | (u & 0x3F));
        } else {
            *end++ = char(0xE0 | (c >> 12));
            *end++ = char(0x80 | ((c >> 6) & 0x3F));
            *end++ = char(0x80 | (c & 0x3F));
        }
    }
    const qsizetype from = end - start;
    char* out = end;
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype chars = 0;
    for (qsizetype i = 0; i < n; ++i, ++chars) {
        // Eight ASCII characters at a time, where ASCII folds as it lowers.
        while (table.asciiLowers && i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, in + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            word = asciiLowered(word);
            std::memcpy(out + i, &word, 8);
            i += 8;
            chars += 8;
        }
        if (i == n)
            break;
        const uchar c = in[i];
        if (c < 0x80) {
            out[i] = char(table.to[c]);
            continue;
        }
        if (c < 0xC2 || c >= 0xE0 || i + 1 == n || (in[i + 1] & 0xC0) != 0x80)
            return Lacks::unknown;
        const char16_t wide = char16_t(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
        if (wide >= FoldTable::size || table.kind[wide] == FoldTable::complex)
            return Lacks::unknown;
        const char16_t to = table.to[wide];
        if (to < 0x80 || to >= 0x800)
            return Lacks::unknown;
        out[i] = char(0xC0 | (to >> 6));
        out[++i] = char(0x80 | (to & 0x3F));
    }
    const qsizetype size = from + n;
    // Folded, each character is one or two bytes: decoded so into `to`.
    const auto decode = [](const char* b, qsizetype count, QString& to) {
        const qsizetype at = to.size();
        to.resize(at + count);
        char16_t* o = reinterpret_cast<char16_t*>(to.data()) + at;
        for (qsizetype i = 0; i < count; ++i) {
            const uchar c = uchar(b[i]);
            *o++ = c < 0x80 ? char16_t(c) : char16_t(((c & 0x1F) << 6) | (uchar(b[++i]) & 0x3F));
        }
        to.resize(o - reinterpret_cast<const char16_t*>(to.constData()));
    };
    if (memmem(start, size_t(size), needle.data(), size_t(needle.size()))) {
        // Folded already: decoded, not folded again as text.
        decode(start + from, n, tail);
        return Lacks::no;
    }
    units = chars;
    // The last `keep` characters; those of the bytes are one or two bytes each, the
    // tail's (kept as they were) any number.
    qsizetype first = size;
    qsizetype kept = 0;
    for (; first > from && kept < keep; ++kept) {
        --first;
        while (first > from && (uchar(start[first]) & 0xC0) == 0x80)
            --first;
    }
    if (kept < keep) { // some of the tail's own characters stay too
        const qsizetype fromTail = std::min(tail.size(), keep - kept);
        tail.remove(0, tail.size() - fromTail);
        // A pair of surrogates is kept whole.
        if (!tail.isEmpty() && tail.front().isLowSurrogate())
            tail.remove(0, 1);
    } else {
        tail.resize(0);
    }
    decode(start + first, size - first, tail);
    return Lacks::yes;
}
