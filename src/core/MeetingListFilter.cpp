#include "MeetingListFilter.h"

#include "MeetingWordIndex.h"
#include "TextUtils.h"

#include <QThread>

#include <algorithm>
#include <array>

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

MeetingWordIndex::Text words(const std::vector<QString>& texts)
{
    return MeetingWordIndex::foldedWords(MeetingWordIndex::runsApart(texts),
                                         [](QStringView run) { return MeetingListFilter::fold(run.toString()); });
}

MeetingWordIndex& filterIndex()
{
    static MeetingWordIndex index([](const Meeting& m) { return words(MeetingTextSource::of(m).texts(true)); });
    return index;
}

// The meeting's searchable text is its texts before the transcript, the
// transcript, and its texts after it, joined by line breaks.
QString textBefore(const Meeting& m) { return m.title + QLatin1Char('\n') + m.notes; }

QString textAfter(const Meeting& m)
{
    QStringList people;
    for (const Participant& p : m.participants)
        people.append(p.searchableText());
    return QStringList{m.summary ? m.summary->markdown : QString(),
                       m.salesAnalysis ? m.salesAnalysis->searchableText() : QString(),
                       m.researchBrief ? m.researchBrief->searchableText() : QString(), people.join(QLatin1Char(' ')),
                       m.tags.join(QLatin1Char(' '))}
        .join(QLatin1Char('\n'));
}

// Whether the folded needle lies in a text read folded piece by piece: the end of
// each piece is kept until the next, so a match across the cut is found.
class Scan {
public:
    explicit Scan(const QString& needle)
        : m_needle(needle)
    {
    }
    bool feed(QStringView folded)
    {
        m_window += folded;
        if (m_window.contains(m_needle))
            return true;
        m_window = m_window.right(m_needle.size() - 1);
        return false;
    }
    // A text whose pieces each end in white space, folded piece by piece (they
    // fold as the whole does), stopping at the first match.
    bool feedFolding(const CompactText& text)
    {
        return text.readPieces([&](QStringView piece) { return feed(MeetingListFilter::fold(piece.toString())); });
    }

private:
    const QString& m_needle;
    QString m_window;
};

// Where a needle's pieces may lie in one meeting, as the index tells.
struct Places {
    std::vector<bool> before, inTranscript, after; // per piece
};

// Whether the folded needle (with white space in it) occurs in the meeting's
// folded searchable text. A match covers whole words for its middle pieces, the
// end of one for its first and the start of one for its last, so the index tells
// which of the texts before, in and after the transcript it can touch; the
// transcript is read only when a match can reach into it.
bool phraseIn(const Meeting& m, const QString& needle, const Places& at)
{
    const size_t n = at.before.size();
    const auto all = [&](const std::vector<bool>& in, size_t from, size_t to) {
        return std::all_of(in.begin() + qsizetype(from), in.begin() + qsizetype(to), [](bool b) { return b; });
    };
    const bool allBefore = all(at.before, 0, n);
    const bool allAfter = all(at.after, 0, n);
    // A match reaching into the transcript covers pieces i..j there, those before i
    // at the end of the texts before it and those after j at the start of the texts after it.
    bool transcript = false;
    for (size_t i = 0; i < n && !transcript && all(at.before, 0, i); ++i)
        for (size_t j = i; j < n && at.inTranscript[j] && !transcript; ++j)
            transcript = all(at.after, j + 1, n);
    // Across a whole transcript (empty, or white space no longer than the needle):
    // the end of the texts before it and the start of those after.
    bool across = false;
    if (m.transcript.size() + 2 <= needle.size())
        for (size_t i = 1; i < n && !across && all(at.before, 0, i); ++i)
            across = all(at.after, i, n);
    if (!allBefore && !allAfter && !transcript && !across)
        return false;
    const QString before = allBefore || transcript || across ? MeetingListFilter::fold(textBefore(m)) : QString();
    if (allBefore && before.contains(needle))
        return true;
    const QString after = allAfter || transcript || across ? MeetingListFilter::fold(textAfter(m)) : QString();
    if (allAfter && after.contains(needle))
        return true;
    if (across
        && (before + QLatin1Char('\n') + MeetingListFilter::fold(m.transcript.toString()) + QLatin1Char('\n') + after)
               .contains(needle))
        return true;
    if (!transcript || m.transcript.isEmpty())
        return false;
    Scan scan(needle);
    return scan.feed(before) || scan.feed(u"\n") || scan.feedFolding(m.transcript) || scan.feed(u"\n")
        || scan.feed(after);
}

QStringList runs(const QString& text)
{
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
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
    std::array<char16_t, size> to{};

    FoldTable()
    {
        for (char16_t c = 0; c < size; ++c) {
            const QString folded = foldWhole(QString(QChar(c)));
            to[c] = folded.size() == 1 ? folded.at(0).unicode() : 0;
        }
    }
};
} // namespace

QString MeetingListFilter::fold(const QString& text)
{
    static const FoldTable table;
    QString out;
    out.resize(text.size());
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype written = 0;
    const char16_t* from = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        bool simple = true;
        while (end < n && !QChar::isSpace(from[end])) {
            simple = simple && from[end] < FoldTable::size && table.to[from[end]] != 0;
            ++end;
        }
        if (end < n)
            ++end; // the white space closing the run goes with it
        bool spaceSimple = end == i || (from[end - 1] < FoldTable::size && table.to[from[end - 1]] != 0);
        if (simple && spaceSimple) {
            for (qsizetype k = i; k < end; ++k)
                to[written++] = table.to[from[k]];
        } else {
            const QString folded = foldWhole(text.mid(i, end - i));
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
                                              const std::vector<bool>* within)
{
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
    const MeetingWordIndex::Lookup found = filterIndex().lookup(asked, asking, false, phrase);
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
    std::vector<char> confirmed(candidates.size(), 0);
    MeetingWordIndex::parallelFor(candidates.size(), candidates.size() > 8 ? QThread::idealThreadCount() : 1,
                                  [&](size_t c) {
                                      const size_t k = candidates[c];
                                      Places at;
                                      for (size_t p = 0; p < asking.size(); ++p) {
                                          at.before.push_back(found.before[p][k]);
                                          at.inTranscript.push_back(found.inTranscript[p][k]);
                                          at.after.push_back(found.after[p][k]);
                                      }
                                      confirmed[c] = phraseIn(*asked[k], needle, at);
                                  });
    for (size_t c = 0; c < candidates.size(); ++c)
        if (confirmed[c])
            out[place[candidates[c]]] = true;
    return out;
}

MeetingWordIndex& MeetingListFilter::wordIndex() { return filterIndex(); }
size_t MeetingListFilter::indexBytes() { return filterIndex().bytes(); }

bool MeetingListFilter::isIndexed(const Meeting& meeting) { return filterIndex().isCurrent(meeting); }

void MeetingListFilter::index(const Meeting& meeting, const std::vector<std::pair<QSet<QStringView>, quint8>>& runs)
{
    filterIndex().add(meeting, indexWords(runs));
}

MeetingWordIndex::Text MeetingListFilter::indexWords(const std::vector<std::pair<QSet<QStringView>, quint8>>& runs)
{
    return MeetingWordIndex::foldedWords(runs, [](QStringView run) { return fold(run.toString()); });
}

void MeetingListFilter::warmInBackground(const std::vector<Meeting>& meetings)
{
    if (meetings.empty())
        return;
    filterIndex().warm(std::make_shared<const std::vector<Meeting>>(meetings), std::max(1, QThread::idealThreadCount() / 2));
}
