#pragma once
// Reads a library's meetings on several threads: at start-up the whole library is
// read before the list shows, and decoding thousands of meeting files one after
// another takes too long. The result equals MeetingStore::loadAll().
// Each meeting read is indexed for the search and the meeting filter on the way.
// Meetings whose meeting.json is unchanged since the last launch come from the
// library's cache (MeetingLoadCache), with their words, without parsing anything.
// Once `stop` is set the remaining folders are skipped (the result is then partial).
#include "MeetingStore.h"

#include <atomic>
#include <functional>

struct CachedMeetingLoad {
    Expected<MeetingStore::LoadResult, StoreError> loaded;
    // Brings the cache up to date with what was read (empty when it is): meant to
    // run after the result is handed over, on the same thread. A failure is logged
    // once and changes nothing else.
    std::function<void()> writeCache;
    size_t fromCache = 0; // meetings taken from the cache, not parsed
};

// What a load tells as it goes, so that the meetings read so far can be shown.
// Called from the reading threads, several at once.
struct MeetingLoadProgress {
    std::function<void(size_t folders)> started; // once the folders are known, before any is read
    std::function<void(const Meeting*)> folderRead; // per folder: its meeting, or null when it has none
    // Every folder told, before the words of the meetings taken from the cache reach
    // the word indexes (which takes about as long again): the meetings may be shown now.
    std::function<void()> foldersChecked;
    // After foldersChecked: a meeting told before (`listed`), read again from its file
    // because what the cache held of its texts or words was damaged: its texts stand
    // in for those of `listed`.
    std::function<void(const Meeting& listed, const Meeting& reread)> folderReread;
};

// `cachePath` empty: the library's cache in the user's cache folder.
CachedMeetingLoad loadMeetingsWithCache(const MeetingStore& store, const std::atomic<bool>* stop = nullptr,
                                  const QString& cachePath = {}, const MeetingLoadProgress* progress = nullptr);

// The same, writing the cache before returning.
Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store,
                                                                        const std::atomic<bool>* stop = nullptr);
