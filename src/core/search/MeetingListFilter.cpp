#include "MeetingListFilter.h"

#include "MeetingWordIndex.h"
#include "PhraseSearch.h"
#include "WordPairs.h"
#include "text/CaseFolding.h"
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

using PhraseSearch::forEachRun;
using PhraseSearch::goesOn;
using PhraseSearch::phraseIn;
using PhraseSearch::PiecePlan;
using PhraseSearch::Places;
using PhraseSearch::runs;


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
    CaseFolding::foldAppend(text, out);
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
