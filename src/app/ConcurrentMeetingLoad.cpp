#include "ConcurrentMeetingLoad.h"

#include "CompactText.h"
#include "LargePages.h"
#include "LocalSearchIndex.h"
#include "MeetingListFilter.h"
#include "MeetingLoadCache.h"
#include "MeetingWordIndex.h"
#include "TextFolder.h"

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
// A file changed this recently may change again within its timestamps' resolution
// without its key showing it: it is read from the library until it has settled.
constexpr qint64 settlingNs = qint64(2) * 1000 * 1000 * 1000;

// Cached words are only as good as the foldings that made them: a different
// result on a sample of every script the library may hold makes another cache.
quint64 foldingFingerprint(const QLocale& locale)
{
    static const QString sample = [] {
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
    hash.addData(TextFolder::forLocale(locale)->fold(sample).toUtf8());
    hash.addData(MeetingListFilter::fold(sample).toUtf8());
    quint64 out = 0;
    std::memcpy(&out, hash.result().constData(), sizeof(out));
    return out;
}

void logCacheFailure(const QString& reason)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qWarning().noquote() << "La caché de la biblioteca no se pudo escribir (la biblioteca no cambia):" << reason;
}

// What one load shares with the writing of the cache that follows it.
struct CacheState {
    QString path;
    MeetingLoadCache::Context context;
    std::shared_ptr<const MeetingLoadCache> previous;
    std::mutex writerLock;
    std::shared_ptr<MeetingLoadCache::Writer> writer;
    bool writerFailed = false;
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
                logCacheFailure(made.error().description());
            }
        }
        return writer.get();
    }
};
} // namespace

bool leftMidWork(const Meeting& meeting)
{
    using S = Meeting::Status;
    return meeting.status == S::recording || meeting.status == S::paused || meeting.status == S::transcribing
        || meeting.status == S::summarizing;
}

CachedMeetingLoad loadMeetingsWithCache(const MeetingStore& store, const std::atomic<bool>* stop, const QString& cachePath,
                                        const MeetingLoadProgress* progress)
{
    const qint64 settledBefore = QDateTime::currentMSecsSinceEpoch() * 1000000 - settlingNs;
    const QLocale locale;
    auto cache = std::make_shared<CacheState>();
    cache->path = cachePath.isEmpty() ? MeetingLoadCache::defaultPath(store.rootPath()) : cachePath;
    // The cache is opened (its list read and checked) while the library's folders are
    // listed and their keys looked up.
    const bool cacheFound = !cache->path.isEmpty() && QFileInfo::exists(cache->path);
    const int cores = std::max(1, QThread::idealThreadCount());
    const auto onThreads = [&](const std::function<void()>& work, size_t items, int threadCount) {
        // Entries from the cache take far less work than a parse: the threads pay only
        // for libraries large enough to use them.
        const size_t workers = std::min<size_t>(size_t(threadCount - 1), items / 16);
        std::vector<std::thread> threads;
        threads.reserve(workers);
        for (size_t t = 0; t < workers; ++t)
            threads.emplace_back(work);
        work(); // this thread takes its share too
        for (std::thread& t : threads)
            t.join();
    };
    // The meetings listed from the cache before their folders are looked at, by folder.
    const bool listFirst = progress && progress->listedFromCache;
    std::vector<MeetingLoadCache::Key> listedKeys;
    QHash<QString, size_t> listedAt;
    // A meeting as it was listed, for the few that changed since: its entry in the
    // cache read again (the same) rather than every listed one kept twice.
    const auto asListed = [&](size_t k) {
        auto entry = cache->previous->entry(listedKeys[k]);
        return entry ? std::optional<Meeting>(std::move(entry->meeting)) : std::nullopt;
    };
    std::thread opening([&] {
        cache->context = {store.rootPath(), TextFolder::localeKey(locale), foldingFingerprint(locale)};
        if (cache->path.isEmpty())
            cache->writerFailed = true; // nowhere to keep one: every launch parses
        else
            cache->previous = MeetingLoadCache::open(cache->path, cache->context);
        if (!listFirst || !cache->previous || (stop && *stop))
            return;
        listedKeys = cache->previous->keys();
        // Two lists as long as the library, filled at once: large pages, where the
        // system has them, spare most of the first touches of their memory.
        std::vector<std::optional<MeetingLoadCache::Entry>> listedEntries;
        listedEntries.reserve(listedKeys.size());
        LargePages::prefer(listedEntries.data(), listedEntries.capacity() * sizeof(listedEntries[0]));
        listedEntries.resize(listedKeys.size());
        std::vector<Meeting> meetings;
        meetings.reserve(listedKeys.size());
        LargePages::prefer(meetings.data(), meetings.capacity() * sizeof(Meeting));
        // The list's own memory is touched while the entries are read: on some machines
        // (virtual ones among them) the first touch of fresh memory costs more than
        // moving the meetings into it, and the list would wait for it afterwards.
        std::thread touching([&meetings] {
            std::memset(static_cast<void*>(meetings.data()), 0, meetings.capacity() * sizeof(Meeting));
        });
        std::atomic<size_t> nextListed{0};
        onThreads([&] {
            for (size_t k = nextListed++; k < listedKeys.size() && !(stop && *stop); k = nextListed++)
                listedEntries[k] = cache->previous->entry(listedKeys[k]);
        }, listedKeys.size(), cores);
        touching.join();
        if (stop && *stop)
            return;
        // A meeting kept in two folders (a copy) is listed once, from the folder
        // that lists it when the folders are read; the other is read as any folder.
        QHash<QUuid, size_t> listing;
        listing.reserve(qsizetype(listedKeys.size()));
        for (size_t k = 0; k < listedKeys.size(); ++k) {
            if (!listedEntries[k])
                continue;
            const auto it = listing.find(listedEntries[k]->meeting.id);
            if (it == listing.end()) {
                listing.insert(listedEntries[k]->meeting.id, k);
            } else if (MeetingStore::listsBefore(listedKeys[k].folderName, listedKeys[*it].folderName)) {
                listedEntries[*it].reset();
                *it = k;
            } else {
                listedEntries[k].reset();
            }
        }
        // Handed over in the list's order, for the list to take them as they are.
        std::vector<size_t> order;
        order.reserve(listedKeys.size());
        listedAt.reserve(qsizetype(listedKeys.size()));
        for (size_t k = 0; k < listedKeys.size(); ++k) {
            if (!listedEntries[k])
                continue; // a head that does not read back: its folder is read as any other
            listedAt.insert(listedKeys[k].folderName, k);
            order.push_back(k);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return listedEntries[a]->meeting.startedAt > listedEntries[b]->meeting.startedAt;
        });
        for (const size_t k : order)
            meetings.push_back(std::move(listedEntries[k]->meeting));
        listedEntries.clear();
        progress->listedFromCache(std::move(meetings));
    });
    auto names = store.meetingFolderNames();
    if (!names) {
        opening.join();
        return {unexpected(names.error()), {}};
    }
    const MeetingLoadCache::RootFolder root(store.rootPath());
    // Each folder's key is a look-up of two entries on the disk. After a reboot those
    // wait for the disk, one at a time per thread, far longer than the rest of the
    // check: more threads than cores look them up ahead of the checking threads (a
    // disk serves many at once), each key found once, by whichever thread comes first.
    // They start as soon as the folders are listed, while the cache is still read.
    enum : quint8 { keyUntaken, keyTaken, keyFound };
    const std::unique_ptr<std::atomic<quint8>[]> keyState(new std::atomic<quint8>[names->size()]);
    for (size_t i = 0; i < names->size(); ++i)
        keyState[i].store(keyUntaken, std::memory_order_relaxed);
    std::vector<std::optional<MeetingLoadCache::Key>> keys(names->size());
    // Looks the key up unless another thread took it first.
    const auto lookUp = [&](size_t i) {
        quint8 untaken = keyUntaken;
        if (!keyState[i].compare_exchange_strong(untaken, keyTaken))
            return;
        keys[i] = MeetingLoadCache::keyOf(root, (*names)[i]);
        keyState[i].store(keyFound, std::memory_order_release);
        keyState[i].notify_all();
    };
    const auto keyFor = [&](size_t i) {
        lookUp(i);
        keyState[i].wait(keyTaken, std::memory_order_acquire);
        return std::move(keys[i]);
    };
    std::atomic<size_t> nextKey{0};
    std::atomic<bool> keysDone{false};
    std::vector<std::thread> lookingUp;
    const size_t lookUpThreads = cacheFound ? std::min<size_t>(64, names->size() / 256) : 0;
    // Where the cache lists the library first, the list is made before the look-ups
    // ask the same disk for thousands of other places: each look-up of a cold
    // folder also costs the system far more CPU than it waits, and dozens of them
    // would take the cores the list is made on.
    if (listFirst && lookUpThreads > 0)
        opening.join();
    for (size_t t = 0; t < lookUpThreads; ++t)
        lookingUp.emplace_back([&] {
            for (size_t i = nextKey++; i < names->size() && !keysDone && !(stop && *stop); i = nextKey++)
                lookUp(i);
        });
    if (opening.joinable())
        opening.join();
    if (progress && progress->started)
        progress->started(names->size());
    const auto told = [progress](const std::optional<Meeting>& meeting) {
        if (progress && progress->folderRead)
            progress->folderRead(meeting ? &*meeting : nullptr);
    };
    const auto toldAgain = [progress](const std::optional<Meeting>& listed, const std::optional<Meeting>& reread) {
        if (listed && progress && progress->folderReread)
            progress->folderReread(*listed, reread ? &*reread : nullptr);
    };
    // Each folder's place among those listed from the cache. Those listed whose folder
    // is gone are told first: a folder renamed since is then read as a new one, not
    // taken for the meeting it was listed as.
    constexpr size_t notListed = size_t(-1);
    std::vector<size_t> listedIndex(names->size(), notListed);
    if (!listedAt.isEmpty()) {
        std::vector<char> present(listedKeys.size(), 0);
        for (size_t i = 0; i < names->size(); ++i)
            if (const auto it = listedAt.constFind((*names)[i]); it != listedAt.constEnd()) {
                listedIndex[i] = *it;
                present[*it] = 1;
            }
        for (const size_t k : std::as_const(listedAt))
            if (!present[k] && !(stop && *stop))
                toldAgain(asListed(k), std::nullopt);
    }
    cache->carried.resize(names->size());

    // Where a meeting's words are: in the previous cache, or in the one being
    // written (a meeting read from the library whose words went there).
    struct CachedWords {
        QString searchTitle;
        MeetingLoadCache::WordsRef search, filter;
        bool written = false;
        MeetingLoadCache::TextsRef texts; // of an entry taken from the previous cache
        MeetingListFilter::KeptForm wordPairs; // where the cache keeps them, when it does
    };
    std::vector<std::optional<CachedWords>> cachedWords(names->size());
    std::vector<MeetingStore::FolderOutcome> outcomes(names->size());
    // Folder i read from the library (its meeting parsed, indexed or written to the cache).
    const auto readFromLibrary = [&](size_t i, const std::optional<MeetingLoadCache::Key>& key) {
        QByteArray bytes; // the file read once: parsed, then hashed for the cache
        // Its transcript is read for its words as parsed, not unpacked again.
        const CompactText::KeepingLastMade transcriptAsParsed;
        outcomes[i] = store.loadFolder((*names)[i], bytes);
        if (!outcomes[i].meeting)
            return;
        // Its words are found while its text is at hand, by the thread that read it.
        Meeting& m = *outcomes[i].meeting;
        LocalSearchIndex::MeetingWords words = LocalSearchIndex::foldedWords(m, locale);
        if (key && key->modifiedNs < settledBefore) {
            cache->changed = true;
            if (MeetingLoadCache::Writer* writer = cache->openWriter()) {
                // Those written to the cache go into the indexes with the cached ones,
                // as positions: the words are then looked up once, not meeting by meeting.
                // The phrase filter's word pairs are noted while the text is at hand
                // too, and kept with it: a launch that reads the cache reads them there.
                const QByteArray pairs = MeetingListFilter::wordPairsForm(m);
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
                    cachedWords[i] = CachedWords{std::move(words.searchTitle), written->search, written->filter, true,
                                                 {}, std::move(keptPairs)};
                    return;
                }
            }
        }
        LocalSearchIndex::add(m, words, locale);
    };
    // When most meetings are parsed, a quarter of the cores is left to the window and
    // the rest of the launch: with every core parsing, each meeting costs more CPU
    // (memory and the allocator shared by more threads, more so on a busy machine)
    // and the list comes no sooner.
    const bool mostlyParsed = !cache->previous || cache->previous->entryCount() < qsizetype(names->size() / 2);
    std::atomic<size_t> next{0};
    onThreads([&] {
        for (size_t i = next++; i < names->size() && !(stop && *stop); i = next++) {
            const auto key = keyFor(i);
            // A folder listed from the cache is counted, and told again only where it reads otherwise.
            const bool listed = listedIndex[i] != notListed;
            if (key && cache->previous) {
                if (auto entry = cache->previous->entry(*key)) {
                    outcomes[i].meeting = std::move(entry->meeting);
                    cachedWords[i] = CachedWords{std::move(entry->searchTitle), entry->searchWords, entry->filterWords,
                                                 false, entry->texts, {entry->wordPairs, std::move(entry->keeper)}};
                    cache->carried[i] = key;
                    if (!listed) {
                        told(outcomes[i].meeting);
                        continue;
                    }
                    told(std::nullopt);
                    if (leftMidWork(*outcomes[i].meeting))
                        toldAgain(*outcomes[i].meeting, outcomes[i].meeting);
                    continue;
                }
            }
            readFromLibrary(i, key);
            if (!listed) {
                told(outcomes[i].meeting);
                continue;
            }
            told(std::nullopt);
            toldAgain(asListed(listedIndex[i]), outcomes[i].meeting);
        }
    }, names->size(), mostlyParsed ? std::max(std::min(cores, 2), cores - cores / 4) : cores);
    keysDone = true;
    for (std::thread& t : lookingUp)
        t.join();
    listedAt.clear();
    if (cache->previous)
        cache->previous->readAheadAgain();
    if (progress && progress->foldersChecked && !(stop && *stop))
        progress->foldersChecked();

    // The cached meetings were listed on their heads: their texts are read
    // now, once, and a meeting whose texts are not as written is read from the
    // library instead, before the load's result (or a save) relies on them.
    // Their words go into the indexes as they are found sound, folder by folder
    // behind the check, so the indexes fill meanwhile instead of after it.
    static_assert(MeetingLoadCache::placeBits == MeetingWordIndex::placeBits);
    enum : quint8 { unchecked, sound, textsToReread, abandoned };
    const size_t count = names->size();
    const std::unique_ptr<std::atomic<quint8>[]> checked(new std::atomic<quint8>[count]);
    for (size_t i = 0; i < count; ++i)
        checked[i].store(cache->previous && cache->carried[i] ? unchecked : sound, std::memory_order_relaxed);
    std::vector<std::thread> checkers;
    std::atomic<size_t> checking{0};
    std::atomic<int> checkersLeft{0};
    if (cache->previous && !(stop && *stop)) {
        const auto check = [&] {
            for (size_t i = checking++; i < count && !(stop && *stop); i = checking++) {
                if (checked[i].load(std::memory_order_relaxed) != unchecked)
                    continue;
                const bool textsDamaged = !cache->previous->textsIntact(cachedWords[i]->texts);
                checked[i].store(textsDamaged ? textsToReread : sound);
                checked[i].notify_all();
            }
            if (--checkersLeft == 0 && stop && *stop) {
                // Whatever a stop left unchecked is never waited for.
                for (size_t i = 0; i < count; ++i) {
                    quint8 expected = unchecked;
                    if (checked[i].compare_exchange_strong(expected, abandoned))
                        checked[i].notify_all();
                }
            }
        };
        // The window's thread and the two indexes' fills keep a core each where there
        // are enough (the fills are what the end of the loading waits for), half of
        // them where there are few.
        const int threads = std::max({1, cores / 2, cores - 3});
        checkersLeft = threads;
        for (int t = 0; t < threads; ++t)
            checkers.emplace_back(check);
    }
    const auto waitChecked = [&](size_t i) {
        checked[i].wait(unchecked);
        return checked[i].load();
    };

    const auto writerNow = [&]() -> const MeetingLoadCache::Writer* {
        std::lock_guard lock(cache->writerLock);
        return cache->writer.get(); // kept until writeCache has run, which is after this
    };
    // Meetings whose words in the cache did not read back (a list damaged on the disk):
    // the indexes leave them out, and they are read from the library after the fill.
    const std::unique_ptr<std::atomic<bool>[]> wordsUnread(new std::atomic<bool>[count]);
    for (size_t i = 0; i < count; ++i)
        wordsUnread[i].store(false, std::memory_order_relaxed);
    // The words of these meetings go into each index, the two indexes side by side, as
    // positions in the cache's words, each meeting once the check found it sound. The
    // new cache's words start with the previous one's, at the same positions.
    const auto fill = [&](const std::vector<size_t>& which) {
        const MeetingLoadCache::Writer* writer = writerNow();
        if (which.empty() || !(cache->previous || writer))
            return;
        const QStringList& vocabulary = writer ? writer->vocabulary() : cache->previous->vocabulary();
        std::vector<const Meeting*> meetings;
        std::vector<QString> titles, noTitles;
        for (const size_t i : which) {
            meetings.push_back(&*outcomes[i].meeting);
            titles.push_back(cachedWords[i]->searchTitle);
        }
        noTitles.resize(meetings.size());
        // Waited for with the index free: a check waits for the disk.
        const auto awaited = [&](size_t k) { waitChecked(which[k]); };
        const auto read = [&](size_t k, bool search, std::vector<quint32>& out) {
            const size_t i = which[k];
            if (checked[i].load() != sound)
                return false; // read from the library after this
            const CachedWords& w = *cachedWords[i];
            const MeetingLoadCache::WordsRef& ref = search ? w.search : w.filter;
            const bool read = w.written ? writer->words(ref, out) : cache->previous->words(ref, out);
            if (!read)
                wordsUnread[i] = true;
            return read;
        };
        std::thread filter([&] {
            LocalSearchIndex::filterWordIndex().addByPositions(
                vocabulary, meetings, noTitles, [&](size_t k, std::vector<quint32>& out) { return read(k, false, out); },
                awaited);
        });
        LocalSearchIndex::searchWordIndex(locale).addByPositions(
            vocabulary, meetings, titles, [&](size_t k, std::vector<quint32>& out) { return read(k, true, out); }, awaited);
        filter.join();
    };
    std::vector<size_t> withWords;
    for (size_t i = 0; i < count; ++i)
        if (cachedWords[i])
            withWords.push_back(i);
    if (!(stop && *stop))
        fill(withWords);
    for (std::thread& t : checkers)
        t.join();

    std::vector<size_t> reread;
    for (size_t i = 0; i < count && !(stop && *stop); ++i) {
        const bool textsDamaged = checked[i].load() == textsToReread;
        if (!textsDamaged && !wordsUnread[i])
            continue;
        const std::optional<MeetingLoadCache::Key> key = std::exchange(cache->carried[i], std::nullopt);
        cachedWords[i].reset();
        qWarning().noquote() << (textsDamaged ? "La caché de la biblioteca tenía dañado el texto de"
                                              : "La caché de la biblioteca tenía dañadas las palabras de")
                             << (*names)[i] << "; se lee de la biblioteca.";
        const Meeting listed = *outcomes[i].meeting; // shares its texts
        readFromLibrary(i, key);
        if (cachedWords[i]) {
            // Its words went to the new cache as it was read: sound now.
            checked[i].store(sound);
            reread.push_back(i);
        }
        toldAgain(listed, outcomes[i].meeting);
    }
    if (!(stop && *stop))
        fill(reread);
    if (!(stop && *stop)) {
        // Their texts are checked by now (with the pairs kept beside them).
        std::vector<const Meeting*> meetings;
        std::vector<MeetingListFilter::KeptForm> pairs;
        for (size_t i = 0; i < count; ++i) {
            if (!cachedWords[i] || checked[i].load() != sound)
                continue;
            meetings.push_back(&*outcomes[i].meeting);
            pairs.push_back(cachedWords[i]->wordPairs);
        }
        if (!meetings.empty())
            MeetingListFilter::keepWordPairs(meetings, pairs);
    }

    const auto carried = size_t(std::count_if(cache->carried.begin(), cache->carried.end(),
                                              [](const auto& k) { return k.has_value(); }));
    CachedMeetingLoad out{MeetingStore::assemble(std::move(outcomes), store.rootPath()), {}, carried};
    if (stop && *stop)
        return out;
    // Entries of folders gone or changed since are dropped, and those taken by their
    // content kept under their new keys, by writing the cache's next version.
    const bool stale = cache->previous
        && (qsizetype(carried) < cache->previous->entryCount() || cache->previous->recognisedCount() > 0);
    if (!cache->changed && !stale)
        return out;
    out.writeCache = [cache, stop] {
        MeetingLoadCache::Writer* writer = cache->openWriter();
        if (!writer)
            return;
        for (const auto& key : cache->carried) {
            if (stop && *stop)
                return; // dropped whole: the previous cache stays
            if (key)
                writer->carryOver(*key); // one that no longer reads back is read from the library next time
        }
        if (auto written = writer->commit(); !written)
            logCacheFailure(written.error().description());
        std::lock_guard lock(cache->writerLock);
        cache->writer.reset();
    };
    return out;
}

Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store, const std::atomic<bool>* stop)
{
    CachedMeetingLoad load = loadMeetingsWithCache(store, stop);
    if (load.writeCache)
        load.writeCache();
    return std::move(load.loaded);
}
