#include "PhraseSearch.h"

#include "text/CaseFolding.h"

#include <QStringMatcher>

#include <algorithm>
#include <limits>
#include <type_traits>

using Lacks = CaseFolding::Lacks;
using MeetingFields::appendTextAround;

namespace PhraseSearch {

namespace {
// How much folded text after a match is kept with it, for the longer needles that
// follow, and how many matches in a row are kept.
constexpr qsizetype followingKept = 32;
constexpr size_t matchesKept = 4;

// The folding of a piece, appended to the window.
struct FoldUtf8 {
    const CaseFolding& folding;
    void operator()(QByteArrayView bytes, QString& out) const { folding.foldAppendUtf8(bytes, out); }
};
struct FoldText {
    const CaseFolding& folding;
    void operator()(QStringView text, QString& out) const { folding.foldAppend(text, out); }
};

// The first match at or after `from` of the folded needle in a text read folded
// piece by piece, with the next ones in the text at hand, as positions from where
// reading began: the end of each piece is kept until the next, so a match across
// the cut is found.
class Scan {
public:
    // One at a time in a room: its window is the room's, kept from meeting to
    // meeting with its capacity (see foldedLacks()).
    Scan(const CaseFolding& folding, const QString& needle, const QStringMatcher& matcher, qsizetype from,
         ReadingRoom& room)
        : m_folding(folding)
        , m_needle(needle)
        , m_needleUtf8(room.utf8Of(needle))
        , m_matcher(matcher)
        , m_from(from)
        , m_room(room)
        , m_window(room.window)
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
        return text.readPieces(
            [&](qsizetype, QByteArrayView utf8) { return feedInSteps(utf8, FoldUtf8{m_folding}, isSpaceByte); },
            [&](qsizetype, QStringView piece) { return feedInSteps(piece, FoldText{m_folding}, isSpaceChar); },
            [](qsizetype) { return true; }, &m_room.texts);
    }
    // The same, reading only the pieces a match may start in (and as much of the
    // piece after each as a match starting there can reach into); the others are
    // passed over by their folded lengths, so positions stay those of the whole.
    bool feedFolding(const CompactText& text, const PiecePlan& plan)
    {
        std::vector<qsizetype>& starts = m_room.starts; // one Scan at a time in a room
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
            [&](qsizetype k, QByteArrayView utf8) { return read(k, utf8, FoldUtf8{m_folding}, isSpaceByte); },
            [&](qsizetype k, QStringView piece) { return read(k, piece, FoldText{m_folding}, isSpaceChar); },
            [&](qsizetype k) { return take(k) != none; }, &m_room.texts);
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
                    : m_folding.foldedLacks(m_needleUtf8, m_window, text.sliced(cut, next - cut), m_needle.size() - 1, units,
                                             m_room.folded);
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

    const CaseFolding& m_folding;
    const QString& m_needle;
    const QByteArray m_needleUtf8; // empty when it cannot be written so
    const QStringMatcher& m_matcher;
    const qsizetype m_from;
    qsizetype m_start = 0; // where m_window begins
    ReadingRoom& m_room;
    QString& m_window;
    std::vector<std::pair<qsizetype, QString>> m_found;
};


MeetingListFilter::PhraseStart startAt(quint8 part, const QString& text, qsizetype at, const QString& needle, bool first)
{
    return {{{part, at, text.mid(at, needle.size() + followingKept)}}, first};
}

// The meeting's texts before (or after) its transcript, folded into `folded`, made
// in the room's strings (kept with their capacity from meeting to meeting).
const QString& foldedAround(const CaseFolding& folding, const Meeting& m, bool after, QString& folded, ReadingRoom& room)
{
    room.around.resize(0);
    appendTextAround(m, after, room.around);
    folded.resize(0);
    folding.foldAppend(room.around, folded);
    return folded;
}
} // namespace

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
std::optional<MeetingListFilter::PhraseStart> phraseIn(const CaseFolding& folding, const Meeting& m,
                                                       const QString& needle,
                                                       const QStringMatcher& matcher, const Places& at,
                                                       const MeetingListFilter::PhraseStart* from,
                                                       const PiecePlan* plan, ReadingRoom& room)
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
    const QString& before = room.before;
    room.before.resize(0); // nothing of the last meeting's
    if (lowPart == 0 && (searchBefore || (sequential && readBefore))) {
        foldedAround(folding, m, false, room.before, room);
        if (searchBefore) {
            const qsizetype i = matcher.indexIn(before, low);
            if (i >= 0)
                return startAt(0, before, i, needle, true);
        }
    }
    const QString& after = room.after;
    bool afterFolded = false;
    if (searchAfter) {
        foldedAround(folding, m, true, room.after, room);
        afterFolded = true;
        const qsizetype i = matcher.indexIn(after, lowPart == 2 ? low : 0);
        // Wholly in the texts after the transcript: the first match, unless one that
        // reaches into the transcript may lie before it (then it is a match, not the first).
        if (i >= 0)
            return startAt(2, after, i, needle, !sequential);
    }
    if (!sequential)
        return std::nullopt;
    Scan scan(folding, needle, matcher, lowPart == 0 && !readBefore ? 0 : low, room);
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
    if (!afterFolded)
        foldedAround(folding, m, true, room.after, room);
    if (scan.feed(after))
        return found();
    return std::nullopt;
}


QStringList runs(const QString& text)
{
    QStringList out;
    forEachRun(text, [&](QStringView, QStringView run) { out.append(run.toString()); });
    return out;
}

const QByteArray& ReadingRoom::utf8Of(const QString& needle)
{
    if (utf8Needle != needle || utf8Needle.isNull()) {
        utf8Needle = needle;
        utf8 = needle.isValidUtf16() ? needle.toUtf8() : QByteArray();
    }
    return utf8;
}

} // namespace PhraseSearch
