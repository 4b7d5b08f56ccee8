#pragma once
// Writes meeting files on a thread of its own, one save after another in the order
// they were asked for, so that the interface thread never waits on a disk (four
// files, each synced) while a later save of a meeting can never be overtaken by
// an earlier one. Saves made with saveNow() join the same line: they wait for
// every save queued before them, then for their own.
#include "base/Expected.h"
#include "records/Meeting.h"
#include "store/MeetingStore.h"
#include "store/StoreError.h"

#include <QFuture>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class MeetingWriter {
public:
    using Outcome = Expected<void, StoreError>;

    MeetingWriter();
    // Writes what is still queued before it returns: nothing asked for is lost on quit.
    ~MeetingWriter();
    MeetingWriter(const MeetingWriter&) = delete;
    MeetingWriter& operator=(const MeetingWriter&) = delete;

    // Queues the save; the future ends with its outcome.
    QFuture<Outcome> save(MeetingStore store, Meeting meeting);
    // Queues the save and waits for it (and so for every earlier one).
    Outcome saveNow(MeetingStore store, Meeting meeting);
    // MeetingStore::saveEdit in the same line; the future ends with the record written.
    using Edited = Expected<Meeting, StoreError>;
    QFuture<Edited> saveEdit(MeetingStore store, Meeting before, Meeting after);
    // The same, waited for.
    Edited saveEditNow(MeetingStore store, Meeting before, Meeting after);
    // Waits until every save queued so far is written.
    void flush();

private:
    void run();
    template <typename Result>
    QFuture<Result> queue(std::function<Result()> job);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
