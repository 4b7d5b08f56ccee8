#include "MeetingWordIndex.h"

#include "WhiteSpaceRuns.h"
#include "WordSlots.h"

#include <QMutexLocker>
#include <QSet>
#include <QStringMatcher>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

MeetingWordIndex::MeetingWordIndex(Build build, WorkerThreads* threads)
    : m_build(std::move(build))
    , m_threads(threads)
{
}

namespace {
// Calls `take` with each white-space-free run of `text`, in order.
template <typename Take>
void forEachRun(QStringView text, const Take& take)
{
    WhiteSpaceRuns::forEach(text, [&](QStringView, QStringView run) { take(run); });
}
} // namespace

MeetingWordIndex::Runs MeetingWordIndex::distinctRuns(const std::vector<QString>& texts)
{
    Runs runs;
    // Every word of every meeting read passes here: a table of their hashes, not a
    // set of strings.
    WordSlots seen;
    qsizetype chars = 0;
    for (const QString& part : texts)
        chars += part.size();
    seen.reset(size_t(chars / 16));
    const auto keep = [&](QStringView run) {
        const size_t hash = WordSlots::hashOf(run);
        if (seen.find(run, hash, [&](qsizetype k) { return runs[size_t(k)]; }) >= 0)
            return;
        seen.add(hash);
        runs.push_back(run);
    };
    for (const QString& part : texts)
        forEachRun(part, keep);
    return runs;
}

QStringList MeetingWordIndex::foldedWords(const Runs& runs, const std::function<QString(QStringView)>& fold)
{
    return foldedWords({{runs, inTranscript}}, fold).words;
}

QStringList MeetingWordIndex::foldedWords(const Meeting& meeting, const std::function<QString(QStringView)>& fold)
{
    const std::vector<QString> texts = MeetingTextSource::of(meeting).texts(true);
    return foldedWords(distinctRuns(texts), fold);
}

MeetingWordIndex::Text MeetingWordIndex::foldedWords(const std::vector<std::pair<Runs, quint8>>& runs,
                                                     const std::function<QString(QStringView)>& fold)
{
    Pieces pieces = foldedPieces(runs, fold);
    return Text{{}, pieces.toList(), std::move(pieces.where)};
}

QStringList MeetingWordIndex::Pieces::toList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype k = 0; k < size(); ++k)
        out.append(at(k).toString());
    return out;
}

MeetingWordIndex::Pieces MeetingWordIndex::foldedPieces(const std::vector<std::pair<Runs, quint8>>& runs,
                                                        const std::function<QString(QStringView)>& fold)
{
    Pieces out;
    // The words seen so far. Every meeting read at start-up passes here.
    WordSlots seen;
    QString joined;
    size_t runCount = 0;
    for (const auto& [set, where] : runs)
        runCount += set.size();
    seen.reset(runCount);
    out.ends.reserve(runCount);
    out.where.reserve(runCount);
    out.hashes.reserve(runCount);
    for (const auto& [set, where] : runs) {
        if (set.empty())
            continue;
        // The runs are folded together, a space between each two: a folding that
        // works run by run gives each run's pieces as folding it alone does, for one
        // call instead of one per run.
        qsizetype length = 0;
        for (const QStringView run : set)
            length += run.size() + 1;
        joined.resize(length);
        QChar* to = joined.data();
        for (const QStringView run : set) {
            std::memcpy(to, run.data(), size_t(run.size()) * sizeof(QChar));
            to += run.size();
            *to++ = QLatin1Char(' ');
        }
        const QString folded = fold(joined);
        // Room for every piece of this set: the new ones are copied in place, and the rest cut off after.
        qsizetype used = out.chars.size();
        out.chars.resize(used + folded.size());
        char16_t* chars = reinterpret_cast<char16_t*>(out.chars.data());
        forEachRun(folded, [&, where = where](QStringView piece) {
            const size_t hash = WordSlots::hashOf(piece);
            const qsizetype found = seen.find(piece, hash, [&](qsizetype k) { return out.at(k); });
            if (found >= 0) {
                out.where[size_t(found)] |= where;
            } else {
                seen.add(hash);
                std::copy_n(piece.utf16(), piece.size(), chars + used);
                used += piece.size();
                out.ends.push_back(quint32(used));
                out.where.push_back(where);
                out.hashes.push_back(hash);
            }
        });
        out.chars.truncate(used);
    }
    if (joined.capacity() > (qsizetype(1) << 20))
        joined = QString(); // a rare huge text is not kept for the thread's life
    return out;
}

std::vector<std::pair<MeetingWordIndex::Runs, quint8>> MeetingWordIndex::runsApart(const std::vector<QString>& texts,
                                                                                 size_t before)
{
    const size_t n = texts.size();
    const size_t first = std::min(before, n);
    std::vector<std::pair<Runs, quint8>> out;
    out.emplace_back(distinctRuns(std::vector<QString>(texts.begin(), texts.begin() + first)), beforeTranscript);
    out.emplace_back(n > 0 ? distinctRuns({texts.back()}) : Runs(), inTranscript);
    out.emplace_back(n > first + 1 ? distinctRuns(std::vector<QString>(texts.begin() + first, texts.end() - 1)) : Runs(),
                     afterTranscript);
    return out;
}

MeetingWordIndex::Turn::Turn(const MeetingWordIndex& index)
    : m_lock((++index.m_waiting, &index.m_mutex))
{
    --index.m_waiting;
}

bool MeetingWordIndex::isCurrent(const Meeting& meeting)
{
    Turn lock(*this);
    return currentLocked(meeting) >= 0;
}

std::vector<bool> MeetingWordIndex::current(const std::vector<const Meeting*>& meetings)
{
    Turn lock(*this);
    std::vector<bool> out(meetings.size());
    for (size_t i = 0; i < meetings.size(); ++i)
        out[i] = currentLocked(*meetings[i]) >= 0;
    return out;
}

void MeetingWordIndex::add(const Meeting& meeting, const Text& text)
{
    Turn lock(*this);
    MeetingTextSource source = MeetingTextSource::of(meeting);
    if (currentLocked(meeting, source) < 0)
        addLocked(meeting, std::move(source), text);
}

void MeetingWordIndex::addByPositions(const QStringList& vocabulary, const std::vector<const Meeting*>& meetings,
                                      const std::vector<QString>& titles,
                                      const std::function<bool(size_t, std::vector<quint32>&)>& words,
                                      const std::function<void(size_t)>& awaited)
{
    // Each listed word is looked up once, whatever the number of meetings that have it.
    std::vector<qint32> ids(size_t(vocabulary.size()), -1);
    quint64 idsGeneration = 0;
    std::vector<quint32> positions;
    for (size_t k = 0; k < meetings.size(); ++k) {
        // Filling the index at start-up takes seconds, and a meeting's words may wait
        // for the disk: the index is held only to add each meeting, so that one who asks
        // it meanwhile (a keystroke, on the window's thread) waits for one meeting at most.
        if (awaited)
            awaited(k);
        const Meeting& meeting = *meetings[k];
        MeetingTextSource source = MeetingTextSource::of(meeting);
        {
            QMutexLocker lock(&m_mutex);
            if (currentLocked(meeting, source) >= 0)
                continue; // indexed already (or given twice)
        }
        if (!words(k, positions))
            continue; // to be indexed from its text
        while (m_waiting > 0) // those who ask go first
            std::this_thread::yield();
        QMutexLocker lock(&m_mutex);
        if (idsGeneration != m_generation) { // renumbered meanwhile: the words' numbers too
            std::fill(ids.begin(), ids.end(), -1);
            idsGeneration = m_generation;
        }
        if (currentLocked(meeting, source) >= 0)
            continue; // indexed from its text meanwhile
        addLocked(meeting, std::move(source), Text{titles[k], {}, {}});
        const qint32 entry = m_byMeeting.value(meeting.id);
        const auto idOf = [&](size_t p) {
            if (ids[p] >= 0)
                return ids[p];
            return ids[p] = wordIDLocked(vocabulary[qsizetype(p)]);
        };
        // Each word's postings lie anywhere in memory: they are asked for a few words
        // ahead (its slot, then its bytes), as the adding waits on memory, not on work.
        constexpr size_t slotAhead = 16, bytesAhead = 8;
        const auto known = [&](size_t j) { // a word added since the stored form, when known
            const size_t p = positions[j] >> placeBits;
            return p < ids.size() && ids[p] >= m_baseWords ? ids[p] - m_baseWords : -1;
        };
        for (size_t j = 0; j < positions.size(); ++j) {
            if (j + slotAhead < positions.size())
                if (const qint32 id = known(j + slotAhead); id >= 0)
                    __builtin_prefetch(&m_postings[size_t(id)]);
            if (j + bytesAhead < positions.size())
                if (const qint32 id = known(j + bytesAhead); id >= 0)
                    m_postings[size_t(id)].transcript.prefetchFor(entry);
            const quint32 value = positions[j];
            const size_t p = value >> placeBits;
            if (p >= ids.size())
                continue;
            const auto where = quint8(value & ((1u << placeBits) - 1));
            addPlacesLocked(idOf(p), entry, where == 0 ? inTranscript : where);
        }
    }
}


qint32 MeetingWordIndex::currentLocked(const Meeting& meeting)
{
    const auto it = m_byMeeting.constFind(meeting.id);
    if (it == m_byMeeting.constEnd())
        return -1;
    if (m_entries[size_t(*it)].source.sharesTextWith(meeting))
        return *it;
    MeetingTextSource source = MeetingTextSource::of(meeting);
    return currentLocked(meeting, source);
}

qint32 MeetingWordIndex::currentLocked(const Meeting& meeting, MeetingTextSource& source)
{
    const auto it = m_byMeeting.constFind(meeting.id);
    if (it == m_byMeeting.constEnd())
        return -1;
    Entry& entry = m_entries[size_t(*it)];
    if (!entry.source.sameText(source))
        return -1;
    // Equal texts held apart (a meeting read again) are compared once: from now on
    // the entry shares this copy, and the check is a pointer comparison.
    entry.source = std::move(source);
    return *it;
}

void MeetingWordIndex::addLocked(const Meeting& meeting, MeetingTextSource source, const Text& text)
{
    if (const auto it = m_byMeeting.constFind(meeting.id); it != m_byMeeting.constEnd()) {
        m_entries[size_t(*it)].alive = false;
        m_entries[size_t(*it)].source = {};
        ++m_dead;
    }
    const auto entry = qint32(m_entries.size());
    m_entries.push_back(Entry{meeting.id, std::move(source), text.title, true});
    m_byMeeting.insert(meeting.id, entry);
    for (qsizetype k = 0; k < text.words.size(); ++k) {
        addPlacesLocked(wordIDLocked(text.words[k]), entry,
                        size_t(k) < text.where.size() ? text.where[size_t(k)] : inTranscript);
    }
}

qint32 MeetingWordIndex::wordIDLocked(QStringView word)
{
    qint32 id = m_wordIDs.value(word, -1);
    if (id < 0) {
        id = wordTotalLocked();
        m_starts.push_back(m_vocabulary.size());
        m_vocabulary += word;
        m_vocabulary += QLatin1Char(' ');
        m_wordIDs.insert(id);
        if (m_postings.size() == m_postings.capacity())
            m_postings.reserve(m_postings.size() + m_postings.size() / 4 + 64);
        m_postings.emplace_back();
    }
    return id;
}

void MeetingWordIndex::addPlacesLocked(qint32 word, qint32 entry, quint8 where)
{
    Word& postings = addedLocked(word);
    if (where & inTranscript)
        postings.transcript.add(entry);
    if (where & beforeTranscript)
        postings.make(beforePlace).add(entry);
    if (where & afterTranscript)
        postings.make(afterPlace).add(entry);
}

qint32 MeetingWordIndex::WordIDs::value(QStringView word, qint32 none) const
{
    if (m_index.m_base)
        if (const qint32 stored = m_index.m_base->find(word); stored >= 0)
            return stored;
    if (m_slots.empty())
        return none;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = WordSlots::hashOf(word) & mask;; at = (at + 1) & mask) {
        const qint32 id = m_slots[at];
        if (id < 0)
            return none;
        if (m_index.wordLocked(id) == word)
            return id;
    }
}

void MeetingWordIndex::WordIDs::place(qint32 id)
{
    const size_t mask = m_slots.size() - 1;
    size_t at = WordSlots::hashOf(m_index.wordLocked(id)) & mask;
    while (m_slots[at] >= 0)
        at = (at + 1) & mask;
    m_slots[at] = id;
}

void MeetingWordIndex::WordIDs::insert(qint32 id)
{
    ++m_count;
    if (size_t(m_count) * 2 > m_slots.size()) {
        rebuild();
        return;
    }
    place(id);
}

void MeetingWordIndex::WordIDs::rebuild()
{
    m_count = qsizetype(m_index.m_starts.size());
    size_t size = 1024;
    while (size < size_t(m_count) * 2 + 2)
        size *= 2;
    m_slots.assign(size, -1);
    for (qint32 id = 0; id < qint32(m_count); ++id)
        place(m_index.m_baseWords + id);
}

void MeetingWordIndex::WordIDs::clear()
{
    m_slots.clear();
    m_count = 0;
}

QStringView MeetingWordIndex::wordLocked(qint32 word) const
{
    if (word < m_baseWords)
        return m_base->word(word);
    word -= m_baseWords;
    const qsizetype start = m_starts[size_t(word)];
    const qsizetype end = size_t(word) + 1 < m_starts.size() ? m_starts[size_t(word) + 1] - 1 : m_vocabulary.size() - 1;
    return QStringView(m_vocabulary).sliced(start, end - start);
}

QStringView MeetingWordIndex::titleLocked(qint32 entry) const
{
    if (m_base && entry < m_base->entryCount())
        return m_base->entryTitle(entry);
    return m_entries[size_t(entry)].title;
}

void MeetingWordIndex::compactLocked()
{
    // Entries of meetings whose text changed are dropped once they outnumber the
    // live ones; the words nobody has any more go with them.
    const auto live = qint32(m_entries.size()) - m_dead;
    if (m_dead < 256 || m_dead < live || !m_unbound.isEmpty())
        return;
    std::vector<qint32> renumbered(m_entries.size(), -1);
    std::vector<Entry> entries;
    entries.reserve(size_t(live));
    m_byMeeting.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].alive)
            continue;
        renumbered[i] = qint32(entries.size());
        // Numbered afresh, and the stored form dropped below: a stored title is copied out.
        if (m_base && qint32(i) < m_base->entryCount())
            m_entries[i].title = m_base->entryTitle(qint32(i)).toString();
        m_byMeeting.insert(m_entries[i].id, qint32(entries.size()));
        entries.push_back(std::move(m_entries[i]));
    }
    m_entries = std::move(entries);
    m_dead = 0;
    ++m_generation;

    QString vocabulary;
    std::vector<qsizetype> starts;
    std::vector<Word> postings;
    const qint32 total = wordTotalLocked();
    for (qint32 w = 0; w < total; ++w) {
        Word kept;
        for (Place place : {transcriptPlace, beforePlace, afterPlace}) {
            forEachPostingLocked(w, place, [&](const PostingView& posting) {
                posting.forEach([&](qint32 e) {
                    if (renumbered[size_t(e)] >= 0)
                        kept.make(place).add(renumbered[size_t(e)]);
                });
            });
        }
        if (kept.count() == 0)
            continue;
        const QStringView word = wordLocked(w);
        starts.push_back(vocabulary.size());
        vocabulary += word;
        vocabulary += QLatin1Char(' ');
        postings.push_back(std::move(kept));
    }
    if (storedDamagedLocked())
        return; // what was copied came from damaged postings
    // Everything is in memory now: the stored form is no longer read.
    m_base.reset();
    m_baseWords = 0;
    m_baseAdded.clear();
    m_unbound.clear();
    m_vocabulary = std::move(vocabulary);
    m_starts = std::move(starts);
    m_postings = std::move(postings);
    m_wordIDs.rebuild();
    m_scans.clear();
}

std::vector<qint32> MeetingWordIndex::wordsLocked(const Piece& piece) const
{
    std::vector<qint32> words;
    if (piece.role == Role::whole) {
        if (const qint32 id = m_wordIDs.value(piece.text, -1); id >= 0)
            words.push_back(id);
        return words;
    }
    words = wordsHoldingLocked(piece.text);
    if (piece.role == Role::prefix)
        std::erase_if(words, [&](qint32 w) { return !wordLocked(w).startsWith(piece.text); });
    else if (piece.role == Role::suffix)
        std::erase_if(words, [&](qint32 w) { return !wordLocked(w).endsWith(piece.text); });
    return words;
}

namespace {
// QStringView::contains for the short words of a vocabulary, without its set-up per call.
bool holds(QStringView word, QStringView piece)
{
    return std::search(word.utf16(), word.utf16() + word.size(), piece.utf16(), piece.utf16() + piece.size())
        != word.utf16() + word.size();
}
} // namespace

template <typename Starts>
void MeetingWordIndex::scanVocabulary(QStringView vocabulary, const Starts& starts, size_t count, qint32 firstWord,
                                      qsizetype from, const QString& piece, std::vector<qint32>& words)
{
    // The first word that starts after `at`, looked for from word `low` on.
    const auto after = [&](size_t low, qsizetype at) {
        size_t high = count;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (qsizetype(starts[mid]) <= at)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    // One matcher for the whole scan: a short piece is found in many words. A
    // single character is looked for as such (much faster than the matcher).
    const QStringMatcher matcher(piece);
    size_t next = after(0, from);
    while (from < vocabulary.size()) {
        const qsizetype at = piece.size() == 1 ? vocabulary.indexOf(piece.front(), from) : matcher.indexIn(vocabulary, from);
        if (at < 0)
            break;
        // The word it lies in: matches are often close, so the next few words are tried first.
        for (int step = 0; step < 8 && next < count && qsizetype(starts[next]) <= at; ++step)
            ++next;
        if (next < count && qsizetype(starts[next]) <= at)
            next = after(next, at);
        words.push_back(firstWord + qint32(next) - 1);
        from = next < count ? qsizetype(starts[next]) : vocabulary.size();
    }
}

std::vector<qint32> MeetingWordIndex::wordsHoldingLocked(const QString& piece) const
{
    std::erase_if(m_scans, [&](const Scan& scan) { return scan.generation != m_generation; });
    // Checking a word of a long list costs more than scanning past it: only a
    // short list is narrowed.
    const Scan* narrower = nullptr;
    for (const Scan& scan : m_scans)
        if (scan.piece == piece
            || (piece.contains(scan.piece) && scan.words.size() < size_t(wordTotalLocked()) / 4
                && (!narrower || scan.words.size() < narrower->words.size())))
            narrower = &scan;
    std::vector<qint32> words;
    qsizetype from = 0;
    if (narrower) {
        words.reserve(narrower->words.size());
        if (narrower->piece == piece) {
            words = narrower->words;
        } else {
            for (qint32 w : narrower->words)
                if (holds(wordLocked(w), piece))
                    words.push_back(w);
        }
        from = narrower->scanned;
    }
    const size_t known = words.size();
    // The stored form's vocabulary, then the one of the words added since, as one.
    const qsizetype storedChars = m_base ? m_base->vocabulary().size() : 0;
    if (from < storedChars) {
        struct StoredStarts {
            const StoredWordIndex* base;
            qsizetype operator[](size_t w) const { return base->start(qint32(w)); }
        };
        scanVocabulary(m_base->vocabulary(), StoredStarts{m_base.get()}, size_t(m_baseWords), 0, from, piece, words);
        from = storedChars;
    }
    scanVocabulary(QStringView(m_vocabulary), m_starts.data(), m_starts.size(), m_baseWords, from - storedChars, piece,
                   words);
    // The commonest words first, so that a lookup can stop early: the most common
    // few hundred are placed, the rest stay in vocabulary order. Words narrowed from
    // an earlier scan keep its order (an order that has aged costs time, never answers).
    if (words.size() > known) {
        std::vector<std::pair<qint32, qint32>> counted; // (count, word)
        counted.reserve(words.size() - known);
        for (size_t k = known; k < words.size(); ++k)
            counted.emplace_back(countLocked(words[k]), words[k]);
        const auto placed = counted.begin() + qsizetype(std::min<size_t>(counted.size(), 256));
        std::partial_sort(counted.begin(), placed, counted.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t k = known; k < words.size(); ++k)
            words[k] = counted[k - known].second;
    }

    // Kept for the next keystrokes, within about one vocabulary's worth of words.
    std::erase_if(m_scans, [&](const Scan& scan) { return scan.piece == piece; });
    m_scans.push_back(Scan{piece, m_generation, storedChars + m_vocabulary.size(), words});
    const size_t budget = std::max<size_t>(65536, size_t(wordTotalLocked()));
    size_t held = 0;
    for (const Scan& scan : m_scans)
        held += scan.words.size();
    while (m_scans.size() > 16 || (m_scans.size() > 1 && held > budget)) {
        held -= m_scans.front().words.size();
        m_scans.erase(m_scans.begin());
    }
    return words;
}

MeetingWordIndex::Lookup MeetingWordIndex::lookup(const std::vector<const Meeting*>& meetings,
                                                  const QStringList& pieces, bool titles)
{
    std::vector<Piece> asked;
    for (const QString& p : pieces)
        asked.push_back({p, Role::inside});
    return lookup(meetings, asked, titles);
}

MeetingWordIndex::Lookup MeetingWordIndex::lookup(const std::vector<const Meeting*>& meetings,
                                                  const std::vector<Piece>& pieces, bool titles, bool transcriptApart)
{
    for (;;) {
        const Entries found = entries(meetings, false);
        if (std::optional<Lookup> out = lookup(found, pieces, titles, transcriptApart))
            return std::move(*out);
        // Renumbered meanwhile (compacted or cleared on another thread): the entries are asked for again.
    }
}

std::optional<MeetingWordIndex::Lookup> MeetingWordIndex::lookup(const Entries& entries, const std::vector<Piece>& pieces,
                                                                 bool titles, bool transcriptApart)
{
    Turn lock(*this);
    if (entries.generation != m_generation)
        return std::nullopt;
    Lookup out = lookupLocked(entries.ids, pieces, titles, transcriptApart);
    if (storedDamagedLocked())
        return std::nullopt; // renumbered: asked for again, from the texts
    return out;
}

std::vector<size_t> MeetingWordIndex::currentEntriesLocked(const std::vector<const Meeting*>& meetings,
                                                           std::vector<qint32>& entries)
{
    entries.assign(meetings.size(), -1);
    // Most meetings share their texts with their entries; that is checked on
    // several threads (reading only), the others one by one after.
    WorkerThreads::parallelBlocks(m_threads, meetings.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const auto it = m_byMeeting.constFind(meetings[i]->id);
            if (it != m_byMeeting.constEnd() && m_entries[size_t(*it)].source.sharesTextWith(*meetings[i]))
                entries[i] = *it;
        }
    });
    std::vector<size_t> missing;
    for (size_t i = 0; i < meetings.size(); ++i) {
        if (entries[i] >= 0)
            continue;
        entries[i] = currentLocked(*meetings[i]);
        if (entries[i] < 0)
            missing.push_back(i);
    }
    return missing;
}

MeetingWordIndex::Entries MeetingWordIndex::currentEntries(const std::vector<const Meeting*>& meetings)
{
    Turn lock(*this);
    Entries out;
    currentEntriesLocked(meetings, out.ids);
    out.generation = m_generation;
    return out;
}

MeetingWordIndex::Entries MeetingWordIndex::entries(const std::vector<const Meeting*>& meetings, bool withTitles)
{
    std::vector<qint32> entries;
    std::vector<size_t> missing;
    quint64 generation = 0;
    {
        Turn lock(*this);
        compactLocked();
        generation = m_generation;
        missing = currentEntriesLocked(meetings, entries);
    }
    // Indexed outside the lock, on several threads when there are many.
    std::vector<Text> built(missing.size());
    WorkerThreads::parallelFor(m_threads, missing.size(), missing.size() > 32 ? std::min(QThread::idealThreadCount(), 8) : 1,
                [&](size_t k) { built[k] = m_build(*meetings[missing[k]]); });

    Turn lock(*this);
    if (generation != m_generation) { // compacted meanwhile: the handles changed
        missing.clear();
        for (size_t i = 0; i < meetings.size(); ++i) {
            entries[i] = currentLocked(*meetings[i]);
            if (entries[i] < 0)
                missing.push_back(i);
        }
        built.clear();
    }
    for (size_t k = 0; k < missing.size(); ++k) {
        const size_t i = missing[k];
        MeetingTextSource source = MeetingTextSource::of(*meetings[i]);
        entries[i] = currentLocked(*meetings[i], source);
        if (entries[i] >= 0)
            continue;
        // Dead entries keep their words until the next compaction, so a meeting
        // given twice with different texts keeps the entry of each.
        addLocked(*meetings[i], std::move(source), k < built.size() ? built[k] : m_build(*meetings[i]));
        entries[i] = m_byMeeting.value(meetings[i]->id);
    }
    Entries out;
    if (withTitles) {
        out.titles.reserve(entries.size());
        for (qint32 e : entries)
            out.titles.push_back(titleLocked(e).toString());
    }
    out.ids = std::move(entries);
    out.generation = m_generation;
    return out;
}

MeetingWordIndex::Lookup MeetingWordIndex::lookupLocked(const std::vector<qint32>& entries,
                                                        const std::vector<Piece>& pieces, bool titles,
                                                        bool transcriptApart) const
{
    const size_t count = entries.size();
    const size_t blocks = (m_entries.size() + 63) / 64;
    std::vector<quint64> wanted(blocks, 0);
    size_t wantedCount = 0;
    for (qint32 e : entries) {
        quint64& w = wanted[size_t(e) / 64];
        const quint64 bit = quint64(1) << (e % 64);
        if (!(w & bit)) {
            w |= bit;
            ++wantedCount;
        }
    }
    const auto spread = [&](const std::vector<quint64>& hit) {
        std::vector<bool> out(count);
        for (size_t i = 0; i < count; ++i)
            out[i] = (hit[size_t(entries[i]) / 64] >> (entries[i] % 64)) & 1;
        return out;
    };

    Lookup out;
    out.has.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        // The commonest words come first: once every asked entry is found, the rest add nothing.
        const std::vector<qint32> words = wordsLocked(piece);
        const auto marked = [&](std::initializer_list<Place> places) {
            std::vector<quint64> hit(blocks, 0);
            size_t found = 0;
            for (qint32 w : words) {
                for (Place place : places)
                    forEachPostingLocked(w, place, [&](const PostingView& posting) { found += posting.markInto(hit, wanted); });
                if (found == wantedCount)
                    break;
            }
            return hit;
        };
        if (!transcriptApart) {
            out.has.push_back(spread(marked({transcriptPlace, beforePlace, afterPlace})));
            continue;
        }
        // An entry holds the piece where it holds it in one of the places: the three
        // places' marks together, not the postings read a fourth time (a phrase's
        // one-letter last run is held by thousands of words).
        std::vector<quint64> hit = marked({beforePlace});
        out.before.push_back(spread(hit));
        const std::vector<quint64> inTranscript = marked({transcriptPlace});
        out.inTranscript.push_back(spread(inTranscript));
        const std::vector<quint64> after = marked({afterPlace});
        out.after.push_back(spread(after));
        for (size_t b = 0; b < blocks; ++b)
            hit[b] |= inTranscript[b] | after[b];
        out.has.push_back(spread(hit));
    }
    if (titles) {
        for (size_t p = 0; p < pieces.size(); ++p) {
            std::vector<char> has(count, 0);
            WorkerThreads::parallelBlocks(m_threads, count, [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    has[i] = out.has[p][i] && titleLocked(entries[i]).contains(pieces[p].text);
            });
            out.titleHas.emplace_back(has.begin(), has.end());
        }
    }
    return out;
}

void MeetingWordIndex::warm(std::shared_ptr<const std::vector<Meeting>> meetings, int threads,
                            std::shared_ptr<const void> keeper)
{
    if (!meetings || meetings->empty())
        return;
    auto next = std::make_shared<std::atomic<size_t>>(0);
    for (int t = 0; t < std::max(1, threads); ++t) {
        QThreadPool::globalInstance()->start([this, meetings, next, keeper] {
            for (size_t i = (*next)++; i < meetings->size(); i = (*next)++) {
                const Meeting& m = (*meetings)[i];
                {
                    QMutexLocker lock(&m_mutex);
                    if (currentLocked(m) >= 0)
                        continue;
                }
                const Text text = m_build(m);
                QMutexLocker lock(&m_mutex);
                MeetingTextSource source = MeetingTextSource::of(m);
                if (currentLocked(m, source) < 0)
                    addLocked(m, std::move(source), text);
            }
        });
    }
}

void MeetingWordIndex::clear()
{
    QMutexLocker lock(&m_mutex);
    clearLocked();
}

bool MeetingWordIndex::storedDamagedLocked()
{
    if (!m_base || !m_base->damaged())
        return false;
    // What the stored form answered may be wrong: everything is forgotten and indexed
    // again from the meetings' texts as it is asked about.
    clearLocked();
    return true;
}

void MeetingWordIndex::clearLocked()
{
    ++m_generation;
    m_entries.clear();
    m_byMeeting.clear();
    m_dead = 0;
    m_vocabulary.clear();
    m_starts.clear();
    m_wordIDs.clear();
    m_postings.clear();
    m_scans.clear();
    m_base.reset();
    m_baseWords = 0;
    m_baseAdded.clear();
    m_unbound.clear();
}

size_t MeetingWordIndex::wordCount() const
{
    QMutexLocker lock(&m_mutex);
    return size_t(wordTotalLocked());
}

size_t MeetingWordIndex::entryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

std::optional<QStringList> MeetingWordIndex::vocabularyWords(const Piece& piece, size_t most) const
{
    QMutexLocker lock(&m_mutex);
    const std::vector<qint32> words = wordsLocked(piece);
    if (words.size() > most)
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(words.size()));
    for (qint32 w : words)
        out.append(wordLocked(w).toString());
    return out;
}

size_t MeetingWordIndex::bytes() const
{
    QMutexLocker lock(&m_mutex);
    size_t n = size_t(m_vocabulary.capacity()) * sizeof(QChar) + m_starts.capacity() * sizeof(qsizetype)
             + m_postings.capacity() * sizeof(Word) + m_entries.capacity() * sizeof(Entry);
    for (const Word& w : m_postings)
        n += w.bytes();
    for (const auto& [word, w] : m_baseAdded)
        n += sizeof(w) + w.bytes();
    // The word table: a node and a key of the vocabulary's size per word.
    n += m_wordIDs.bytes();
    for (const Entry& e : m_entries)
        n += size_t(e.title.capacity()) * sizeof(QChar) + e.source.parts.capacity() * sizeof(QString);
    return n;
}

qint32 MeetingWordIndex::countLocked(qint32 word) const
{
    qint32 n = 0;
    for (Place place : {transcriptPlace, beforePlace, afterPlace})
        forEachPostingLocked(word, place, [&](const PostingView& posting) { n += posting.count; });
    return n;
}

MeetingWordIndex::Word& MeetingWordIndex::addedLocked(qint32 word)
{
    return word < m_baseWords ? m_baseAdded[word] : m_postings[size_t(word - m_baseWords)];
}

std::optional<QByteArray> MeetingWordIndex::storedForm(const Entries& entries, const std::vector<quint64>& stamps) const
{
    Turn lock(*this);
    if (entries.generation != m_generation)
        return std::nullopt;
    // Numbered afresh in the index's order, so that each word's entries stay ascending.
    std::vector<quint64> stampOf(m_entries.size(), 0);
    for (size_t i = 0; i < entries.ids.size() && i < stamps.size(); ++i)
        if (entries.ids[i] >= 0 && size_t(entries.ids[i]) < stampOf.size())
            stampOf[size_t(entries.ids[i])] = stamps[i];
    std::vector<qint32> renumbered(m_entries.size(), -1);
    StoredWordIndex::Builder form;
    qint32 kept = 0;
    for (size_t e = 0; e < m_entries.size(); ++e) {
        if (stampOf[e] == 0)
            continue;
        renumbered[e] = kept++;
        form.addEntry(m_entries[e].id, stampOf[e], titleLocked(qint32(e)));
    }
    const qint32 total = wordTotalLocked();
    for (qint32 w = 0; w < total; ++w) {
        std::array<Posting, StoredWordIndex::places> postings;
        for (Place place : {transcriptPlace, beforePlace, afterPlace})
            forEachPostingLocked(w, place, [&](const PostingView& posting) {
                posting.forEach([&](qint32 e) {
                    if (renumbered[size_t(e)] >= 0)
                        postings[place].add(renumbered[size_t(e)]);
                });
            });
        if (postings[0].empty() && postings[1].empty() && postings[2].empty())
            continue;
        form.addWord(wordLocked(w), {postings[0].view(), postings[1].view(), postings[2].view()});
    }
    if (m_base && m_base->damaged())
        return std::nullopt; // read from damaged postings
    return form.form();
}

bool MeetingWordIndex::restore(std::shared_ptr<const StoredWordIndex> stored)
{
    Turn lock(*this);
    if (!stored || !m_entries.empty() || wordTotalLocked() > 0)
        return false;
    ++m_generation;
    m_scans.clear();
    m_base = std::move(stored);
    m_baseWords = m_base->wordCount();
    // Every stored entry is dead until its meeting is found.
    const qint32 count = m_base->entryCount();
    m_entries.resize(size_t(count));
    m_unbound.reserve(count);
    m_byMeeting.reserve(count); // bound all at once at a launch: grown once
    for (qint32 e = 0; e < count; ++e) {
        Entry& entry = m_entries[size_t(e)];
        entry.id = m_base->entryId(e);
        entry.alive = false;
        m_unbound.insert(entry.id, e);
    }
    m_dead = count;
    m_binding = true;
    m_wordIDs.rebuild();
    return true;
}

bool MeetingWordIndex::bind(const Meeting& meeting, quint64 stamp)
{
    if (stamp == 0)
        return false;
    MeetingTextSource source = MeetingTextSource::of(meeting);
    Turn lock(*this);
    const auto it = m_unbound.constFind(meeting.id);
    if (it == m_unbound.constEnd() || m_base->entryStamp(*it) != stamp || m_byMeeting.contains(meeting.id))
        return false;
    const qint32 e = *it;
    m_unbound.erase(it);
    m_entries[size_t(e)].source = std::move(source);
    m_entries[size_t(e)].alive = true;
    --m_dead;
    m_byMeeting.insert(meeting.id, e);
    return true;
}

void MeetingWordIndex::unbind(const Meeting& meeting)
{
    Turn lock(*this);
    const auto it = m_byMeeting.constFind(meeting.id);
    if (!m_binding || it == m_byMeeting.constEnd() || !m_base || *it >= m_base->entryCount())
        return;
    Entry& entry = m_entries[size_t(*it)];
    if (!entry.alive || !entry.source.sharesTextWith(meeting))
        return; // indexed again since, from another text
    entry.alive = false;
    entry.source = {};
    ++m_dead;
    m_unbound.insert(meeting.id, *it);
    m_byMeeting.erase(it);
}

void MeetingWordIndex::endBinding()
{
    Turn lock(*this);
    m_unbound.clear();
    m_binding = false;
}

bool MeetingWordIndex::readsStored() const
{
    QMutexLocker lock(&m_mutex);
    return bool(m_base);
}
