#pragma once
// Reads a library's meetings on several threads: at start-up the whole library is
// read before the list shows, and decoding thousands of meeting files one after
// another takes too long. The result equals MeetingStore::loadAll().
// Each meeting read is indexed for the search and the meeting filter on the way.
// Meetings whose meeting.json is unchanged since the last launch come from the
// library's cache (MeetingLoadCache), with their words, without parsing anything.
// Once `stop` is set the remaining folders are skipped (the result is then partial).
#include "MeetingStore.h"

#include "search/MeetingIndex.h"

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
    // Before any folder is looked at: the meetings the library's cache holds, the
    // library as the last launch left it, for the list to show at once (a cold disk
    // takes seconds to look at every folder). Each is then checked against its
    // folder, which folderRead counts with no meeting: one that reads otherwise now,
    // or is gone, is told by folderReread.
    std::function<void(std::vector<Meeting>&& meetings)> listedFromCache;
    // A meeting told before (`listed`) reads otherwise from its file: the cache held
    // its texts or words damaged (after foldersChecked), or it was listed from the
    // cache and its file changed since. `reread` stands in for it; null when its
    // folder is gone or no longer reads. A meeting listed from the cache that an
    // earlier run left mid-work is told too, as read: it is repaired only as read.
    std::function<void(const Meeting& listed, const Meeting* reread)> folderReread;
    // After listedFromCache, before any folder is looked at: both word indexes hold
    // every meeting listed as listed, so a search over the list is complete (for the
    // meetings unchanged on disk, with the answers the load ends with). Not called
    // when the indexes could not be taken back whole or too many meetings changed.
    std::function<void()> listedSearchable;
    // Per meeting whose words the indexes take from the cache, before they are read
    // (on the thread that fills each index: two at a time).
    std::function<void()> meetingWordsRead;
};

// A meeting an earlier run left recording, paused or being processed.
bool leftMidWork(const Meeting& meeting);

// The meetings' words go to `index`. `cachePath` empty: the library's cache in the
// user's cache folder.
CachedMeetingLoad loadMeetingsWithCache(const MeetingStore& store, MeetingIndex& index,
                                        const std::atomic<bool>* stop = nullptr, const QString& cachePath = {},
                                        const MeetingLoadProgress* progress = nullptr);

// The same, writing the cache before returning.
Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store, MeetingIndex& index,
                                                                        const std::atomic<bool>* stop = nullptr);
