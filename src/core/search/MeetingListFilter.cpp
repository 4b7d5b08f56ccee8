#include "MeetingListFilter.h"

#include "MeetingIndex.h"
#include "MeetingWordIndex.h"
#include "PhraseSearch.h"
#include "WordPairs.h"
#include "base/WorkerThreads.h"
#include "text/CaseFolding.h"

#include <QCoreApplication>
#include <QStringMatcher>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace {
using PhraseSearch::goesOn;
using PhraseSearch::phraseIn;
using PhraseSearch::PiecePlan;
using PhraseSearch::Places;
using PhraseSearch::runs;

// The pairs of these meetings' entries (null where not noted).
std::vector<std::shared_ptr<const EntryPairs>> pairsOf(MeetingIndex& index, const MeetingWordIndex::Entries& entries)
{
    std::vector<std::shared_ptr<const EntryPairs>> out(entries.ids.size());
    MeetingIndex::Pairs& store = index.pairs();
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

// The entries of `asked` (meetings[place[k]] for each k), kept for `owner` when given.
// Those not indexed yet are indexed first, unless `indexMissing` is false: they are
// then -1, and asked about again at the next call.
MeetingWordIndex::Entries entriesOf(MeetingIndex& index, const std::vector<Meeting>& meetings,
                                    const std::vector<const Meeting*>& asked, const std::vector<size_t>& place,
                                    const std::shared_ptr<const void>& owner, bool indexMissing = true)
{
    MeetingWordIndex& words = index.filterWords();
    const auto find = [&](const std::vector<const Meeting*>& which) {
        return indexMissing ? words.entries(which, false) : words.currentEntries(which);
    };
    if (!owner)
        return find(asked);
    MeetingIndex::Entries& memo = index.ownersEntries();
    const auto known = [](qint32 id) { return id >= 0 ? id : MeetingIndex::Entries::unknown; };
    MeetingWordIndex::Entries out;
    std::vector<size_t> unknown;
    {
        QMutexLocker lock(&memo.mutex);
        memo.holdFor(meetings, owner);
        out.ids.resize(asked.size());
        out.generation = memo.generation;
        for (size_t k = 0; k < asked.size(); ++k)
            if ((out.ids[k] = memo.ids[place[k]]) == MeetingIndex::Entries::unknown)
                unknown.push_back(k);
    }
    if (unknown.empty())
        return out;
    std::vector<const Meeting*> more;
    more.reserve(unknown.size());
    for (size_t k : unknown)
        more.push_back(asked[k]);
    MeetingWordIndex::Entries found = find(more);
    QMutexLocker lock(&memo.mutex);
    memo.holdFor(meetings, owner);
    if (memo.any && found.generation != memo.generation) {
        // Renumbered since the others were found: none of them holds.
        lock.unlock();
        out = find(asked);
        lock.relock();
        memo.holdFor(meetings, owner);
        std::fill(memo.ids.begin(), memo.ids.end(), MeetingIndex::Entries::unknown);
        for (size_t k = 0; k < asked.size(); ++k)
            memo.ids[place[k]] = known(out.ids[k]);
        memo.generation = out.generation;
        memo.any = true;
        return out;
    }
    for (size_t j = 0; j < unknown.size(); ++j)
        memo.ids[place[unknown[j]]] = known(out.ids[unknown[j]] = found.ids[j]);
    memo.generation = out.generation = found.generation;
    memo.any = true;
    return out;
}
// Which of the meetings can match: those `within` marks, when given.
struct Asked {
    std::vector<const Meeting*> meetings;
    std::vector<size_t> place; // each one's place in the caller's meetings
};
Asked askedOf(const std::vector<Meeting>& meetings, const std::vector<bool>* within)
{
    Asked out;
    for (size_t i = 0; i < meetings.size(); ++i) {
        if (!within || (i < within->size() && (*within)[i])) {
            out.meetings.push_back(&meetings[i]);
            out.place.push_back(i);
        }
    }
    return out;
}

// Each white-space-free run of the needle lies inside one word of a matching
// meeting: the first at the end of a word, the last at the start of one, those
// between them whole words. The index finds the meetings that have all of them.
std::vector<MeetingWordIndex::Piece> piecesOf(const QStringList& runs, bool phrase)
{
    std::vector<MeetingWordIndex::Piece> out;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        using Role = MeetingWordIndex::Role;
        const Role role = !phrase ? Role::inside
                        : k == 0 ? Role::suffix
                        : k + 1 == runs.size() ? Role::prefix
                                                 : Role::whole;
        out.push_back({runs[k], role});
    }
    return out;
}

// What the word pairs tell of where a match of the needle may start in one meeting.
struct PairsPlan {
    struct {
        const WordPairs* noted = nullptr;
        size_t first = 0, blocks = 0;
        size_t asked = size_t(-1);
        bool answer = false;
    } lazy;
    std::function<bool(size_t)> mayStart;
    std::optional<PiecePlan> plan;
};

// Whether the meeting's pairs (when noted) rule a match out; else `out` gets
// which pieces of the transcript a match may start in, when the pairs tell.
bool ruledOut(const MeetingPairs& pairs, const Meeting& meeting, const QString& needle,
              const std::vector<std::vector<quint64>>& needed, PairsPlan& out)
{
    const WordPairs& noted = pairs.pairs;
    if (needle.size() > WordPairs::reach || !pairs.transcript.sharesBytesWith(meeting.transcript))
        return !noted.mayFollowAnywhere(needed);
    // The blocks up to the first that may hold a match, and the last; the others
    // only once reading reaches them (it stops at a match).
    const size_t blocks = noted.blockCount();
    size_t first = 0;
    while (first < blocks && !noted.mayFollow(first, needed))
        ++first;
    if (first == blocks)
        return true;
    const bool last = first + 1 == blocks || noted.mayFollow(blocks - 1, needed);
    // A piece is asked about before it is read and as it is: the last answer is kept.
    out.lazy = {&noted, first, blocks};
    out.mayStart = [&lazy = out.lazy, &needed](size_t piece) { // small enough to be held without allocating
        const size_t b = piece + 1;
        if (piece != lazy.asked) {
            lazy.asked = piece;
            lazy.answer = b == lazy.first || (b > lazy.first && b + 1 < lazy.blocks && lazy.noted->mayFollow(b, needed));
        }
        return lazy.answer;
    };
    out.plan.emplace(PiecePlan{out.mayStart, pairs.pieceLengths, first == 0, last});
    return false;
}
} // namespace

QString MeetingListFilter::needle(const MeetingIndex& index, const QString& searchText)
{
    const QString trimmed = searchText.trimmed();
    return trimmed.isEmpty() ? QString() : index.filterFolding().fold(trimmed);
}

std::vector<bool> MeetingListFilter::matching(MeetingIndex& index, const std::vector<Meeting>& meetings,
                                              const QString& needle, const MatchOptions& options)
{
    if (options.found)
        options.found->clear();
    if (needle.isEmpty())
        return std::vector<bool>(meetings.size(), true);
    MeetingWordIndex& words = index.filterWords();
    const Asked asked = askedOf(meetings, options.within);
    const QStringList pieces = runs(needle);
    const bool phrase = !(pieces.size() == 1 && pieces.front().size() == needle.size());
    const std::vector<MeetingWordIndex::Piece> asking = piecesOf(pieces, phrase);
    // For a phrase, the entries are asked for first: the word pairs are kept by them.
    // So they are for meetings an owner holds unchanged: kept from one call to the next.
    std::optional<MeetingWordIndex::Entries> entries;
    std::optional<MeetingWordIndex::Lookup> byEntries;
    if (phrase || options.owner) {
        entries = entriesOf(index, meetings, asked.meetings, asked.place, options.owner);
        byEntries = words.lookup(*entries, asking, false, phrase);
        if (!byEntries && options.owner) { // renumbered meanwhile: asked for again
            entries = entriesOf(index, meetings, asked.meetings, asked.place, options.owner);
            byEntries = words.lookup(*entries, asking, false, phrase);
        }
    }
    const MeetingWordIndex::Lookup found =
        byEntries ? std::move(*byEntries) : words.lookup(asked.meetings, asking, false, phrase);
    std::vector<size_t> candidates;
    for (size_t k = 0; k < asked.meetings.size(); ++k) {
        bool all = true;
        for (const std::vector<bool>& has : found.has)
            all = all && has[k];
        if (all)
            candidates.push_back(k);
    }
    std::vector<bool> out(meetings.size(), false);
    if (!phrase) {
        for (size_t k : candidates)
            out[asked.place[k]] = true;
        return out;
    }
    // With white space in it, the needle's runs must also follow one another as typed.
    const QStringMatcher matcher(needle);
    // Where each meeting's match lies, by its place among `meetings`: written where the
    // caller wants them, not gathered and moved there after (20,000 of them a keystroke).
    PhraseStarts own;
    PhraseStarts& starts = options.found ? *options.found : own;
    starts.assign(meetings.size(), std::nullopt);
    std::vector<std::shared_ptr<const EntryPairs>> pairs;
    std::vector<std::vector<quint64>> needed;
    if (byEntries) { // else renumbered meanwhile: the entries no longer name the pairs
        needed = neededPairs(words, needle);
        if (!needed.empty())
            pairs = pairsOf(index, *entries);
    }
    const PhraseStarts* from = options.from;
    std::vector<PhraseSearch::ReadingRoom> rooms(size_t(std::max(1, QThread::idealThreadCount())));
    const auto confirm = [&](size_t first, size_t last) {
        const int threads = last - first > 8 ? int(rooms.size()) : 1;
        WorkerThreads::parallelForWorkers(&index.threads(), last - first, threads, [&](size_t i, int worker) {
            const size_t c = first + i;
            const size_t k = candidates[c];
            const size_t at = asked.place[k];
            const PhraseStart* start = from && at < from->size() && (*from)[at] ? &*(*from)[at] : nullptr;
            // Which pieces of the transcript a match may start in, when the pairs tell
            // (not asked where the shorter needle's match goes on as this one).
            PairsPlan plan;
            std::shared_ptr<const MeetingPairs> held; // the plan reads them
            if (!pairs.empty() && pairs[k] && !goesOn(start, needle)) {
                held = pairs[k]->get(index.filterFolding(), *asked.meetings[k]);
                if (ruledOut(*held, *asked.meetings[k], needle, needed, plan))
                    return;
            }
            starts[at] = phraseIn(index.filterFolding(), *asked.meetings[k], needle, matcher, Places{found, k}, start,
                                 plan.plan ? &*plan.plan : nullptr, rooms[size_t(worker)]);
        });
        bool more = false;
        for (size_t c = first; c < last; ++c)
            if (starts[asked.place[candidates[c]]])
                more = out[asked.place[candidates[c]]] = true;
        return more;
    };
    // The first meetings (the top of a list) are answered first, in rounds that
    // grow, so that they can be shown long before the rest is known.
    size_t done = 0;
    if (options.early)
        for (size_t round = 64; candidates.size() - done > round; round *= 8) {
            if (confirm(done, done + round))
                options.early(asked.place[candidates[done + round]], out);
            done += round;
        }
    confirm(done, candidates.size());
    return out;
}

std::vector<bool> MeetingListFilter::indexed(MeetingIndex& index, const std::vector<Meeting>& meetings,
                                             const std::shared_ptr<const void>& owner)
{
    const Asked all = askedOf(meetings, nullptr);
    const MeetingWordIndex::Entries entries = entriesOf(index, meetings, all.meetings, all.place, owner, false);
    std::vector<bool> out(meetings.size());
    for (size_t i = 0; i < meetings.size(); ++i)
        out[i] = entries.ids[i] >= 0;
    return out;
}

void MeetingListFilter::clearIndex(MeetingIndex& index)
{
    index.filterWords().clear();
    const quint64 generation = index.filterWords().entries({}, false).generation;
    MeetingIndex::Pairs& store = index.pairs();
    QMutexLocker lock(&store.mutex);
    store.sameNumbering(generation);
    store.byEntry.clear(); // and what they keep alive (a cache's mapping)
}

size_t MeetingListFilter::indexBytes(MeetingIndex& index)
{
    size_t n = index.filterWords().bytes();
    MeetingIndex::Pairs& store = index.pairs();
    QMutexLocker lock(&store.mutex);
    n += store.byEntry.capacity() * sizeof(std::shared_ptr<const EntryPairs>);
    for (const auto& pairs : store.byEntry)
        n += pairs ? pairs->bytes() : 0;
    return n;
}

namespace {
// Keeps the pairs made for these entries, unless the index renumbered them meanwhile.
void keep(MeetingIndex& index, const MeetingWordIndex::Entries& entries, const std::vector<size_t>& which,
          std::vector<std::shared_ptr<const EntryPairs>>& made)
{
    MeetingIndex::Pairs& store = index.pairs();
    QMutexLocker lock(&store.mutex);
    if (!store.sameNumbering(entries.generation))
        return; // renumbered meanwhile: these entries are gone
    for (size_t k = 0; k < which.size(); ++k) {
        if (!made[k])
            continue;
        const size_t id = size_t(entries.ids[which[k]]);
        if (id >= store.byEntry.size())
            store.byEntry.resize(id + 1);
        store.byEntry[id] = std::move(made[k]);
    }
}
} // namespace

void MeetingListFilter::indexWordPairs(MeetingIndex& index, const std::vector<Meeting>& meetings, int threads)
{
    // In blocks, so that a meeting's pairs are kept soon after they are made.
    constexpr size_t block = 256;
    for (size_t from = 0; from < meetings.size() && !QCoreApplication::closingDown(); from += block) {
        std::vector<const Meeting*> asked;
        for (size_t i = from; i < std::min(meetings.size(), from + block); ++i)
            asked.push_back(&meetings[i]);
        const MeetingWordIndex::Entries entries = index.filterWords().entries(asked, false);
        const std::vector<std::shared_ptr<const EntryPairs>> kept = pairsOf(index, entries);
        std::vector<size_t> missing;
        for (size_t i = 0; i < asked.size(); ++i)
            if (!kept[i] && entries.ids[i] >= 0)
                missing.push_back(i);
        std::vector<std::shared_ptr<const EntryPairs>> made(missing.size());
        WorkerThreads::parallelFor(&index.threads(), missing.size(), threads, [&](size_t k) {
            made[k] = std::make_shared<const EntryPairs>(wordPairs(index.filterFolding(), *asked[missing[k]]));
        });
        keep(index, entries, missing, made);
    }
}

QByteArray MeetingListFilter::wordPairsForm(const MeetingIndex& index, const Meeting& meeting, TextScratch* scratch,
                                            WordPairsRoom* room)
{
    return formOf(*wordPairs(index.filterFolding(), meeting, scratch, room));
}

void MeetingListFilter::keepWordPairs(MeetingIndex& index, const std::vector<const Meeting*>& meetings,
                                      const std::vector<KeptForm>& forms)
{
    const MeetingWordIndex::Entries entries = index.filterWords().entries(meetings, false);
    std::vector<std::shared_ptr<const EntryPairs>> made(meetings.size());
    std::vector<size_t> which(meetings.size());
    for (size_t i = 0; i < meetings.size(); ++i) {
        which[i] = i;
        // Not read here: a phrase reads them when it first asks about the meeting.
        if (i < forms.size() && entries.ids[i] >= 0 && !forms[i].bytes.isEmpty())
            made[i] = std::make_shared<const EntryPairs>(meetings[i]->transcript, forms[i].bytes, forms[i].keeper);
    }
    keep(index, entries, which, made);
}

bool MeetingListFilter::isIndexed(MeetingIndex& index, const Meeting& meeting)
{
    return index.filterWords().isCurrent(meeting);
}

void MeetingListFilter::index(MeetingIndex& index, const Meeting& meeting,
                              const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs)
{
    MeetingWordIndex::Pieces pieces = indexPieces(index, runs);
    index.filterWords().add(meeting, MeetingWordIndex::Text{{}, pieces.toList(), std::move(pieces.where)});
}

MeetingWordIndex::Pieces MeetingListFilter::indexPieces(const MeetingIndex& index,
                                                        const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs)
{
    const CaseFolding& folding = index.filterFolding();
    return MeetingWordIndex::foldedPieces(runs, [&](QStringView run) {
        QString folded; // folded from where the runs lie, not from a copy of them
        folding.foldAppend(run, folded);
        return folded;
    });
}

void MeetingListFilter::warmInBackground(MeetingIndex& index, std::shared_ptr<const std::vector<Meeting>> shared)
{
    if (!shared || shared->empty())
        return;
    std::shared_ptr<MeetingIndex> kept = index.shared_from_this();
    index.filterWords().warm(shared, std::max(1, QThread::idealThreadCount() / 2), kept);
    // Reading every transcript takes longer: it goes on beside the work of the view.
    QThreadPool::globalInstance()->start(
        [shared, kept] { indexWordPairs(*kept, *shared, std::max(1, QThread::idealThreadCount() / 4)); });
}
