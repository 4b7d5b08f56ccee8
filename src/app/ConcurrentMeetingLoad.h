#pragma once
// Reads a library's meetings on several threads: at start-up the whole library is
// read before the window shows, and decoding a thousand meeting files one after
// another takes too long. The result equals MeetingStore::loadAll().
// Each meeting read is indexed for the search and the meeting filter on the way.
// Once `stop` is set the remaining folders are skipped (the result is then partial).
#include "MeetingStore.h"

#include <atomic>

Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store,
                                                                        const std::atomic<bool>* stop = nullptr);
