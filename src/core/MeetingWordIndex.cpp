/*
 * Keeps an inverted index from words to meetings, so that a piece of text is searched in a list of
 * distinct words instead of in every transcript. All words lie in one string, each closed by a
 * space, and a word's number leads to its start there and to its posting, the ascending list of
 * entries that have it. A meeting whose text changes gets a new entry, and the old one stays
 * behind as dead until compaction. Entry numbers hold only until a compaction or a clear, which
 * m_generation records. Methods ending in Locked need m_mutex held by the caller, and the slow
 * building of words is mostly done outside it.
 */
#include "MeetingWordIndex.h"

#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

// build can run on several threads at once, with or without m_mutex held, so it must not depend on
// either.
MeetingWordIndex::MeetingWordIndex(Build build)
    : m_build(std::move(build))
{
}

// Returns views into the given strings, so texts must outlive the set and stay unchanged.
QSet<QStringView> MeetingWordIndex::distinctRuns(const std::vector<QString>& texts)
{
    QSet<QStringView> runs;
    for (const QString& part : texts) {
        qsizetype start = -1;
        // Goes one step past the end, so that a run reaching the end of the text is closed too.
        for (qsizetype i = 0; i <= part.size(); ++i) {
            const bool space = i == part.size() || part.at(i).isSpace();
            if (space && start >= 0) {
                runs.insert(QStringView(part.constData() + start, i - start));
                start = -1;
            } else if (!space && start < 0) {
                start = i;
            }
        }
    }
    return runs;
}

// Folding can make different runs equal, or put white space into one, so each folded run is split
// again and duplicates are dropped afterwards. The order of the result follows the hash set and
// means nothing.
QStringList MeetingWordIndex::foldedWords(const QSet<QStringView>& runs, const std::function<QString(QStringView)>& fold)
{
    QStringList out;
    QSet<QString> seen;
    seen.reserve(runs.size());
    for (const QStringView run : runs) {
        const QString folded = fold(run);
        qsizetype start = -1;
        for (qsizetype i = 0; i <= folded.size(); ++i) {
            const bool space = i == folded.size() || folded.at(i).isSpace();
            if (space && start >= 0) {
                const QString piece = folded.mid(start, i - start);
                if (!seen.contains(piece)) {
                    seen.insert(piece);
                    out.append(piece);
                }
                start = -1;
            } else if (!space && start < 0) {
                start = i;
            }
        }
    }
    return out;
}

QStringList MeetingWordIndex::foldedWords(const Meeting& meeting, const std::function<QString(QStringView)>& fold)
{
    // Held in a local because the runs are views into these strings.
    const std::vector<QString> texts = MeetingTextSource::of(meeting).texts(true);
    return foldedWords(distinctRuns(texts), fold);
}

bool MeetingWordIndex::isCurrent(const Meeting& meeting)
{
    QMutexLocker lock(&m_mutex);
    MeetingTextSource source = MeetingTextSource::of(meeting);
    return currentLocked(meeting, source) >= 0;
}

// Does nothing when the entry already has this text; otherwise the new entry replaces the old one.
void MeetingWordIndex::add(const Meeting& meeting, const Text& text)
{
    QMutexLocker lock(&m_mutex);
    MeetingTextSource source = MeetingTextSource::of(meeting);
    if (currentLocked(meeting, source) < 0)
        addLocked(meeting, std::move(source), text);
}

// Adds meetings whose words are given as positions in a shared vocabulary, which saves hashing
// each word once per meeting. The callback runs up to twice per meeting with m_mutex held: first
// to count, then to fill. Returning false leaves the meeting out, and positions beyond the
// vocabulary are ignored. titles needs one element per meeting.
void MeetingWordIndex::addByPositions(const QStringList& vocabulary, const std::vector<const Meeting*>& meetings,
                                      const std::vector<QString>& titles,
                                      const std::function<bool(size_t, std::vector<quint32>&)>& words)
{
    QMutexLocker lock(&m_mutex);
    // First how many meetings have each word, so that every list grows once.
    std::vector<quint32> counts(size_t(vocabulary.size()), 0);
    std::vector<char> usable(meetings.size(), 0);
    // Reused between calls and not cleared here, so the callback must replace its content rather
    // than append.
    std::vector<quint32> positions;
    for (size_t k = 0; k < meetings.size(); ++k) {
        MeetingTextSource source = MeetingTextSource::of(*meetings[k]);
        if (currentLocked(*meetings[k], source) >= 0 || !words(k, positions))
            continue;
        usable[k] = 1;
        for (const quint32 p : positions)
            if (p < counts.size())
                ++counts[p];
    }
    // Vocabulary position to word number, -1 until first needed, so each word is looked up in
    // m_wordIDs once.
    std::vector<qint32> ids(counts.size(), -1);
    auto idOf = [&](size_t p) {
        if (ids[p] >= 0)
            return ids[p];
        const QString& word = vocabulary[qsizetype(p)];
        qint32 id = m_wordIDs.value(word, -1);
        if (id < 0) {
            // The new number is the next index of both m_starts and m_postings, so the two must
            // always grow together, along with the vocabulary and m_wordIDs.
            id = qint32(m_starts.size());
            m_wordIDs.insert(word, id);
            m_starts.push_back(m_vocabulary.size());
            m_vocabulary += word;
            m_vocabulary += QLatin1Char(' ');
            m_postings.emplace_back();
        }
        return ids[p] = id;
    };
    // Words that no counted meeting has are passed over and get no number.
    for (size_t p = 0; p < counts.size(); ++p)
        if (counts[p])
            m_postings[size_t(idOf(p))].reserve(m_postings[size_t(idOf(p))].size() + counts[p]);
    for (size_t k = 0; k < meetings.size(); ++k) {
        if (!usable[k] || !words(k, positions))
            continue;
        const Meeting& meeting = *meetings[k];
        MeetingTextSource source = MeetingTextSource::of(meeting);
        if (currentLocked(meeting, source) >= 0)
            continue; // the same meeting given twice
        // The words are left empty because the loop below fills the postings by position.
        addLocked(meeting, std::move(source), Text{titles[k], {}});
        const qint32 entry = m_byMeeting.value(meeting.id);
        for (const quint32 p : positions) {
            if (p >= ids.size())
                continue;
            std::vector<qint32>& posting = m_postings[size_t(idOf(p))];
            // This entry is the newest, so if it is in the list at all it is the last element; a
            // repeated position is caught without a search.
            if (posting.empty() || posting.back() != entry)
                posting.push_back(entry);
        }
    }
}

// Hands out indexes from a shared counter, so a slow item does not hold up the others, and returns
// when all are done. The calling thread works too: 4 threads and 3 items start 2 helpers. work
// must bear being called concurrently for different indexes.
void MeetingWordIndex::parallelFor(size_t count, int threads, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::unique_ptr<QThread>> helpers;
    for (int t = 1; t < std::min<qsizetype>(threads, qsizetype(count)); ++t) {
        helpers.emplace_back(QThread::create(run));
        helpers.back()->start();
    }
    run();
    for (auto& t : helpers)
        t->wait();
}

// Returns the meeting's entry number, or -1 when it has none or its text differs. On success
// source has been moved from; on -1 it is intact and can go on to addLocked.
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
        // The old number stays in the postings, since removing it would mean walking them all;
        // only its hold on the text is released now.
        m_entries[size_t(*it)].alive = false;
        m_entries[size_t(*it)].source = {};
        ++m_dead;
    }
    const auto entry = qint32(m_entries.size());
    m_entries.push_back(Entry{meeting.id, std::move(source), text.title, true});
    m_byMeeting.insert(meeting.id, entry);
    for (const QString& word : text.words) {
        auto id = m_wordIDs.value(word, -1);
        if (id < 0) {
            id = qint32(m_starts.size());
            m_wordIDs.insert(word, id);
            m_starts.push_back(m_vocabulary.size());
            m_vocabulary += word;
            m_vocabulary += QLatin1Char(' ');
            m_postings.emplace_back();
        }
        std::vector<qint32>& posting = m_postings[size_t(id)];
        // Entry numbers only grow, so comparing with the last element is enough to keep the list
        // ascending and free of duplicates.
        if (posting.empty() || posting.back() != entry)
            posting.push_back(entry);
    }
}

void MeetingWordIndex::compactLocked()
{
    // Entries of meetings whose text changed are dropped once they outnumber the
    // live ones; the words nobody has any more go with them.
    const auto live = qint32(m_entries.size()) - m_dead;
    // 256 dead and 256 live entries are compacted; 255 dead ones are left alone however few are
    // live, as rebuilding would cost more than it frees.
    if (m_dead < 256 || m_dead < live)
        return;
    // Old entry number to new one, -1 for the dead.
    std::vector<qint32> renumbered(m_entries.size(), -1);
    std::vector<Entry> entries;
    entries.reserve(size_t(live));
    m_byMeeting.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].alive)
            continue;
        renumbered[i] = qint32(entries.size());
        m_byMeeting.insert(m_entries[i].id, qint32(entries.size()));
        entries.push_back(std::move(m_entries[i]));
    }
    m_entries = std::move(entries);
    m_dead = 0;
    // Tells a lookup that let go of the mutex that the entry numbers it noted are void.
    ++m_generation;

    QString vocabulary;
    std::vector<qsizetype> starts;
    QHash<QString, qint32> ids;
    std::vector<std::vector<qint32>> postings;
    // Words keep their relative order and are appended one after another, so the new starts are
    // ascending, as the binary search in containingLocked needs.
    for (size_t w = 0; w < m_postings.size(); ++w) {
        std::vector<qint32> kept;
        for (qint32 e : m_postings[w])
            if (renumbered[size_t(e)] >= 0)
                kept.push_back(renumbered[size_t(e)]);
        if (kept.empty())
            continue;
        // Leaves out the closing space: in "hola mundo " with starts 0 and 5, the first word ends
        // at 4 and the last at 10.
        const qsizetype end = w + 1 < m_starts.size() ? m_starts[w + 1] - 1 : m_vocabulary.size() - 1;
        const QString word = m_vocabulary.mid(m_starts[w], end - m_starts[w]);
        ids.insert(word, qint32(starts.size()));
        starts.push_back(vocabulary.size());
        vocabulary += word;
        vocabulary += QLatin1Char(' ');
        postings.push_back(std::move(kept));
    }
    m_vocabulary = std::move(vocabulary);
    m_starts = std::move(starts);
    m_wordIDs = std::move(ids);
    m_postings = std::move(postings);
}

// Marks the entries having a word that contains piece. Dead entries are marked as well; lookup
// reads only the slots it asks for.
std::vector<bool> MeetingWordIndex::containingLocked(const QString& piece) const
{
    std::vector<bool> hit(m_entries.size(), false);
    std::vector<qint32> words;
    qsizetype from = 0;
    while (from < m_vocabulary.size()) {
        const qsizetype at = m_vocabulary.indexOf(piece, from);
        if (at < 0)
            break;
        // The last start not after the match names its word: in "hola mundo " with starts 0 and 5,
        // "und" is found at 6, upper_bound gives 2, and the word is 1.
        const auto word = qint32(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin()) - 1;
        words.push_back(word);
        // Continues at the next word, so a word containing the piece several times is listed once.
        from = size_t(word) + 1 < m_starts.size() ? m_starts[size_t(word) + 1] : m_vocabulary.size();
    }
    // The commonest words first: once every entry is found, the rest add nothing.
    std::sort(words.begin(), words.end(), [&](qint32 a, qint32 b) {
        return m_postings[size_t(a)].size() > m_postings[size_t(b)].size();
    });
    size_t found = 0;
    for (qint32 w : words) {
        for (qint32 e : m_postings[size_t(w)]) {
            if (!hit[size_t(e)]) {
                hit[size_t(e)] = true;
                ++found;
            }
        }
        if (found == hit.size())
            break;
    }
    return hit;
}

// For each piece, tells which of the meetings have it, in the order given, after indexing those
// that are missing or out of date. Compaction comes first, before any entry number is noted.
MeetingWordIndex::Lookup MeetingWordIndex::lookup(const std::vector<const Meeting*>& meetings,
                                                  const QStringList& pieces, bool titles)
{
    std::vector<qint32> entries(meetings.size(), -1);
    std::vector<size_t> missing;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        compactLocked();
        generation = m_generation;
        for (size_t i = 0; i < meetings.size(); ++i) {
            MeetingTextSource source = MeetingTextSource::of(*meetings[i]);
            entries[i] = currentLocked(*meetings[i], source);
            if (entries[i] < 0)
                missing.push_back(i);
        }
    }
    // Indexed outside the lock, on several threads when there are many.
    std::vector<Text> built(missing.size());
    // Each call writes its own slot of a vector sized beforehand, so the threads need no lock
    // between them.
    parallelFor(missing.size(), missing.size() > 32 ? std::min(QThread::idealThreadCount(), 8) : 1,
                [&](size_t k) { built[k] = m_build(*meetings[missing[k]]); });

    QMutexLocker lock(&m_mutex);
    // Without a new generation the noted numbers still hold, even if another thread has replaced a
    // meeting since: its dead entry keeps its postings.
    if (generation != m_generation) { // compacted meanwhile: the handles changed
        missing.clear();
        for (size_t i = 0; i < meetings.size(); ++i) {
            MeetingTextSource source = MeetingTextSource::of(*meetings[i]);
            entries[i] = currentLocked(*meetings[i], source);
            if (entries[i] < 0)
                missing.push_back(i);
        }
        // The built texts were matched to the old list of missing meetings by position, so they
        // cannot serve the new one; what is still missing is built again below, under the lock.
        built.clear();
    }
    for (size_t k = 0; k < missing.size(); ++k) {
        const size_t i = missing[k];
        MeetingTextSource source = MeetingTextSource::of(*meetings[i]);
        // Checked again because another thread, or an earlier element of this same list, may have
        // added the meeting meanwhile.
        entries[i] = currentLocked(*meetings[i], source);
        if (entries[i] >= 0)
            continue;
        // Dead entries keep their words until the next compaction, so a meeting
        // given twice with different texts keeps the entry of each.
        addLocked(*meetings[i], std::move(source), k < built.size() ? built[k] : m_build(*meetings[i]));
        entries[i] = m_byMeeting.value(meetings[i]->id);
    }

    Lookup out;
    out.has.reserve(size_t(pieces.size()));
    for (const QString& piece : pieces) {
        // The mutex is held from the last check to here, so every entry number is valid for this
        // vector.
        const std::vector<bool> hit = containingLocked(piece);
        std::vector<bool> has(meetings.size());
        for (size_t i = 0; i < meetings.size(); ++i)
            has[i] = hit[size_t(entries[i])];
        out.has.push_back(std::move(has));
    }
    if (titles) {
        out.titles.reserve(meetings.size());
        for (qint32 e : entries)
            out.titles.push_back(m_entries[size_t(e)].title);
    }
    return out;
}

// Returns at once; the tasks in the global pool share the list and one counter, so each meeting is
// taken by one of them. The tasks keep the list alive but not the index, which must outlast them.
void MeetingWordIndex::warm(std::shared_ptr<const std::vector<Meeting>> meetings, int threads)
{
    if (!meetings || meetings->empty())
        return;
    auto next = std::make_shared<std::atomic<size_t>>(0);
    for (int t = 0; t < std::max(1, threads); ++t) {
        QThreadPool::globalInstance()->start([this, meetings, next] {
            for (size_t i = (*next)++; i < meetings->size(); i = (*next)++) {
                const Meeting& m = (*meetings)[i];
                {
                    // This first check spares building a text that is already indexed. The lock is
                    // dropped during the build so that searches can go on, which is why the check
                    // is repeated before adding.
                    QMutexLocker lock(&m_mutex);
                    MeetingTextSource source = MeetingTextSource::of(m);
                    if (currentLocked(m, source) >= 0)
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
    // The generation moves on rather than back to zero, so a lookup under way notices that its
    // entry numbers are gone.
    ++m_generation;
    m_entries.clear();
    m_byMeeting.clear();
    m_dead = 0;
    m_vocabulary.clear();
    m_starts.clear();
    m_wordIDs.clear();
    m_postings.clear();
}

// Includes words that only dead entries have, until a compaction drops them.
size_t MeetingWordIndex::wordCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_postings.size();
}

// Counts dead entries too, so it can exceed the number of meetings.
size_t MeetingWordIndex::entryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}
