#include "MeetingListFilter.h"

#include "MeetingWordIndex.h"
#include "text/TextUtils.h"

#include <QCoreApplication>
#include <QStringMatcher>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <array>
#include <limits>
#include <optional>
#include <type_traits>

namespace {
MeetingFilterText build(const Meeting& meeting)
{
    MeetingFilterText out;
    out.folded = MeetingListFilter::fold(meeting.searchableText());
    // A needle without white space lies inside one run, so the distinct runs answer it
    // as well as the whole text does, from far less text.
    out.pieces = TextUtils::distinctWords(out.folded);
    return out;
}

MeetingWordIndex::Text words(const MeetingTextSource& source)
{
    const std::vector<QString> texts = source.texts(true);
    return MeetingWordIndex::foldedWords(MeetingWordIndex::runsApart(texts, source.piecesBefore()),
                                         [](QStringView run) { return MeetingListFilter::fold(run.toString()); });
}

MeetingWordIndex& filterIndex()
{
    static MeetingWordIndex index([](const Meeting& m) { return words(MeetingTextSource::of(m)); });
    return index;
}

// The meeting's searchable text is its texts before the transcript, the
// transcript, and its texts after it, joined by line breaks.
using MeetingFields::textAfter;
using MeetingFields::textBefore;

// How much folded text after a match is kept with it, for the longer needles that
// follow, and how many matches in a row are kept.
constexpr qsizetype followingKept = 32;
constexpr size_t matchesKept = 4;

void foldAppend(QStringView text, QString& out);
void foldAppendUtf8(QByteArrayView bytes, QString& out);
enum class Lacks { yes, no, unknown };
Lacks foldedLacks(QByteArrayView needle, QString& tail, QByteArrayView bytes, qsizetype keep, qsizetype& units);

// Which pieces of a transcript (as CompactText::readPieces numbers them) a match
// may start in, and each piece's folded length; and whether one may start in the
// texts before the transcript, and after it.
struct PiecePlan {
    const std::function<bool(size_t)>& mayStart; // asked in order, each piece at most a few times
    const std::vector<quint32>& lengths;
    bool before = true;
    bool after = true;
};

// The first match at or after `from` of the folded needle in a text read folded
// piece by piece, with the next ones in the text at hand, as positions from where
// reading began: the end of each piece is kept until the next, so a match across
// the cut is found.
class Scan {
public:
    // One at a time on a thread: its window is the thread's own, kept from meeting
    // to meeting with its room (see foldedLacks()).
    Scan(const QString& needle, const QStringMatcher& matcher, qsizetype from)
        : m_needle(needle)
        , m_needleUtf8(utf8Of(needle))
        , m_matcher(matcher)
        , m_from(from)
        , m_window(threadWindow())
    {
        m_window.resize(0);
    }
    bool feed(QStringView folded)
    {
        m_window.append(folded);
        return look();
    }
    // A text whose pieces each end in white space, folded piece by piece (they
    // fold as the whole does), stopping at the first match.
    bool feedFolding(const CompactText& text)
    {
        return text.readPieces([&](QByteArrayView utf8) { return feedInSteps(utf8, foldAppendUtf8, isSpaceByte); },
                               [&](QStringView piece) { return feedInSteps(piece, foldAppend, isSpaceChar); });
    }
    // The same, reading only the pieces a match may start in (and as much of the
    // piece after each as a match starting there can reach into); the others are
    // passed over by their folded lengths, so positions stay those of the whole.
    bool feedFolding(const CompactText& text, const PiecePlan& plan)
    {
        thread_local std::vector<qsizetype> starts; // one Scan at a time on a thread
        starts.assign(1, fed());
        for (quint32 length : plan.lengths)
            starts.push_back(starts.back() + length);
        // Whether what was read last may hold the start of a match that goes on.
        bool open = fed() > 0;
        enum Take { none, head, whole };
        const auto take = [&](qsizetype k) {
            if (size_t(k) < plan.lengths.size() && starts[size_t(k) + 1] > m_from && plan.mayStart(size_t(k)))
                return whole;
            return open && mayGoOn() ? head : none;
        };
        const auto read = [&](qsizetype k, const auto& bytes, const auto& fold, const auto& isSpace) {
            if (size_t(k) >= plan.lengths.size())
                return false; // not this text's pieces: cannot be, as the plan was made from it
            const Take t = take(k);
            if (t == none)
                return false;
            if (fed() != starts[size_t(k)]) {
                m_window.resize(0);
                m_start = starts[size_t(k)];
            }
            open = t == whole;
            if (t == whole)
                return feedInSteps(bytes, fold, isSpace);
            // As much of the piece's start as a match from before it can reach, cut
            // after white space (pieces fold as the whole does when cut there).
            const qsizetype wanted = fed() + m_needle.size();
            qsizetype cut = 0;
            while (cut < bytes.size() && fed() < wanted) {
                qsizetype next = std::min<qsizetype>(bytes.size(), cut + 4 * m_needle.size());
                while (next < bytes.size() && !isSpace(bytes[next - 1]))
                    ++next;
                fold(bytes.sliced(cut, next - cut), m_window);
                cut = next;
            }
            return look();
        };
        const bool found = text.readPieces(
            [&](qsizetype k, QByteArrayView utf8) { return read(k, utf8, foldAppendUtf8, isSpaceByte); },
            [&](qsizetype k, QStringView piece) { return read(k, piece, foldAppend, isSpaceChar); },
            [&](qsizetype k) { return take(k) != none; });
        if (!found && fed() != starts.back()) {
            m_window.resize(0);
            m_start = starts.back();
        }
        return found;
    }
    qsizetype fed() const { return m_start + m_window.size(); }
    // Whether what the window holds (at most the needle's length less one, after a
    // look) ends in the start of the needle: else no match reaches past it, and the
    // next piece need not be unpacked for one.
    bool mayGoOn() const
    {
        for (qsizetype s = std::min(m_window.size(), m_needle.size() - 1); s > 0; --s)
            if (QStringView(m_window).last(s) == QStringView(m_needle).first(s))
                return true;
        return false;
    }
    // The matches, each as its position and the folded text from there.
    const std::vector<std::pair<qsizetype, QString>>& found() const { return m_found; }

private:
    static QString& threadWindow()
    {
        thread_local QString window;
        return window;
    }
    // The needle in UTF-8 (empty when it cannot be written so), made once for all
    // the meetings a thread reads for it.
    static QByteArray utf8Of(const QString& needle)
    {
        thread_local QString last;
        thread_local QByteArray utf8;
        if (last != needle || last.isNull()) {
            last = needle;
            utf8 = needle.isValidUtf16() ? needle.toUtf8() : QByteArray();
        }
        return utf8;
    }
    static bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isSpaceChar(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

    // A piece folded and looked at a step of about a kilobyte at a time, each cut
    // after white space: a match near its start spares folding the rest.
    template <typename Text, typename Fold, typename IsSpace>
    bool feedInSteps(const Text& text, const Fold& fold, const IsSpace& isSpace)
    {
        constexpr qsizetype step = 1024;
        for (qsizetype cut = 0; cut < text.size();) {
            qsizetype next = std::min<qsizetype>(text.size(), cut + step);
            while (next < text.size() && !isSpace(text[next - 1]))
                ++next;
            if constexpr (std::is_same_v<Text, QByteArrayView>) {
                // Most steps hold no match: found so without folding them as text.
                const qsizetype held = m_window.size();
                qsizetype units = 0;
                const Lacks lacks = m_needleUtf8.isEmpty()
                    ? Lacks::unknown
                    : foldedLacks(m_needleUtf8, m_window, text.sliced(cut, next - cut), m_needle.size() - 1, units);
                if (lacks == Lacks::yes) {
                    m_start += held + units - m_window.size();
                    cut = next;
                    continue;
                }
                if (lacks == Lacks::no) { // the window holds the step folded already
                    cut = next;
                    if (look())
                        return true;
                    continue;
                }
            }
            fold(text.sliced(cut, next - cut), m_window);
            cut = next;
            if (look())
                return true;
        }
        return false;
    }

    bool look()
    {
        qsizetype at = m_matcher.indexIn(m_window, std::max<qsizetype>(0, m_from - m_start));
        if (at >= 0) {
            m_found.reserve(matchesKept);
            for (; at >= 0 && m_found.size() < matchesKept; at = m_matcher.indexIn(m_window, at + 1))
                m_found.emplace_back(m_start + at, m_window.mid(at, m_needle.size() + followingKept));
            return true;
        }
        const qsizetype keep = std::min(m_window.size(), m_needle.size() - 1);
        m_start += m_window.size() - keep;
        m_window.remove(0, m_window.size() - keep);
        return false;
    }

    const QString& m_needle;
    const QByteArray m_needleUtf8; // empty when it cannot be written so
    const QStringMatcher& m_matcher;
    const qsizetype m_from;
    qsizetype m_start = 0; // where m_window begins
    QString& m_window;
    std::vector<std::pair<qsizetype, QString>> m_found;
};

// Where a needle's pieces may lie in one meeting (the k-th asked), as the index tells.
struct Places {
    const MeetingWordIndex::Lookup& found;
    size_t k;
};

MeetingListFilter::PhraseStart startAt(quint8 part, const QString& text, qsizetype at, const QString& needle, bool first)
{
    return {{{part, at, text.mid(at, needle.size() + followingKept)}}, first};
}

// Whether one of the matches kept of a shorter needle, in a row from the first,
// is known to go on as this needle: phraseIn() then takes it without reading.
bool goesOn(const MeetingListFilter::PhraseStart* from, const QString& needle)
{
    if (!from)
        return false;
    for (const MeetingListFilter::PhraseMatch& match : from->matches) {
        if (match.following.size() < needle.size())
            return false;
        if (match.following.startsWith(needle))
            return true;
    }
    return false;
}

// Where the folded needle (with white space in it) first occurs in the meeting's
// folded searchable text, at or after what `from` (the start of a needle it goes
// on from) allows. A match covers whole words for its middle pieces, the end of
// one for its first and the start of one for its last, so the index tells which
// of the texts before, in and after the transcript it can touch; the transcript
// is read only when a match can reach into it.
std::optional<MeetingListFilter::PhraseStart> phraseIn(const Meeting& m, const QString& needle,
                                                       const QStringMatcher& matcher, const Places& at,
                                                       const MeetingListFilter::PhraseStart* from,
                                                       const PiecePlan* plan)
{
    // Where the shorter needle was found, if this one goes on there as well; else a
    // match lies after them (or at the first where too little of what follows is known).
    quint8 lowPart = 0;
    qsizetype low = 0;
    if (from) {
        MeetingListFilter::PhraseStart on{{}, from->first};
        for (const MeetingListFilter::PhraseMatch& match : from->matches) {
            const bool known = match.following.size() >= needle.size();
            if (known && match.following.startsWith(needle)) {
                on.matches.push_back(match);
            } else if (on.matches.empty() && from->first) {
                lowPart = match.part;
                low = match.offset + (known ? 1 : 0);
            }
            if (!known)
                break; // the ones kept so far are still the matches in a row
        }
        if (!on.matches.empty())
            return on;
    }
    const size_t n = at.found.before.size();
    const auto all = [&](const std::vector<std::vector<bool>>& in, size_t first, size_t last) {
        for (size_t p = first; p < last; ++p)
            if (!in[p][at.k])
                return false;
        return true;
    };
    const bool allBefore = all(at.found.before, 0, n);
    const bool allAfter = all(at.found.after, 0, n);
    // A match reaching into the transcript covers pieces i..j there, those before i
    // at the end of the texts before it and those after j at the start of the texts after it.
    bool transcript = false;
    for (size_t i = 0; i < n && !transcript && all(at.found.before, 0, i); ++i)
        for (size_t j = i; j < n && at.found.inTranscript[j][at.k] && !transcript; ++j)
            transcript = all(at.found.after, j + 1, n);
    transcript = transcript && !m.transcript.isEmpty();
    // Across a whole transcript (empty, or white space no longer than the needle):
    // the end of the texts before it and the start of those after.
    bool across = false;
    if (m.transcript.size() + 2 <= needle.size())
        for (size_t i = 1; i < n && !across && all(at.found.before, 0, i); ++i)
            across = all(at.found.after, i, n);
    if (!allBefore && !allAfter && !transcript && !across)
        return std::nullopt;
    // Where the word pairs tell that no match starts, none is looked for.
    const bool searchBefore = allBefore && (!plan || plan->before);
    const bool searchAfter = allAfter && (!plan || plan->after);
    // A match starting before the transcript: wholly in the texts before it comes
    // first, then one reaching past their end.
    const bool sequential = lowPart < 2 && (transcript || (across && lowPart == 0));
    // Where the word pairs tell that no match starts in the texts before the
    // transcript, reading starts at the transcript.
    const bool readBefore = lowPart == 0 && (!plan || plan->before);
    QString before;
    if (lowPart == 0 && (searchBefore || (sequential && readBefore))) {
        before = MeetingListFilter::fold(textBefore(m));
        if (searchBefore) {
            const qsizetype i = matcher.indexIn(before, low);
            if (i >= 0)
                return startAt(0, before, i, needle, true);
        }
    }
    QString after;
    if (searchAfter) {
        after = MeetingListFilter::fold(textAfter(m));
        const qsizetype i = matcher.indexIn(after, lowPart == 2 ? low : 0);
        // Wholly in the texts after the transcript: the first match, unless one that
        // reaches into the transcript may lie before it (then it is a match, not the first).
        if (i >= 0)
            return startAt(2, after, i, needle, !sequential);
    }
    if (!sequential)
        return std::nullopt;
    Scan scan(needle, matcher, lowPart == 0 && !readBefore ? 0 : low);
    qsizetype transcriptStart = std::numeric_limits<qsizetype>::max();
    qsizetype afterStart = transcriptStart;
    const auto found = [&] {
        MeetingListFilter::PhraseStart out{{}, true};
        for (const auto& [at, following] : scan.found()) {
            const quint8 part = at >= afterStart ? 2 : at >= transcriptStart ? 1 : 0;
            out.matches.push_back({part, at - (part == 2 ? afterStart : part == 1 ? transcriptStart : 0), following});
        }
        return out;
    };
    // Positions count from the start of the part reading begins with.
    if (readBefore && (scan.feed(before) || scan.feed(u"\n")))
        return found();
    transcriptStart = scan.fed();
    if ((plan ? scan.feedFolding(m.transcript, *plan) : scan.feedFolding(m.transcript)) || scan.feed(u"\n"))
        return found();
    afterStart = scan.fed();
    // Folded only now: most matches lie in the transcript.
    if (after.isNull())
        after = MeetingListFilter::fold(textAfter(m));
    if (scan.feed(after))
        return found();
    return std::nullopt;
}

// Calls f(white space before, run) for each run of the text between white space.
template <typename F>
void forEachRun(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype space = i;
        while (i < n && text[i].isSpace())
            ++i;
        const qsizetype word = i;
        while (i < n && !text[i].isSpace())
            ++i;
        if (i == word)
            break;
        f(text.sliced(space, word - space), text.sliced(word, i - word));
    }
}

QStringList runs(const QString& text)
{
    QStringList out;
    forEachRun(text, [&](QStringView, QStringView run) { out.append(run.toString()); });
    return out;
}
} // namespace

namespace {
QString foldWhole(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded().normalized(QString::NormalizationForm_C);
}

// Each character below U+0250 folded once into a table (0 where it does not fold
// to one character). A white-space-separated run of such characters folds
// character by character: none of them combines with its neighbours. Any other
// run is folded whole; composition and case folding never reach across white space.
struct FoldTable {
    static constexpr char16_t size = 0x250;
    enum Kind : quint8 { complex, simple, simpleSpace };
    std::array<char16_t, size> to{};
    std::array<Kind, size> kind{};
    // Whether every ASCII character folds as it lowers, those after the space alone.
    bool asciiLowers = true;

    FoldTable()
    {
        for (char16_t c = 0; c < size; ++c) {
            const QString folded = foldWhole(QString(QChar(c)));
            to[c] = folded.size() == 1 ? folded.at(0).unicode() : 0;
            kind[c] = to[c] == 0 ? complex : QChar::isSpace(c) ? simpleSpace : simple;
            if (c < 0x80)
                asciiLowers = asciiLowers && to[c] == (c >= u'A' && c <= u'Z' ? c + 0x20 : c)
                           && (c <= u' ' || kind[c] == simple);
        }
    }
};
} // namespace

namespace {
constexpr quint64 ones = 0x0101010101010101ull;

// Eight ASCII bytes (none from 0x80 up) with their capitals lowered.
quint64 asciiLowered(quint64 word)
{
    const quint64 upper = ((word + (0x80 - 'A') * ones) & ~(word + (0x80 - 'Z' - 1) * ones)) & (0x80 * ones);
    return word | (upper >> 2);
}

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

void foldAppend(QStringView text, QString& out)
{
    const FoldTable& table = foldTable();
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
void foldAppendUtf8(QByteArrayView bytes, QString& out)
{
    const FoldTable& table = foldTable();
    const auto* from = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype written = out.size();
    out.resize(written + n); // never more characters than bytes, but for runs folded as text
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        bool simple = true;
        while (end < n) {
            // Eight printable ASCII characters at a time: none ends the run, each folds alone.
            if (table.asciiLowers && end + 8 <= n) {
                quint64 word;
                std::memcpy(&word, from + end, 8);
                if (!((word | (word - '!' * ones)) & (0x80 * ones))) {
                    end += 8;
                    continue;
                }
            }
            const uchar c = from[end];
            if (c < 0x80) {
                const FoldTable::Kind kind = table.kind[c];
                if (kind == FoldTable::simpleSpace)
                    break;
                simple = simple && kind == FoldTable::simple;
            } else if (c >= 0xC2 && c < 0xE0 && end + 1 < n && (from[end + 1] & 0xC0) == 0x80) { // U+0080 to U+07FF
                const char16_t wide = char16_t(((c & 0x1F) << 6) | (from[end + 1] & 0x3F));
                simple = simple && wide < FoldTable::size && table.kind[wide] == FoldTable::simple;
                ++end;
            } else {
                simple = false;
            }
            ++end;
        }
        if (end < n)
            ++end; // the white space closing the run goes with it
        if (simple) {
            char16_t* to = reinterpret_cast<char16_t*>(out.data()) + written;
            for (qsizetype k = i; k < end; ++k) {
                while (table.asciiLowers && k + 8 <= end) {
                    quint64 word;
                    std::memcpy(&word, from + k, 8);
                    if (word & (0x80 * ones))
                        break;
                    word = asciiLowered(word);
                    for (int b = 0; b < 8; ++b)
                        to[b] = char16_t((word >> (8 * b)) & 0xFF);
                    to += 8;
                    k += 8;
                }
                if (k == end)
                    break;
                const uchar c = from[k];
                *to++ = table.to[c < 0x80 ? c : (((c & 0x1F) << 6) | (from[++k] & 0x3F))];
            }
            written = to - reinterpret_cast<const char16_t*>(out.constData());
        } else {
            out.resize(written);
            foldAppend(QString::fromUtf8(bytes.data() + i, std::min(end, n) - i), out);
            written = out.size();
            out.resize(written + (n - end));
        }
        i = end;
    }
    out.resize(written);
}
} // namespace

namespace {
// Whether the folded needle (as UTF-8) cannot occur in `tail` (folded text)
// followed by the folding of the UTF-8 `bytes`, found without folding them as
// text: only where every character of `bytes` folds alone (as in foldAppendUtf8)
// into one character of as many UTF-8 bytes, which the usual text does; else
// unknown. When it cannot (yes), `tail` becomes the last `keep` characters of the
// two and `units` the folded length of `bytes`; when it can (no), `tail` is
// followed by the folding of `bytes`, as foldAppendUtf8() would have made it.
Lacks foldedLacks(QByteArrayView needle, QString& tail, QByteArrayView bytes, qsizetype keep, qsizetype& units)
{
    const FoldTable& table = foldTable();
    // Each thread's buffer, and `tail` too, keep their room from call to call: the
    // filter's threads call this for every kilobyte they read, and allocating each
    // time would have them wait on one another in the allocator.
    thread_local QByteArray folded;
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
} // namespace

namespace {
// Which pairs of neighbouring words, with the white space between them, a
// meeting's folded searchable text holds, as Bloom filters, one for each block of
// the text: the texts before the transcript, each piece the transcript is read in
// (CompactText::readPieces), the texts after it. The words of a phrase are often
// each in nearly every meeting, their pairs far less often: a meeting where they
// cannot follow one another as typed is turned down without reading its
// transcript, and in one where they can, only the pieces where a match may start
// are unpacked and read. It can only say "maybe" or "no".
//
// A pair is noted three ways, so that a needle whose first run ends a word and
// whose last run starts one is asked about in a probe or a few: the first word
// with the first character of the next, and the first word's last two
// characters with the next one's first character and with its first two. The
// short forms have few distinct values in a meeting: the filters stay sparse
// enough within their bytes to turn most blocks down. A pair is noted in
// the block its first word is in and in each block that ends less than `reach`
// characters before that word: a match of a needle no longer than `reach` that
// starts in a block has all its pairs noted there.
class WordPairs {
public:
    enum Kind : quint64 { wordChar = 1, twoChar = 2, twoTwo = 3 };
    static constexpr qsizetype reach = 64;

    static quint64 key(Kind kind, QStringView left, QStringView space, QStringView right)
    {
        quint64 h = hash(left, kind);
        h = hash(space, h);
        return mix(hash(right, h));
    }

    // A meeting's folded searchable text, and where each block of it ends.
    WordPairs(QStringView text, const std::vector<qsizetype>& ends)
    {
        // Each key with its block, in one list each thread keeps for the next meeting.
        thread_local std::vector<std::pair<quint32, quint64>> noted;
        noted.clear();
        std::vector<size_t> counts(ends.size(), 0);
        QStringView last;
        size_t block = 0; // the block `last` is in: words come in order
        forEachRun(text, [&](QStringView between, QStringView current) {
            if (!last.isEmpty()) {
                const qsizetype at = last.data() - text.data();
                const QStringView lastTwo = last.last(std::min<qsizetype>(2, last.size()));
                const quint64 made[] = {
                    key(wordChar, last, between, current.first(1)),
                    key(twoChar, lastTwo, between, current.first(1)),
                    key(twoTwo, lastTwo, between, current.first(std::min<qsizetype>(2, current.size())))};
                while (block + 1 < ends.size() && ends[block] <= at)
                    ++block;
                for (size_t b = block + 1; b-- > 0 && (b == block || ends[b] + reach > at);) {
                    for (quint64 k : made)
                        noted.emplace_back(quint32(b), k);
                    counts[b] += std::size(made);
                }
            }
            last = current;
        });
        // About 4 bits a key noted (with about one key in two seen before in the
        // same block, some 8 a distinct key), at most 12 KB a meeting: kept in the
        // library's cache and read where they lie there, so their size costs the
        // process's own memory nothing, and at that density few blocks say "maybe"
        // wrongly. Sorting the keys out costs more.
        size_t total = 0;
        std::vector<size_t> words(counts.size());
        for (size_t b = 0; b < counts.size(); ++b)
            total += words[b] = (counts[b] * bitsPerKey + 63) / 64;
        m_starts.reserve(counts.size() + 1);
        m_starts.push_back(0);
        for (size_t b = 0; b < counts.size(); ++b) {
            if (total > maxWords && words[b] > 0)
                words[b] = std::max<size_t>(1, words[b] * maxWords / total);
            m_starts.push_back(m_starts.back() + quint32(words[b]));
        }
        m_own.assign(size_t(m_starts.back()) * 8, 0);
        for (const auto& [b, k] : noted)
            for (int p = 0; p < probes; ++p) {
                const quint64 bit = at(b, k, p);
                m_own[bit / 8] |= uchar(1u << (bit % 8));
            }
        if (noted.capacity() > (size_t(1) << 20))
            noted = {}; // not kept for the next meeting after a very long one
    }

    // The filters as bytes (formVersion): each block's start, then the bits.
    static constexpr quint8 formVersion = 1;
    void appendForm(QByteArray& out) const
    {
        for (quint32 start : m_starts)
            out.append(reinterpret_cast<const char*>(&start), sizeof start);
        out.append(reinterpret_cast<const char*>(bits()), qsizetype(m_starts.back()) * 8);
    }
    // The filters of `blocks` blocks from such bytes, the bits read where they lie
    // while `keeper` lives; none unless the bytes have exactly that shape.
    static std::optional<WordPairs> fromForm(QByteArrayView bytes, size_t blocks, std::shared_ptr<const void> keeper)
    {
        const size_t startsSize = (blocks + 1) * sizeof(quint32);
        if (blocks == 0 || size_t(bytes.size()) < startsSize)
            return std::nullopt;
        WordPairs out;
        out.m_starts.resize(blocks + 1);
        std::memcpy(out.m_starts.data(), bytes.constData(), startsSize);
        if (out.m_starts.front() != 0 || !std::is_sorted(out.m_starts.begin(), out.m_starts.end())
            || quint64(out.m_starts.back()) * 8 != quint64(bytes.size()) - startsSize)
            return std::nullopt;
        out.m_kept = reinterpret_cast<const uchar*>(bytes.constData()) + startsSize;
        out.m_keeper = std::move(keeper);
        return out;
    }

    size_t blockCount() const { return m_starts.size() - 1; }

    // Whether the block may hold, for each white space of the needle, one of its keys.
    bool mayFollow(size_t block, const std::vector<std::vector<quint64>>& needed) const
    {
        if (m_starts[block] == m_starts[block + 1])
            return false;
        for (const std::vector<quint64>& keys : needed)
            if (std::none_of(keys.begin(), keys.end(), [&](quint64 k) { return mayHold(block, k); }))
                return false;
        return true;
    }
    // The same, each key looked for in any block (for a needle longer than `reach`).
    bool mayFollowAnywhere(const std::vector<std::vector<quint64>>& needed) const
    {
        for (const std::vector<quint64>& keys : needed)
            if (std::none_of(keys.begin(), keys.end(), [&](quint64 k) {
                    for (size_t b = 0; b < blockCount(); ++b)
                        if (m_starts[b] != m_starts[b + 1] && mayHold(b, k))
                            return true;
                    return false;
                }))
                return false;
        return true;
    }

    // What it holds in memory (not the bits it reads where they lie).
    size_t bytes() const { return sizeof(*this) + m_own.capacity() + m_starts.capacity() * sizeof(quint32); }

private:
    WordPairs() = default;
    const uchar* bits() const { return m_kept ? m_kept : m_own.data(); }

    static constexpr size_t bitsPerKey = 4;
    static constexpr size_t maxWords = 12 * 1024 / 8;
    static constexpr int probes = 3;

    static quint64 hash(QStringView text, quint64 h)
    {
        h ^= quint64(text.size()) * 0x9e3779b97f4a7c15ull;
        for (QChar c : text)
            h = (h ^ c.unicode()) * 0x100000001b3ull;
        return h;
    }
    static quint64 mix(quint64 x)
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
    bool mayHold(size_t block, quint64 k) const
    {
        const uchar* filter = bits();
        for (int p = 0; p < probes; ++p) {
            const quint64 bit = at(block, k, p);
            if (!(filter[bit / 8] & (1u << (bit % 8))))
                return false;
        }
        return true;
    }
    quint64 at(size_t block, quint64 k, int p) const
    {
        const quint32 h = quint32(k) + quint32(p) * (quint32(k >> 32) | 1u);
        return quint64(m_starts[block]) * 64 + ((quint64(h) * ((m_starts[block + 1] - m_starts[block]) * 64)) >> 32);
    }

    // Every block's filter, one after another: made here, or read where a kept form lies.
    std::vector<uchar> m_own;
    const uchar* m_kept = nullptr;
    std::shared_ptr<const void> m_keeper;
    std::vector<quint32> m_starts; // where each block's filter begins (in 64-bit words), then where the last ends
};

// What a meeting's word pairs tell about its transcript: the folded length of each
// piece it is read in, and the pairs. The pieces are those of the transcript they
// were read from: an equal text kept otherwise is read in other pieces.
struct MeetingPairs {
    CompactText transcript;
    std::vector<quint32> pieceLengths; // absent pieces (none given) count 0
    WordPairs pairs;

    size_t bytes() const { return pairs.bytes() + sizeof(pieceLengths) + pieceLengths.capacity() * sizeof(quint32); }
};

// The meeting's folded searchable text, as the phrase search reads it, in word pairs.
std::shared_ptr<const MeetingPairs> wordPairs(const Meeting& m)
{
    QString folded = MeetingListFilter::fold(textBefore(m));
    folded.append(QLatin1Char('\n'));
    const qsizetype transcriptStart = folded.size();
    std::vector<quint32> lengths;
    const auto noted = [&](qsizetype k, qsizetype from) {
        if (size_t(k) >= lengths.size())
            lengths.resize(size_t(k) + 1, 0);
        lengths[size_t(k)] = quint32(folded.size() - from);
        return false;
    };
    m.transcript.readPieces(
        [&](qsizetype k, QByteArrayView utf8) {
            const qsizetype from = folded.size();
            foldAppendUtf8(utf8, folded);
            return noted(k, from);
        },
        [&](qsizetype k, QStringView piece) {
            const qsizetype from = folded.size();
            foldAppend(piece, folded);
            return noted(k, from);
        },
        [](qsizetype) { return true; });
    std::vector<qsizetype> ends{transcriptStart};
    for (quint32 length : lengths)
        ends.push_back(ends.back() + length);
    folded.append(QLatin1Char('\n'));
    folded.append(MeetingListFilter::fold(textAfter(m)));
    ends.push_back(folded.size());
    return std::make_shared<const MeetingPairs>(MeetingPairs{m.transcript, std::move(lengths), WordPairs(folded, ends)});
}

// A meeting's pairs as bytes: the form's version, the number of transcript
// pieces, their folded lengths, then the filters (WordPairs::appendForm).
QByteArray formOf(const MeetingPairs& pairs)
{
    QByteArray out;
    out.append(char(WordPairs::formVersion));
    const auto count = quint32(pairs.pieceLengths.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    out.append(reinterpret_cast<const char*>(pairs.pieceLengths.data()), qsizetype(count * sizeof(quint32)));
    pairs.pairs.appendForm(out);
    return out;
}

std::shared_ptr<const MeetingPairs> fromForm(const CompactText& transcript, QByteArrayView bytes,
                                             std::shared_ptr<const void> keeper)
{
    quint32 count = 0;
    if (bytes.size() < 5 || quint8(bytes.front()) != WordPairs::formVersion)
        return nullptr;
    std::memcpy(&count, bytes.constData() + 1, sizeof count);
    bytes = bytes.sliced(5);
    if (quint64(count) * sizeof(quint32) > quint64(bytes.size()))
        return nullptr;
    std::vector<quint32> lengths(count);
    if (count) // an empty vector's data() may be null, which memcpy must never get
        std::memcpy(lengths.data(), bytes.constData(), count * sizeof(quint32));
    std::optional<WordPairs> pairs = WordPairs::fromForm(bytes.sliced(count * sizeof(quint32)), size_t(count) + 2,
                                                         std::move(keeper));
    if (!pairs)
        return nullptr;
    return std::make_shared<const MeetingPairs>(MeetingPairs{transcript, std::move(lengths), std::move(*pairs)});
}

// The filter index's entries' word pairs, for one numbering of them.
struct PairStore {
    QMutex mutex;
    quint64 generation = 0;
    std::vector<std::shared_ptr<const MeetingPairs>> byEntry;

    // Under the lock: whether entries of this numbering can be kept and asked
    // about (a newer one drops what was kept).
    bool sameNumbering(quint64 entriesGeneration)
    {
        if (entriesGeneration > generation) {
            generation = entriesGeneration;
            byEntry.clear();
        }
        return entriesGeneration == generation;
    }
};

PairStore& pairStore()
{
    static PairStore store;
    return store;
}

// The pairs of these meetings' entries (null where not noted).
std::vector<std::shared_ptr<const MeetingPairs>> pairsOf(const MeetingWordIndex::Entries& entries)
{
    std::vector<std::shared_ptr<const MeetingPairs>> out(entries.ids.size());
    PairStore& store = pairStore();
    QMutexLocker lock(&store.mutex);
    if (!store.sameNumbering(entries.generation))
        return out;
    for (size_t i = 0; i < out.size(); ++i) {
        const qint32 id = entries.ids[i];
        if (id >= 0 && size_t(id) < store.byEntry.size())
            out[i] = store.byEntry[size_t(id)];
    }
    return out;
}

// What a meeting's pairs must say "maybe" to for the needle: for each white space
// between its runs, the keys (one of each list) that the words around it can give.
// A run's word is known whole between others; the first run ends a word, whose
// few candidates the index lists, and the last starts one.
std::vector<std::vector<quint64>> neededPairs(const QString& needle)
{
    constexpr size_t most = 16;
    struct Run {
        QString text;
        QString spaceBefore;
    };
    std::vector<Run> runs;
    forEachRun(needle, [&](QStringView space, QStringView run) { runs.push_back({run.toString(), space.toString()}); });
    std::vector<std::vector<quint64>> out;
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        const QString& left = runs[k].text;
        const QString& right = runs[k + 1].text;
        const QString& space = runs[k + 1].spaceBefore;
        const bool leftWhole = k > 0;
        const bool rightWhole = k + 2 < runs.size();
        const std::optional<QStringList> lefts =
            leftWhole ? QStringList{left}
                      : filterIndex().vocabularyWords({left, MeetingWordIndex::Role::suffix}, most);
        // The next word's first two characters, when the run tells them.
        const bool twoKnown = rightWhole || right.size() >= 2;
        const QStringView two = QStringView(right).first(std::min<qsizetype>(2, right.size()));
        const QStringView one = QStringView(right).first(1);
        if (lefts) {
            std::vector<quint64> first;
            for (const QString& l : *lefts)
                first.push_back(WordPairs::key(WordPairs::wordChar, l, space, one));
            out.push_back(std::move(first));
        }
        // The last two characters of a word are known when the run has two of them
        // or is the whole word.
        if (leftWhole || left.size() >= 2) {
            const QStringView lastTwo = QStringView(left).last(std::min<qsizetype>(2, left.size()));
            out.push_back({WordPairs::key(WordPairs::twoChar, lastTwo, space, one)});
            if (twoKnown)
                out.push_back({WordPairs::key(WordPairs::twoTwo, lastTwo, space, two)});
        }
    }
    return out;
}

// The filter index's entries of the meetings last asked about for an owner that
// holds them unchanged (a list's copy of them): each keystroke of a search asks
// about the same meetings, and finding them again would read every one of them.
// An entry found stays theirs until the index renumbers its entries.
struct EntriesMemo {
    QMutex mutex;
    std::weak_ptr<const void> owner;
    const std::vector<Meeting>* meetings = nullptr;
    std::vector<qint32> ids; // per meeting; `unknown` where not asked about yet
    quint64 generation = 0;
    bool any = false; // whether some id is known
    static constexpr qint32 unknown = -2;

    // Under the lock: kept for these meetings of this owner, else made afresh for them.
    void holdFor(const std::vector<Meeting>& asked, const std::shared_ptr<const void>& by)
    {
        if (owner.lock() == by && meetings == &asked && ids.size() == asked.size())
            return;
        owner = by;
        meetings = &asked;
        ids.assign(asked.size(), unknown);
        any = false;
    }
};

EntriesMemo& entriesMemo()
{
    static EntriesMemo memo;
    return memo;
}

// The entries of `asked` (meetings[place[k]] for each k), kept for `owner` when given.
MeetingWordIndex::Entries entriesOf(const std::vector<Meeting>& meetings, const std::vector<const Meeting*>& asked,
                                    const std::vector<size_t>& place, const std::shared_ptr<const void>& owner)
{
    if (!owner)
        return filterIndex().entries(asked, false);
    EntriesMemo& memo = entriesMemo();
    MeetingWordIndex::Entries out;
    std::vector<size_t> unknown;
    {
        QMutexLocker lock(&memo.mutex);
        memo.holdFor(meetings, owner);
        out.ids.resize(asked.size());
        out.generation = memo.generation;
        for (size_t k = 0; k < asked.size(); ++k)
            if ((out.ids[k] = memo.ids[place[k]]) == EntriesMemo::unknown)
                unknown.push_back(k);
    }
    if (unknown.empty())
        return out;
    std::vector<const Meeting*> more;
    more.reserve(unknown.size());
    for (size_t k : unknown)
        more.push_back(asked[k]);
    MeetingWordIndex::Entries found = filterIndex().entries(more, false);
    QMutexLocker lock(&memo.mutex);
    memo.holdFor(meetings, owner);
    if (memo.any && found.generation != memo.generation) {
        // Renumbered since the others were found: none of them holds.
        lock.unlock();
        out = filterIndex().entries(asked, false);
        lock.relock();
        memo.holdFor(meetings, owner);
        std::fill(memo.ids.begin(), memo.ids.end(), EntriesMemo::unknown);
        for (size_t k = 0; k < asked.size(); ++k)
            memo.ids[place[k]] = out.ids[k];
        memo.generation = out.generation;
        memo.any = true;
        return out;
    }
    for (size_t j = 0; j < unknown.size(); ++j)
        memo.ids[place[unknown[j]]] = out.ids[unknown[j]] = found.ids[j];
    memo.generation = out.generation = found.generation;
    memo.any = true;
    return out;
}
} // namespace

QString MeetingListFilter::fold(const QString& text)
{
    QString out;
    foldAppend(text, out);
    return out;
}

QString MeetingListFilter::needle(const QString& searchText)
{
    const QString trimmed = searchText.trimmed();
    return trimmed.isEmpty() ? QString() : fold(trimmed);
}

std::shared_ptr<const MeetingFilterText> MeetingListFilter::text(const Meeting& meeting)
{
    return std::make_shared<const MeetingFilterText>(build(meeting));
}

bool MeetingListFilter::matches(const MeetingFilterText& text, const QString& needle)
{
    if (needle.isEmpty())
        return true;
    for (QChar c : needle)
        if (c.isSpace())
            return text.folded.contains(needle);
    return text.pieces.contains(needle);
}

bool MeetingListFilter::matches(const Meeting& meeting, const QString& searchText)
{
    const QString n = needle(searchText);
    return n.isEmpty() || matching({meeting}, n).front();
}

std::vector<bool> MeetingListFilter::matching(const std::vector<Meeting>& meetings, const QString& needle,
                                              const std::vector<bool>* within, const PhraseStarts* from,
                                              PhraseStarts* foundAt, const EarlyMatches& early,
                                              const std::shared_ptr<const void>& owner)
{
    if (foundAt)
        foundAt->clear();
    if (needle.isEmpty())
        return std::vector<bool>(meetings.size(), true);
    std::vector<const Meeting*> asked;
    std::vector<size_t> place;
    for (size_t i = 0; i < meetings.size(); ++i) {
        if (!within || (i < within->size() && (*within)[i])) {
            asked.push_back(&meetings[i]);
            place.push_back(i);
        }
    }
    // Each white-space-free run of the needle lies inside one word of a matching
    // meeting: the first at the end of a word, the last at the start of one, those
    // between them whole words. The index finds the meetings that have all of them.
    const QStringList pieces = runs(needle);
    const bool phrase = !(pieces.size() == 1 && pieces.front().size() == needle.size());
    std::vector<MeetingWordIndex::Piece> asking;
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        using Role = MeetingWordIndex::Role;
        const Role role = !phrase ? Role::inside
                        : k == 0 ? Role::suffix
                        : k + 1 == pieces.size() ? Role::prefix
                                                 : Role::whole;
        asking.push_back({pieces[k], role});
    }
    // For a phrase, the entries are asked for first: the word pairs are kept by them.
    // So they are for meetings an owner holds unchanged: kept from one call to the next.
    std::optional<MeetingWordIndex::Entries> entries;
    std::optional<MeetingWordIndex::Lookup> byEntries;
    if (phrase || owner) {
        entries = entriesOf(meetings, asked, place, owner);
        byEntries = filterIndex().lookup(*entries, asking, false, phrase);
        if (!byEntries && owner) { // renumbered meanwhile: asked for again
            entries = entriesOf(meetings, asked, place, owner);
            byEntries = filterIndex().lookup(*entries, asking, false, phrase);
        }
    }
    const MeetingWordIndex::Lookup found =
        byEntries ? std::move(*byEntries) : filterIndex().lookup(asked, asking, false, phrase);
    std::vector<size_t> candidates;
    for (size_t k = 0; k < asked.size(); ++k) {
        bool all = true;
        for (const std::vector<bool>& has : found.has)
            all = all && has[k];
        if (all)
            candidates.push_back(k);
    }
    std::vector<bool> out(meetings.size(), false);
    if (!phrase) {
        for (size_t k : candidates)
            out[place[k]] = true;
        return out;
    }
    // With white space in it, the needle's runs must also follow one another as typed.
    const QStringMatcher matcher(needle);
    PhraseStarts starts(candidates.size());
    std::vector<std::shared_ptr<const MeetingPairs>> pairs;
    std::vector<std::vector<quint64>> needed;
    if (byEntries) { // else renumbered meanwhile: the entries no longer name the pairs
        needed = neededPairs(needle);
        if (!needed.empty())
            pairs = pairsOf(*entries);
    }
    const auto confirm = [&](size_t first, size_t last) {
        MeetingWordIndex::parallelFor(last - first, last - first > 8 ? QThread::idealThreadCount() : 1, [&](size_t i) {
            const size_t c = first + i;
            const size_t k = candidates[c];
            const PhraseStart* start =
                from && place[k] < from->size() && (*from)[place[k]] ? &*(*from)[place[k]] : nullptr;
            // Which pieces of the transcript a match may start in, when the pairs tell
            // (not asked where the shorter needle's match goes on as this one).
            struct {
                const WordPairs* noted = nullptr;
                size_t first = 0, blocks = 0;
                size_t asked = size_t(-1);
                bool answer = false;
            } lazy;
            std::function<bool(size_t)> mayStart;
            std::optional<PiecePlan> plan;
            if (!pairs.empty() && pairs[k] && !goesOn(start, needle)) {
                const WordPairs& noted = pairs[k]->pairs;
                if (needle.size() > WordPairs::reach || !pairs[k]->transcript.sharesBytesWith(asked[k]->transcript)) {
                    if (!noted.mayFollowAnywhere(needed)) {
                        starts[c] = std::nullopt;
                        return;
                    }
                } else {
                    // The blocks up to the first that may hold a match, and the last;
                    // the others only once reading reaches them (it stops at a match).
                    const size_t blocks = noted.blockCount();
                    size_t first = 0;
                    while (first < blocks && !noted.mayFollow(first, needed))
                        ++first;
                    if (first == blocks) {
                        starts[c] = std::nullopt;
                        return;
                    }
                    const bool last = first + 1 == blocks || noted.mayFollow(blocks - 1, needed);
                    // A piece is asked about before it is read and as it is: the last answer is kept.
                    lazy = {&noted, first, blocks};
                    mayStart = [&lazy, &needed](size_t piece) { // small enough to be held without allocating
                        const size_t b = piece + 1;
                        if (piece != lazy.asked) {
                            lazy.asked = piece;
                            lazy.answer = b == lazy.first
                                || (b > lazy.first && b + 1 < lazy.blocks && lazy.noted->mayFollow(b, needed));
                        }
                        return lazy.answer;
                    };
                    plan.emplace(PiecePlan{mayStart, pairs[k]->pieceLengths, first == 0, last});
                }
            }
            const Places at{found, k};
            starts[c] = phraseIn(*asked[k], needle, matcher, at, start, plan ? &*plan : nullptr);
        });
        bool more = false;
        for (size_t c = first; c < last; ++c)
            if (starts[c])
                more = out[place[candidates[c]]] = true;
        return more;
    };
    // The first meetings (the top of a list) are answered first, in rounds that
    // grow, so that they can be shown long before the rest is known.
    size_t done = 0;
    if (early)
        for (size_t round = 64; candidates.size() - done > round; round *= 8) {
            if (confirm(done, done + round))
                early(place[candidates[done + round]], out);
            done += round;
        }
    confirm(done, candidates.size());
    if (foundAt) {
        foundAt->assign(meetings.size(), std::nullopt);
        for (size_t c = 0; c < candidates.size(); ++c)
            if (starts[c])
                (*foundAt)[place[candidates[c]]] = std::move(starts[c]);
    }
    return out;
}

MeetingWordIndex& MeetingListFilter::wordIndex() { return filterIndex(); }

void MeetingListFilter::clearIndex()
{
    filterIndex().clear();
    const quint64 generation = filterIndex().entries({}, false).generation;
    PairStore& store = pairStore();
    QMutexLocker lock(&store.mutex);
    store.sameNumbering(generation);
    store.byEntry.clear(); // and what they keep alive (a cache's mapping)
}
size_t MeetingListFilter::indexBytes()
{
    size_t n = filterIndex().bytes();
    PairStore& store = pairStore();
    QMutexLocker lock(&store.mutex);
    n += store.byEntry.capacity() * sizeof(std::shared_ptr<const MeetingPairs>);
    for (const auto& pairs : store.byEntry)
        n += pairs ? pairs->bytes() : 0;
    return n;
}

void MeetingListFilter::indexWordPairs(const std::vector<Meeting>& meetings, int threads)
{
    // In blocks, so that a meeting's pairs are kept soon after they are made.
    constexpr size_t block = 256;
    for (size_t from = 0; from < meetings.size() && !QCoreApplication::closingDown(); from += block) {
        std::vector<const Meeting*> asked;
        for (size_t i = from; i < std::min(meetings.size(), from + block); ++i)
            asked.push_back(&meetings[i]);
        const MeetingWordIndex::Entries entries = filterIndex().entries(asked, false);
        const std::vector<std::shared_ptr<const MeetingPairs>> kept = pairsOf(entries);
        std::vector<size_t> missing;
        for (size_t i = 0; i < asked.size(); ++i)
            if (!kept[i] && entries.ids[i] >= 0)
                missing.push_back(i);
        std::vector<std::shared_ptr<const MeetingPairs>> made(missing.size());
        MeetingWordIndex::parallelFor(missing.size(), threads, [&](size_t k) { made[k] = wordPairs(*asked[missing[k]]); });
        PairStore& store = pairStore();
        QMutexLocker lock(&store.mutex);
        if (!store.sameNumbering(entries.generation))
            continue; // renumbered meanwhile: these entries are gone
        for (size_t k = 0; k < missing.size(); ++k) {
            const size_t id = size_t(entries.ids[missing[k]]);
            if (id >= store.byEntry.size())
                store.byEntry.resize(id + 1);
            store.byEntry[id] = std::move(made[k]);
        }
    }
}

QByteArray MeetingListFilter::wordPairsForm(const Meeting& meeting) { return formOf(*wordPairs(meeting)); }

void MeetingListFilter::keepWordPairs(const std::vector<const Meeting*>& meetings, const std::vector<KeptForm>& forms)
{
    const MeetingWordIndex::Entries entries = filterIndex().entries(meetings, false);
    std::vector<std::shared_ptr<const MeetingPairs>> made(meetings.size());
    for (size_t i = 0; i < meetings.size() && i < forms.size(); ++i)
        if (entries.ids[i] >= 0)
            made[i] = fromForm(meetings[i]->transcript, forms[i].bytes, forms[i].keeper);
    PairStore& store = pairStore();
    QMutexLocker lock(&store.mutex);
    if (!store.sameNumbering(entries.generation))
        return; // renumbered meanwhile: these entries are gone
    for (size_t i = 0; i < made.size(); ++i) {
        if (!made[i])
            continue;
        const size_t id = size_t(entries.ids[i]);
        if (id >= store.byEntry.size())
            store.byEntry.resize(id + 1);
        store.byEntry[id] = std::move(made[i]);
    }
}

bool MeetingListFilter::isIndexed(const Meeting& meeting) { return filterIndex().isCurrent(meeting); }

void MeetingListFilter::index(const Meeting& meeting, const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs)
{
    filterIndex().add(meeting, indexWords(runs));
}

MeetingWordIndex::Text MeetingListFilter::indexWords(const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs)
{
    MeetingWordIndex::Pieces pieces = indexPieces(runs);
    return MeetingWordIndex::Text{{}, pieces.toList(), std::move(pieces.where)};
}

MeetingWordIndex::Pieces MeetingListFilter::indexPieces(const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs)
{
    return MeetingWordIndex::foldedPieces(runs, [](QStringView run) { return fold(run.toString()); });
}

void MeetingListFilter::warmInBackground(std::shared_ptr<const std::vector<Meeting>> shared)
{
    if (!shared || shared->empty())
        return;
    filterIndex().warm(shared, std::max(1, QThread::idealThreadCount() / 2));
    // Reading every transcript takes longer: it goes on beside the work of the view.
    QThreadPool::globalInstance()->start(
        [shared] { indexWordPairs(*shared, std::max(1, QThread::idealThreadCount() / 4)); });
}
