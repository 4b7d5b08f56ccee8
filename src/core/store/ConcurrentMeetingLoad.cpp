#include "ConcurrentMeetingLoad.h"

#include "MeetingIndexFile.h"
#include "MeetingLoadCache.h"
#include "base/LargePages.h"
#include "records/CompactText.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "search/WordPairs.h"
#include "text/TextFolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
// A list as long as the library, made at once: large pages, where the system has
// them, spare most of the first touches of its memory.
template <typename T>
void resizeOnLargePages(std::vector<T>& list, size_t size)
{
    list.reserve(size);
    LargePages::prefer(list.data(), list.capacity() * sizeof(T));
    list.resize(size);
}

// A file changed this recently may change again within its timestamps' resolution
// without its key showing it: it is read from the library until it has settled.
constexpr qint64 settlingNs = qint64(2) * 1000 * 1000 * 1000;

// Cached words are only as good as the foldings that made them: a different
// result on a sample of every script the library may hold makes another cache.
quint64 foldingFingerprint(MeetingIndex& index, const QLocale& locale)
{
    const QString sample = [] {
        QString s;
        auto range = [&](char32_t from, char32_t to) {
            for (char32_t c = from; c <= to; ++c) {
                s += QString::fromUcs4(&c, 1);
                if (c % 24 == 0)
                    s += QLatin1Char(' ');
            }
        };
        range(0x20, 0x7FF);
        range(0x1E00, 0x206F);
        range(0x2100, 0x218F);
        range(0x3000, 0x3040);
        range(0xFB00, 0xFB4F);
        range(0xFF00, 0xFFEF);
        s += QStringLiteral(" e\u0301 I\u0307 \u01C5 \u00DF\u0130 \u00A0x\u202Fy \u0149");
        return s;
    }();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(TextFolder::localeKey(locale).toUtf8());
    hash.addData(index.folder(locale)->fold(sample).toUtf8());
    hash.addData(index.filterFolding().fold(sample).toUtf8());
    quint64 out = 0;
    std::memcpy(&out, hash.result().constData(), sizeof(out));
    return out;
}

// What one load shares with the writing of the cache that follows it.
struct CacheState {
    QString path;
    MeetingLoadCache::Context context;
    std::shared_ptr<const MeetingLoadCache> previous;
    std::mutex writerLock;
    std::shared_ptr<MeetingLoadCache::Writer> writer;
    bool writerFailed = false;
    std::atomic<bool> failureLogged{false};

    // A failure is told once a load: the next one would say the same.
    void logFailure(const QString& reason)
    {
        if (!failureLogged.exchange(true))
            qWarning().noquote() << "La caché de la biblioteca no se pudo escribir (la biblioteca no cambia):" << reason;
    }
    std::vector<std::optional<MeetingLoadCache::Key>> carried; // per folder: its entry, reused as it was
    std::atomic<bool> changed{false};

    MeetingLoadCache::Writer* openWriter()
    {
        std::lock_guard lock(writerLock);
        if (!writer && !writerFailed) {
            auto made = MeetingLoadCache::Writer::create(path, context, previous);
            if (made)
                writer = std::move(*made);
            else {
                writerFailed = true;
                logFailure(made.error().description());
            }
        }
        return writer.get();
    }
};
// Runs `work` on this thread and on more, up to `threadCount` in all. Entries from
// the cache take far less work than a parse: the threads pay only for libraries
// large enough to use them.
void onThreads(const std::function<void()>& work, size_t items, int threadCount)
{
    const size_t workers = std::min<size_t>(size_t(threadCount - 1), items / 16);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t t = 0; t < workers; ++t)
        threads.emplace_back(work);
    work(); // this thread takes its share too
    for (std::thread& t : threads)
        t.join();
}

// Where a meeting's words are: in the previous cache, or in the one being
// written (a meeting read from the library whose words went there).
struct CachedWords {
    QString searchTitle;
    MeetingLoadCache::WordsRef search, filter;
    bool written = false;
    MeetingLoadCache::TextsRef texts; // of an entry taken from the previous cache
    MeetingListFilter::KeptForm wordPairs; // where the cache keeps them, when it does
};

// The room a thread reading folders reuses from one to the next: the store's, the
// file's bytes as handed over (a copy made and freed per file cost a first launch
// a page fault per 4 KB of every meeting.json), and the word pairs'.
struct ReadRoom {
    MeetingStore::ReadScratch scratch;
    QByteArray bytes;
    WordPairsRoom pairs;
};

// What the next launch is to find of the indexes: their entries of the meetings read,
// each with the stamp of the file it was read from.
struct IndexesToStore {
    QString path;
    std::vector<quint64> stamps;
    MeetingWordIndex::Entries search, filter;
};
void storeIndexes(MeetingIndex& index, const QLocale& locale, const IndexesToStore& what,
                  const MeetingLoadCache::Context& context, const std::atomic<bool>* stop)
{
    const std::optional<QByteArray> search = index.searchWords(locale).storedForm(what.search, what.stamps);
    if (!search || (stop && *stop))
        return;
    const std::optional<QByteArray> filter = index.filterWords().storedForm(what.filter, what.stamps);
    if (!filter || (stop && *stop))
        return; // renumbered meanwhile: the next launch stores them
    if (auto written = MeetingIndexFile::write(what.path, context, *search, *filter); !written)
        qWarning().noquote() << "El índice de búsqueda no se pudo guardar (se rehace en el próximo inicio):"
                             << written.error().description();
}

// One cached launch, step by step (run()): the cache opened and the library listed
// from it; the folders listed and their keys looked up; each folder taken from the
// cache or read from the library; the cached texts checked while the words fill the
// indexes; what the cache held damaged read again; the result and the cache's next
// version.
class CachedLaunch {
public:
    CachedLaunch(const MeetingStore& store, MeetingIndex& index, const std::atomic<bool>* stop, const QString& cachePath,
                 const MeetingLoadProgress* progress)
        : m_store(store)
        , m_index(index)
        , m_stop(stop)
        , m_progress(progress)
        , m_listFirst(progress && progress->listedFromCache)
    {
        m_cache->path = cachePath.isEmpty() ? MeetingLoadCache::defaultPath(store.rootPath()) : cachePath;
        m_cacheFound = !m_cache->path.isEmpty() && QFileInfo::exists(m_cache->path);
    }

    CachedMeetingLoad run()
    {
        // The cache is opened (its list read and checked) while the library's folders are
        // listed and their keys looked up.
        std::thread opening([this] { openCache(); });
        auto names = m_store.meetingFolderNames();
        if (!names) {
            opening.join();
            return {unexpected(names.error()), {}};
        }
        m_names = std::move(*names);
        startKeyLookUps(opening);
        if (opening.joinable())
            opening.join();
        if (m_progress && m_progress->started)
            m_progress->started(m_names.size());
        tellListedGone();
        takeOrReadEachFolder();
        m_index.searchWords(m_locale).endBinding();
        m_index.filterWords().endBinding();
        m_keysDone = true;
        for (std::thread& t : m_lookingUp)
            t.join();
        m_listedAt.clear();
        m_listedEntries = {}; // its room too: a list as long as the library, of entries taken by now
        if (m_cache->previous)
            m_cache->previous->readAheadAgain();
        if (m_progress && m_progress->foldersChecked && !stopped())
            m_progress->foldersChecked();
        checkTextsAndFillIndexes();
        rereadDamaged();
        noteTextsChecked();
        if (m_restored && !stopped())
            MeetingIndexFile::noteChecked(m_indexPath, m_indexCheckedNote);
        keepWordPairs();
        noteIndexesToStore();
        return result();
    }

private:
    enum : quint8 { keyUntaken, keyTaken, keyFound };
    enum : quint8 { unchecked, sound, textsToReread, abandoned };
    static constexpr size_t notListed = size_t(-1);
    // The most meetings listed but not held by the stored indexes that are indexed from
    // their texts while the list is shown (about a second of a core at most).
    static constexpr size_t listedIndexedAtMost = 256;

    bool stopped() const { return m_stop && *m_stop; }
    // Two parts of the work at once (most often the search index's and the filter
    // index's): the second on a thread of its own, the caller waits for both.
    template <typename Here, typename Beside>
    static void sideBySide(Here&& here, Beside&& beside)
    {
        std::thread thread(std::forward<Beside>(beside));
        here();
        thread.join();
    }

    void told(const std::optional<Meeting>& meeting) const
    {
        if (m_progress && m_progress->folderRead)
            m_progress->folderRead(meeting ? &*meeting : nullptr);
    }
    void toldAgain(const std::optional<Meeting>& listed, const std::optional<Meeting>& reread) const
    {
        if (listed && m_progress && m_progress->folderReread)
            m_progress->folderReread(*listed, reread ? &*reread : nullptr);
    }
    // A meeting as it was listed, for the few that changed since: its entry in the
    // cache read again (the same) rather than every listed one kept twice.
    std::optional<Meeting> asListed(size_t k) const
    {
        auto entry = m_cache->previous->entry(m_listedKeys[k]);
        return entry ? std::optional<Meeting>(std::move(entry->meeting)) : std::nullopt;
    }

    // On its own thread, while the folders are listed.
    void openCache()
    {
        m_cache->context = {m_store.rootPath(), TextFolder::localeKey(m_locale), foldingFingerprint(m_index, m_locale)};
        if (m_cache->path.isEmpty())
            m_cache->writerFailed = true; // nowhere to keep one: every launch parses
        else
            m_cache->previous = MeetingLoadCache::open(m_cache->path, m_cache->context);
        // The stored indexes are taken back while the list is decoded (the index file's
        // tables wait for the disk): only binding the meetings listed waits for both.
        sideBySide(
            [&] {
                if (m_listFirst && m_cache->previous && !stopped())
                    listFromCache();
            },
            [this] { restoreIndexes(); });
        bindListed();
    }

    // The indexes the last launch stored, read where they lie: each meeting found
    // unchanged is bound to its entry as its folder is taken (bindStoredEntry).
    void restoreIndexes()
    {
        if (m_cache->path.isEmpty() || stopped())
            return;
        // An index that holds meetings already (a library read again) keeps them, and
        // the stored one stays as it is.
        if (m_index.searchWords(m_locale).entryCount() > 0 || m_index.filterWords().entryCount() > 0) {
            m_indexesHeld = true;
            return;
        }
        m_indexPath = MeetingIndexFile::pathBeside(m_cache->path);
        const auto stored = MeetingIndexFile::open(m_indexPath, m_cache->context);
        if (!stored)
            return;
        m_storedEntries = stored->search->entryCount();
        m_indexCheckedNote = stored->checkedNote;
        bool searchRestored = false, filterRestored = false;
        sideBySide([&] { searchRestored = m_index.searchWords(m_locale).restore(stored->search); },
                   [&] { filterRestored = m_index.filterWords().restore(stored->filter); });
        m_restored = searchRestored && filterRestored;
    }
    // The meetings listed, bound to their stored entries by the content their heads
    // were made from: both indexes answer for the whole list before any folder is
    // looked at. A folder found changed is indexed again as it is read (its texts
    // differ, so the entry is not current for it); one gone or unreadable unbinds it.
    void bindListed()
    {
        if (!m_restored || m_listedEntries.empty() || stopped())
            return;
        const size_t count = m_listedEntries.size();
        m_listedStamps.assign(count, 0);
        std::vector<char> inFilter(count, 0);
        const auto bindEach = [&](MeetingWordIndex& words, std::vector<char>& bound) {
            for (size_t k = 0; k < count && !stopped(); ++k)
                if (m_listedEntries[k])
                    bound[k] = words.bind(m_listedEntries[k]->meeting, m_listedEntries[k]->contentHash);
        };
        std::vector<char> inSearch(count, 0);
        sideBySide([&] { bindEach(m_index.searchWords(m_locale), inSearch); },
                   [&] { bindEach(m_index.filterWords(), inFilter); });
        std::vector<const Meeting*> unbound;
        for (size_t k = 0; k < count; ++k) {
            if (inSearch[k] && inFilter[k])
                m_listedStamps[k] = m_listedEntries[k]->contentHash;
            else if (m_listedEntries[k])
                unbound.push_back(&m_listedEntries[k]->meeting);
        }
        indexListedUnbound(unbound);
    }
    // The few meetings listed that the stored indexes do not hold as they are (changed
    // since the indexes were stored) are indexed from their texts, so that the search
    // is complete for the whole list; the window is told so. Many are left for the
    // load to index as before (the search is complete when it ends).
    void indexListedUnbound(const std::vector<const Meeting*>& unbound)
    {
        if (stopped() || unbound.size() > listedIndexedAtMost)
            return;
        if (!unbound.empty())
            sideBySide([&] { (void)m_index.searchWords(m_locale).entries(unbound, false); },
                       [&] { (void)m_index.filterWords().entries(unbound, false); });
        if (m_progress->listedSearchable && !stopped())
            m_progress->listedSearchable();
    }
    // Listed meeting k, whose folder is gone or no longer reads: its stored entries
    // dead again, where it was bound as listed.
    void unbindListed(size_t k)
    {
        if (k >= m_listedStamps.size() || m_listedStamps[k] == 0)
            return;
        const Meeting& listed = m_listedEntries[k]->meeting;
        m_index.searchWords(m_locale).unbind(listed);
        m_index.filterWords().unbind(listed);
    }
    // Whether the folder's meeting, read from a file of this content, was found in both stored indexes.
    bool bindStoredEntry(size_t i, quint64 stamp)
    {
        m_stamps[i] = stamp;
        if (!m_restored || stamp == 0)
            return false;
        const Meeting& m = *m_outcomes[i].meeting;
        // Bound as listed, from this very content: its entries are current unless a
        // copy of the meeting in another folder was indexed over them meanwhile.
        if (const size_t k = m_listedIndex[i]; k < m_listedStamps.size() && m_listedStamps[k] == stamp) {
            m_bound[i] = m_index.searchWords(m_locale).isCurrent(m) && m_index.filterWords().isCurrent(m);
            if (m_bound[i])
                return true;
        }
        const bool search = m_index.searchWords(m_locale).bind(m, stamp);
        const bool filter = m_index.filterWords().bind(m, stamp);
        m_bound[i] = search && filter;
        return m_bound[i];
    }

    // A meeting kept in two folders (a copy) is listed once, from the folder that
    // lists it when the folders are read; the other is read as any folder.
    void listOnceEachMeeting(std::vector<std::optional<MeetingLoadCache::Entry>>& listedEntries) const
    {
        QHash<QUuid, size_t> listing;
        listing.reserve(qsizetype(m_listedKeys.size()));
        for (size_t k = 0; k < m_listedKeys.size(); ++k) {
            if (!listedEntries[k])
                continue;
            const auto it = listing.find(listedEntries[k]->meeting.id);
            if (it == listing.end()) {
                listing.insert(listedEntries[k]->meeting.id, k);
            } else if (MeetingStore::listsBefore(m_listedKeys[k].folderName, m_listedKeys[*it].folderName)) {
                listedEntries[*it].reset();
                *it = k;
            } else {
                listedEntries[k].reset();
            }
        }
    }

    // The meetings the cache holds handed to the list before any folder is looked at.
    void listFromCache()
    {
        m_listedKeys = m_cache->previous->keys();
        // Two lists as long as the library, filled at once: large pages, where the
        // system has them, spare most of the first touches of their memory.
        std::vector<std::optional<MeetingLoadCache::Entry>> listedEntries;
        resizeOnLargePages(listedEntries, m_listedKeys.size());
        std::vector<Meeting> meetings;
        meetings.reserve(m_listedKeys.size());
        LargePages::prefer(meetings.data(), meetings.capacity() * sizeof(Meeting));
        // The list's own memory is touched while the entries are read: on some machines
        // (virtual ones among them) the first touch of fresh memory costs more than
        // moving the meetings into it, and the list would wait for it afterwards.
        std::thread touching([&meetings] {
            std::memset(static_cast<void*>(meetings.data()), 0, meetings.capacity() * sizeof(Meeting));
        });
        std::atomic<size_t> nextListed{0};
        onThreads([&] {
            MeetingLoadCache::SharedStrings shared; // this thread's
            for (size_t k = nextListed++; k < m_listedKeys.size() && !stopped(); k = nextListed++)
                listedEntries[k] = m_cache->previous->entry(m_listedKeys[k], &shared);
        }, m_listedKeys.size(), m_cores);
        touching.join();
        if (stopped())
            return;
        listOnceEachMeeting(listedEntries);
        // Handed over in the list's order, for the list to take them as they are.
        std::vector<size_t> order;
        order.reserve(m_listedKeys.size());
        m_listedAt.reserve(qsizetype(m_listedKeys.size()));
        for (size_t k = 0; k < m_listedKeys.size(); ++k) {
            if (!listedEntries[k])
                continue; // a head that does not read back: its folder is read as any other
            m_listedAt.insert(m_listedKeys[k].folderName, k);
            order.push_back(k);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return listedEntries[a]->meeting.startedAt > listedEntries[b]->meeting.startedAt;
        });
        // Copies (their texts and strings shared): the entries are kept for their folders
        // to take when their keys are found unchanged, rather than read from the cache again.
        for (const size_t k : order)
            meetings.push_back(listedEntries[k]->meeting);
        m_listedEntries = std::move(listedEntries);
        m_progress->listedFromCache(std::move(meetings));
    }

    // Each folder's key is a look-up of two entries on the disk. After a reboot those
    // wait for the disk, one at a time per thread, far longer than the rest of the
    // check: more threads than cores look them up ahead of the checking threads (a
    // disk serves many at once), each key found once, by whichever thread comes first.
    // They start as soon as the folders are listed, while the cache is still read.
    void startKeyLookUps(std::thread& opening)
    {
        m_root = std::make_unique<MeetingLoadCache::RootFolder>(m_store.rootPath());
        m_keyState.reset(new std::atomic<quint8>[m_names.size()]);
        for (size_t i = 0; i < m_names.size(); ++i)
            m_keyState[i].store(keyUntaken, std::memory_order_relaxed);
        m_keys.resize(m_names.size());
        const size_t lookUpThreads = m_cacheFound ? std::min<size_t>(64, m_names.size() / 256) : 0;
        // Where the cache lists the library first, the list is made before the look-ups
        // ask the same disk for thousands of other places: each look-up of a cold
        // folder also costs the system far more CPU than it waits, and dozens of them
        // would take the cores the list is made on.
        if (m_listFirst && lookUpThreads > 0)
            opening.join();
        for (size_t t = 0; t < lookUpThreads; ++t)
            m_lookingUp.emplace_back([this] {
                for (size_t i = m_nextKey++; i < m_names.size() && !m_keysDone && !stopped(); i = m_nextKey++)
                    lookUp(i);
            });
    }
    // Looks the key up unless another thread took it first.
    void lookUp(size_t i)
    {
        quint8 untaken = keyUntaken;
        if (!m_keyState[i].compare_exchange_strong(untaken, keyTaken))
            return;
        m_keys[i] = MeetingLoadCache::keyOf(*m_root, m_names[i]);
        m_keyState[i].store(keyFound, std::memory_order_release);
        m_keyState[i].notify_all();
    }
    std::optional<MeetingLoadCache::Key> keyFor(size_t i)
    {
        lookUp(i);
        m_keyState[i].wait(keyTaken, std::memory_order_acquire);
        return std::move(m_keys[i]);
    }

    // Each folder's place among those listed from the cache. Those listed whose folder
    // is gone are told first: a folder renamed since is then read as a new one, not
    // taken for the meeting it was listed as.
    void tellListedGone()
    {
        m_listedIndex.assign(m_names.size(), notListed);
        if (!m_listedAt.isEmpty()) {
            std::vector<char> present(m_listedKeys.size(), 0);
            for (size_t i = 0; i < m_names.size(); ++i)
                if (const auto it = m_listedAt.constFind(m_names[i]); it != m_listedAt.constEnd()) {
                    m_listedIndex[i] = *it;
                    present[*it] = 1;
                }
            for (const size_t k : std::as_const(m_listedAt)) {
                if (present[k] || stopped())
                    continue;
                unbindListed(k);
                toldAgain(asListed(k), std::nullopt);
            }
        }
        m_cache->carried.resize(m_names.size());
        resizeOnLargePages(m_cachedWords, m_names.size());
        resizeOnLargePages(m_outcomes, m_names.size());
        m_stamps.assign(m_names.size(), 0);
        m_bound.assign(m_names.size(), 0);
    }

    // Every folder, on several threads: its meeting taken from the cache under its
    // key, or read from the library.
    void takeOrReadEachFolder()
    {
        // When most meetings are parsed, a quarter of the cores is left to the window and
        // the rest of the launch: with every core parsing, each meeting costs more CPU
        // (memory and the allocator shared by more threads, more so on a busy machine)
        // and the list comes no sooner.
        const bool mostlyParsed = !m_cache->previous || m_cache->previous->entryCount() < qsizetype(m_names.size() / 2);
        std::atomic<size_t> next{0};
        onThreads([&] {
            ReadRoom room; // this thread's
            for (size_t i = next++; i < m_names.size() && !stopped(); i = next++)
                takeOrRead(i, room);
        }, m_names.size(), mostlyParsed ? std::max(std::min(m_cores, 2), m_cores - m_cores / 4) : m_cores);
    }
    void takeOrRead(size_t i, ReadRoom& room)
    {
        const auto key = keyFor(i);
        // A folder listed from the cache is counted, and told again only where it reads otherwise.
        const bool listed = m_listedIndex[i] != notListed;
        if (key && m_cache->previous) {
            if (auto entry = listedOrCachedEntry(i, *key)) {
                m_outcomes[i].meeting = std::move(entry->meeting);
                m_cachedWords[i] = CachedWords{std::move(entry->searchTitle), entry->searchWords, entry->filterWords,
                                               false, entry->texts, {entry->wordPairs, std::move(entry->keeper)}};
                m_cache->carried[i] = key;
                bindStoredEntry(i, entry->contentHash);
                if (!listed) {
                    told(m_outcomes[i].meeting);
                    return;
                }
                told(std::nullopt);
                if (leftMidWork(*m_outcomes[i].meeting))
                    toldAgain(*m_outcomes[i].meeting, m_outcomes[i].meeting);
                return;
            }
        }
        readFromLibrary(i, key, room);
        if (!listed) {
            told(m_outcomes[i].meeting);
            return;
        }
        if (!m_outcomes[i].meeting)
            unbindListed(m_listedIndex[i]);
        told(std::nullopt);
        toldAgain(asListed(m_listedIndex[i]), m_outcomes[i].meeting);
    }

    // The cache's entry for the folder's key: the one listed, when it was listed under that very key.
    std::optional<MeetingLoadCache::Entry> listedOrCachedEntry(size_t i, const MeetingLoadCache::Key& key)
    {
        const size_t k = m_listedIndex[i];
        if (k != notListed && m_listedEntries[k] && m_listedKeys[k] == key)
            return std::exchange(m_listedEntries[k], std::nullopt);
        return m_cache->previous->entry(key);
    }

    // Folder i read from the library (its meeting parsed, indexed or written to the cache).
    void readFromLibrary(size_t i, const std::optional<MeetingLoadCache::Key>& key, ReadRoom& room)
    {
        MeetingStore::ReadScratch& scratch = room.scratch;
        QByteArray& bytes = room.bytes; // the file read once: parsed, then hashed for the cache
        // Its transcript is read for its words as parsed, not unpacked again.
        const TextScratch::KeepingLastMade transcriptAsParsed(scratch.texts);
        m_outcomes[i] = m_store.loadFolder(m_names[i], bytes, scratch);
        if (!m_outcomes[i].meeting)
            return;
        bindStoredEntry(i, MeetingLoadCache::contentHash(bytes));
        // Its words are found while its text is at hand, by the thread that read it.
        Meeting& m = *m_outcomes[i].meeting;
        LocalSearchIndex::MeetingWords words = LocalSearchIndex::foldedWords(m_index, m, m_locale, &scratch.texts);
        if (key && key->modifiedNs < m_settledBefore) {
            m_cache->changed = true;
            if (MeetingLoadCache::Writer* writer = m_cache->openWriter()) {
                // Those written to the cache go into the indexes with the cached ones,
                // as positions: the words are then looked up once, not meeting by meeting.
                // The phrase filter's word pairs are noted while the text is at hand
                // too, and kept with it: a launch that reads the cache reads them there.
                const QByteArray pairs = MeetingListFilter::wordPairsForm(m_index, m, &scratch.texts, &room.pairs);
                if (auto written = writer->add(*key, m, words.searchTitle, words.searchWords, words.filterWords,
                                               words.filterWhere, QByteArrayView(bytes), pairs)) {
                    MeetingListFilter::KeptForm keptPairs;
                    if (written->mapped) {
                        keptPairs = {written->wordPairs, written->mapped};
                        // Its long texts are read where they were just written, as a launch
                        // that reads the cache reads them, before any copy of it is handed on.
                        CompactText::readFromPackedForms(m.transcript, m.transcriptSegments, written->transcript,
                                                         written->segments, std::move(written->mapped));
                    }
                    m_cachedWords[i] = CachedWords{std::move(words.searchTitle), written->search, written->filter, true,
                                                   {}, std::move(keptPairs)};
                    return;
                }
            }
        }
        LocalSearchIndex::add(m_index, m, words, m_locale);
    }

    // The cached meetings were listed on their heads: their texts are read
    // now, once, and a meeting whose texts are not as written is read from the
    // library instead, before the load's result (or a save) relies on them.
    // Their words go into the indexes as they are found sound, folder by folder
    // behind the check, so the indexes fill meanwhile instead of after it.
    void checkTextsAndFillIndexes()
    {
        static_assert(MeetingLoadCache::placeBits == MeetingWordIndex::placeBits);
        const size_t count = m_names.size();
        m_checked.reset(new std::atomic<quint8>[count]);
        // A cache whose records an earlier launch found intact, unchanged since, is not
        // read again: its texts check their own checksums as they are first read.
        m_checkingTexts = m_cache->previous && !m_cache->previous->recordsChecked();
        for (size_t i = 0; i < count; ++i)
            m_checked[i].store(m_checkingTexts && m_cache->carried[i] ? unchecked : sound, std::memory_order_relaxed);
        // Meetings whose words in the cache did not read back (a list damaged on the disk):
        // the indexes leave them out, and they are read from the library after the fill.
        m_wordsUnread.reset(new std::atomic<bool>[count]);
        for (size_t i = 0; i < count; ++i)
            m_wordsUnread[i].store(false, std::memory_order_relaxed);
        std::vector<std::thread> checkers;
        if (m_checkingTexts && !stopped()) {
            // The window's thread and the two indexes' fills keep a core each where there
            // are enough (the fills are what the end of the loading waits for), half of
            // them where there are few.
            const int threads = std::max({1, m_cores / 2, m_cores - 3});
            m_checkersLeft = threads;
            for (int t = 0; t < threads; ++t)
                checkers.emplace_back([this] { checkTexts(); });
        }
        std::vector<size_t> withWords; // those the stored indexes did not have
        for (size_t i = 0; i < count; ++i)
            if (m_cachedWords[i] && !m_bound[i])
                withWords.push_back(i);
        if (!stopped())
            fillIndexes(withWords);
        for (std::thread& t : checkers)
            t.join();
    }
    void checkTexts()
    {
        std::vector<char> buffer; // this thread's, for each record's texts in turn
        const size_t count = m_names.size();
        for (size_t i = m_checking++; i < count && !stopped(); i = m_checking++) {
            if (m_checked[i].load(std::memory_order_relaxed) != unchecked)
                continue;
            const bool textsDamaged = !m_cache->previous->textsIntact(m_cachedWords[i]->texts, buffer);
            m_checked[i].store(textsDamaged ? textsToReread : sound);
            m_checked[i].notify_all();
        }
        if (--m_checkersLeft == 0 && stopped()) {
            // Whatever a stop left unchecked is never waited for.
            for (size_t i = 0; i < count; ++i) {
                quint8 expected = unchecked;
                if (m_checked[i].compare_exchange_strong(expected, abandoned))
                    m_checked[i].notify_all();
            }
        }
    }

    const MeetingLoadCache::Writer* writerNow() const
    {
        std::lock_guard lock(m_cache->writerLock);
        return m_cache->writer.get(); // kept until writeCache has run, which is after this
    }

    // The words of these meetings go into each index, the two indexes side by side, as
    // positions in the cache's words, each meeting once the check found it sound. The
    // new cache's words start with the previous one's, at the same positions.
    void fillIndexes(const std::vector<size_t>& which)
    {
        const MeetingLoadCache::Writer* writer = writerNow();
        if (which.empty() || !(m_cache->previous || writer))
            return;
        const QStringList& vocabulary = writer ? writer->vocabulary() : m_cache->previous->vocabulary();
        std::vector<const Meeting*> meetings;
        std::vector<QString> titles, noTitles;
        for (const size_t i : which) {
            meetings.push_back(&*m_outcomes[i].meeting);
            titles.push_back(m_cachedWords[i]->searchTitle);
        }
        noTitles.resize(meetings.size());
        // Waited for with the index free: a check waits for the disk.
        const auto awaited = [&](size_t k) { m_checked[which[k]].wait(unchecked); };
        const auto read = [&](size_t k, bool search, std::vector<quint32>& out) {
            const size_t i = which[k];
            if (m_checked[i].load() != sound)
                return false; // read from the library after this
            if (m_progress && m_progress->meetingWordsRead)
                m_progress->meetingWordsRead();
            const CachedWords& w = *m_cachedWords[i];
            const MeetingLoadCache::WordsRef& ref = search ? w.search : w.filter;
            const bool read = w.written ? writer->words(ref, out) : m_cache->previous->words(ref, out);
            if (!read)
                m_wordsUnread[i] = true;
            return read;
        };
        std::thread filter([&] {
            m_index.filterWords().addByPositions(
                vocabulary, meetings, noTitles, [&](size_t k, std::vector<quint32>& out) { return read(k, false, out); },
                awaited);
        });
        m_index.searchWords(m_locale).addByPositions(
            vocabulary, meetings, titles, [&](size_t k, std::vector<quint32>& out) { return read(k, true, out); }, awaited);
        filter.join();
    }

    // The meetings whose texts or words the cache held damaged, read from the library.
    void rereadDamaged()
    {
        std::vector<size_t> reread;
        ReadRoom room;
        for (size_t i = 0; i < m_names.size() && !stopped(); ++i) {
            const bool textsDamaged = m_checked[i].load() == textsToReread;
            if (!textsDamaged && !m_wordsUnread[i])
                continue;
            const std::optional<MeetingLoadCache::Key> key = std::exchange(m_cache->carried[i], std::nullopt);
            m_cachedWords[i].reset();
            qWarning().noquote() << (textsDamaged ? "La caché de la biblioteca tenía dañado el texto de"
                                                  : "La caché de la biblioteca tenía dañadas las palabras de")
                                 << m_names[i] << "; se lee de la biblioteca.";
            const Meeting listed = *m_outcomes[i].meeting; // shares its texts
            m_bound[i] = 0;
            readFromLibrary(i, key, room);
            if (m_cachedWords[i]) {
                // Its words went to the new cache as it was read: sound now.
                m_checked[i].store(sound);
                reread.push_back(i);
            }
            toldAgain(listed, m_outcomes[i].meeting);
        }
        if (!stopped())
            fillIndexes(reread);
    }

    // A check that found every record of the cache intact is noted beside it, for the
    // launches that find the file as it is to skip it.
    void noteTextsChecked()
    {
        if (!m_checkingTexts || stopped())
            return;
        size_t checked = 0;
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (m_checked[i].load() != sound || m_wordsUnread[i])
                return;
            checked += m_cache->carried[i].has_value();
        }
        if (qsizetype(checked) == m_cache->previous->entryCount())
            m_cache->previous->noteRecordsChecked();
    }

    // The phrase filter's word pairs where the cache keeps them (their texts are
    // checked by now, with the pairs kept beside them).
    void keepWordPairs()
    {
        if (stopped())
            return;
        std::vector<const Meeting*> meetings;
        std::vector<MeetingListFilter::KeptForm> pairs;
        meetings.reserve(m_names.size());
        pairs.reserve(m_names.size());
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (!m_cachedWords[i] || m_checked[i].load() != sound)
                continue;
            meetings.push_back(&*m_outcomes[i].meeting);
            pairs.push_back(m_cachedWords[i]->wordPairs);
        }
        if (!meetings.empty())
            MeetingListFilter::keepWordPairs(m_index, meetings, pairs);
    }

    // Whether the indexes are to be stored for the next launch, and what with: they
    // are when none was stored, or when many meetings were not found there (changed,
    // added) or many it holds are gone; a few are answered from memory meanwhile.
    // Each entry is stored with the stamp of the file its meeting was read from.
    void noteIndexesToStore()
    {
        if (stopped() || m_cache->path.isEmpty() || m_indexesHeld)
            return;
        m_indexPath = MeetingIndexFile::pathBeside(m_cache->path);
        std::vector<const Meeting*> meetings;
        std::vector<quint64> stamps;
        size_t bound = 0;
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (!m_outcomes[i].meeting)
                continue;
            meetings.push_back(&*m_outcomes[i].meeting);
            stamps.push_back(m_stamps[i]);
            bound += m_bound[i];
        }
        const size_t allowed = std::max<size_t>(64, meetings.size() / 16);
        const size_t gone = size_t(m_storedEntries) > bound ? size_t(m_storedEntries) - bound : 0;
        if (m_restored && meetings.size() - bound <= allowed && gone <= allowed)
            return;
        auto store = std::make_shared<IndexesToStore>();
        store->path = m_indexPath;
        store->stamps = std::move(stamps);
        store->search = m_index.searchWords(m_locale).entries(meetings, false);
        store->filter = m_index.filterWords().entries(meetings, false);
        m_indexesToStore = std::move(store);
    }

    // The meetings, and the writing of the cache's next version when it changed.
    CachedMeetingLoad result()
    {
        const auto carried = size_t(std::count_if(m_cache->carried.begin(), m_cache->carried.end(),
                                                  [](const auto& k) { return k.has_value(); }));
        CachedMeetingLoad out{MeetingStore::assemble(std::move(m_outcomes), m_store.rootPath()), {}, carried};
        if (stopped())
            return out;
        // Entries of folders gone or changed since are dropped, and those taken by their
        // content kept under their new keys, by writing the cache's next version.
        const bool stale = m_cache->previous
            && (qsizetype(carried) < m_cache->previous->entryCount() || m_cache->previous->recognisedCount() > 0);
        if (!m_cache->changed && !stale && !m_indexesToStore)
            return out;
        // The indexes are read after the load ends (each copy of a meeting shares its
        // texts with its entries): kept alive by their owner's hold where there is one.
        std::shared_ptr<MeetingIndex> holder = m_index.weak_from_this().lock();
        // The cache first: it is what a launch needs most, and the index is made from it.
        out.writeCache = [cache = m_cache, stop = m_stop, writeCache = m_cache->changed || stale,
                          toStore = m_indexesToStore, index = &m_index, holder, locale = m_locale] {
            if (writeCache)
                writeNextVersion(*cache, stop);
            if (toStore && !(stop && *stop))
                storeIndexes(*index, locale, *toStore, cache->context, stop);
        };
        return out;
    }
    static void writeNextVersion(CacheState& cache, const std::atomic<bool>* stop)
    {
        MeetingLoadCache::Writer* writer = cache.openWriter();
        if (!writer)
            return;
        for (const auto& key : cache.carried) {
            if (stop && *stop)
                return; // dropped whole: the previous cache stays
            if (key)
                writer->carryOver(*key); // one that no longer reads back is read from the library next time
        }
        if (auto written = writer->commit(); !written)
            cache.logFailure(written.error().description());
        std::lock_guard lock(cache.writerLock);
        cache.writer.reset();
    }

    const MeetingStore& m_store;
    MeetingIndex& m_index;
    const std::atomic<bool>* const m_stop;
    const MeetingLoadProgress* const m_progress;
    const qint64 m_settledBefore = QDateTime::currentMSecsSinceEpoch() * 1000000 - settlingNs;
    const QLocale m_locale;
    const int m_cores = std::max(1, QThread::idealThreadCount());
    const bool m_listFirst; // the meetings listed from the cache before their folders are looked at
    std::shared_ptr<CacheState> m_cache = std::make_shared<CacheState>();
    bool m_cacheFound = false;
    // Listed from the cache: the keys, and by folder name each one's place among them.
    std::vector<MeetingLoadCache::Key> m_listedKeys;
    QHash<QString, size_t> m_listedAt;
    std::vector<std::optional<MeetingLoadCache::Entry>> m_listedEntries; // each taken by its folder
    std::vector<size_t> m_listedIndex; // per folder: its place among those listed, or notListed
    std::vector<quint64> m_listedStamps; // per listed meeting: the stamp both indexes bound it with, or 0
    // The folders and their keys, looked up ahead by m_lookingUp.
    std::vector<QString> m_names;
    std::unique_ptr<MeetingLoadCache::RootFolder> m_root;
    std::unique_ptr<std::atomic<quint8>[]> m_keyState;
    std::vector<std::optional<MeetingLoadCache::Key>> m_keys;
    std::atomic<size_t> m_nextKey{0};
    std::atomic<bool> m_keysDone{false};
    std::vector<std::thread> m_lookingUp;
    // What each folder gave.
    std::vector<MeetingStore::FolderOutcome> m_outcomes;
    std::vector<std::optional<CachedWords>> m_cachedWords;
    // The check of the cached texts.
    std::unique_ptr<std::atomic<quint8>[]> m_checked;
    std::atomic<size_t> m_checking{0};
    std::atomic<int> m_checkersLeft{0};
    bool m_checkingTexts = false; // the cache's records are read for the check
    std::unique_ptr<std::atomic<bool>[]> m_wordsUnread;
    // The stored indexes: where, whether taken, and per folder its content's stamp and
    // whether its meeting was found there.
    QString m_indexPath;
    bool m_indexesHeld = false; // the indexes held meetings before this load
    bool m_restored = false;
    QByteArray m_indexCheckedNote; // to keep once the load used the file
    qint32 m_storedEntries = 0;
    std::vector<quint64> m_stamps;
    std::vector<char> m_bound;
    std::shared_ptr<IndexesToStore> m_indexesToStore;
};
} // namespace

bool leftMidWork(const Meeting& meeting)
{
    using S = Meeting::Status;
    return meeting.status == S::recording || meeting.status == S::paused || meeting.status == S::transcribing
        || meeting.status == S::summarizing;
}

CachedMeetingLoad loadMeetingsWithCache(const MeetingStore& store, MeetingIndex& index, const std::atomic<bool>* stop,
                                        const QString& cachePath, const MeetingLoadProgress* progress)
{
    return CachedLaunch(store, index, stop, cachePath, progress).run();
}

Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store, MeetingIndex& index,
                                                                        const std::atomic<bool>* stop)
{
    CachedMeetingLoad load = loadMeetingsWithCache(store, index, stop);
    if (load.writeCache)
        load.writeCache();
    return std::move(load.loaded);
}
