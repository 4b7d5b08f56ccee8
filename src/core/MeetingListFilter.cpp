#include "MeetingListFilter.h"

#include "MeetingWordIndex.h"
#include "TextUtils.h"

#include <QThread>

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

MeetingWordIndex& filterIndex()
{
    static MeetingWordIndex index([](const Meeting& m) {
        return MeetingWordIndex::Text{
            {}, MeetingWordIndex::foldedWords(m, [](QStringView run) { return MeetingListFilter::fold(run.toString()); })};
    });
    return index;
}

// Whether fold(text) contains the needle, folding a piece at a time (cut at white
// space, so the pieces fold as the whole does) and stopping at the first match.
bool foldedContains(const QString& text, const QString& needle)
{
    constexpr qsizetype piece = 4096;
    QString window;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = std::min(text.size(), at + piece);
        while (end < text.size() && !text.at(end - 1).isSpace())
            ++end;
        window += MeetingListFilter::fold(text.mid(at, end - at));
        if (window.contains(needle))
            return true;
        window = window.right(needle.size() - 1);
        at = end;
    }
    return false;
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
    // meeting; the index finds the meetings that have all of them.
    const QStringList pieces = runs(needle);
    const MeetingWordIndex::Lookup found = filterIndex().lookup(asked, pieces);
    std::vector<size_t> candidates;
    for (size_t k = 0; k < asked.size(); ++k) {
        bool all = true;
        for (const std::vector<bool>& has : found.has)
            all = all && has[k];
        if (all)
            candidates.push_back(k);
    }
    std::vector<bool> out(meetings.size(), false);
    if (pieces.size() == 1 && pieces.front().size() == needle.size()) {
        for (size_t k : candidates)
            out[place[k]] = true;
        return out;
    }
    // With white space in it, the needle's runs must also follow one another as
    // typed: the candidates' whole texts are folded to see.
    std::vector<char> confirmed(candidates.size(), 0);
    MeetingWordIndex::parallelFor(candidates.size(), candidates.size() > 8 ? QThread::idealThreadCount() : 1,
                                  [&](size_t c) {
                                      confirmed[c] = foldedContains(asked[candidates[c]]->searchableText(), needle);
                                  });
    for (size_t c = 0; c < candidates.size(); ++c)
        if (confirmed[c])
            out[place[candidates[c]]] = true;
    return out;
}

MeetingWordIndex& MeetingListFilter::wordIndex() { return filterIndex(); }

bool MeetingListFilter::isIndexed(const Meeting& meeting) { return filterIndex().isCurrent(meeting); }

void MeetingListFilter::index(const Meeting& meeting, const QSet<QStringView>& runs)
{
    filterIndex().add(meeting, MeetingWordIndex::Text{
                               {}, MeetingWordIndex::foldedWords(runs, [](QStringView run) { return fold(run.toString()); })});
}

void MeetingListFilter::warmInBackground(const std::vector<Meeting>& meetings)
{
    if (meetings.empty())
        return;
    filterIndex().warm(std::make_shared<const std::vector<Meeting>>(meetings), std::max(1, QThread::idealThreadCount() / 2));
}
