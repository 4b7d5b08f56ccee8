#include "ConcurrentMeetingLoad.h"

#include "LocalSearchIndex.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>

Expected<MeetingStore::LoadResult, StoreError> loadMeetingsConcurrently(const MeetingStore& store, const std::atomic<bool>* stop)
{
    auto names = store.meetingFolderNames();
    if (!names)
        return unexpected(names.error());
    std::vector<MeetingStore::FolderOutcome> outcomes(names->size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < names->size() && !(stop && *stop); i = next++) {
            outcomes[i] = store.loadFolder((*names)[i]);
            // Indexed while its text is at hand, by the thread that read it.
            if (outcomes[i].meeting)
                LocalSearchIndex::indexMeeting(*outcomes[i].meeting);
        }
    };
    const size_t workers = std::min<size_t>(std::max(1, QThread::idealThreadCount()) - 1, names->size() / 16);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t t = 0; t < workers; ++t)
        threads.emplace_back(work);
    work(); // this thread takes its share too
    for (std::thread& t : threads)
        t.join();
    return MeetingStore::assemble(std::move(outcomes));
}
