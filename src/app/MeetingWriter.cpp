/*
 * Runs jobs one at a time on a single worker thread. Each request becomes a closure appended to
 * m_jobs under m_lock, and run() takes them from the front; a save's future finishes once its job
 * has run. The Now variants and flush() take the same path and then wait, so none of them may be
 * called from inside a job: the worker would wait for itself.
 */
#include "MeetingWriter.h"

#include <QPromise>
#include <memory>

// m_thread is declared last in the class, so the lock, the condition and the queue exist before
// run() uses them.
MeetingWriter::MeetingWriter() : m_thread([this] { run(); }) {}

MeetingWriter::~MeetingWriter()
{
    {
        // Set under the lock: otherwise the worker could test the condition, miss both the change
        // and the notification, and sleep on while join() waits.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void MeetingWriter::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            // The line is emptied before the thread ends.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the lock released, so other threads can queue while this job is busy.
        job();
    }
}

template <typename Result>
QFuture<Result> MeetingWriter::queue(std::function<Result()> job)
{
    // A promise of its own, not a pool's future: waiting on it never runs a queued
    // job on the waiting thread, out of its turn.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    {
        std::lock_guard guard(m_lock);
        // std::function needs a copyable callable and QPromise can only be moved, hence the shared
        // pointer.
        m_jobs.push_back([promise, job = std::move(job)] {
            promise->addResult(job());
            promise->finish();
        });
    }
    m_wake.notify_one();
    return future;
}

QFuture<MeetingWriter::Outcome> MeetingWriter::save(MeetingStore store, Meeting meeting)
{
    return queue<Outcome>([store = std::move(store), meeting = std::move(meeting)] { return store.save(meeting); });
}

MeetingWriter::Outcome MeetingWriter::saveNow(MeetingStore store, Meeting meeting)
{
    QFuture<Outcome> saving = save(std::move(store), std::move(meeting));
    saving.waitForFinished();
    return saving.result();
}

QFuture<MeetingWriter::Edited> MeetingWriter::saveEdit(MeetingStore store, Meeting before, Meeting after)
{
    return queue<Edited>([store = std::move(store), before = std::move(before), after = std::move(after)] {
        return store.saveEdit(before, after);
    });
}

MeetingWriter::Edited MeetingWriter::saveEditNow(MeetingStore store, Meeting before, Meeting after)
{
    QFuture<Edited> saving = saveEdit(std::move(store), std::move(before), std::move(after));
    saving.waitForFinished();
    return saving.result();
}

void MeetingWriter::flush()
{
    auto done = std::make_shared<QPromise<void>>();
    QFuture<void> flushed = done->future();
    done->start();
    {
        std::lock_guard guard(m_lock);
        // An empty job serves as a marker: when its turn comes, everything queued before it has
        // run. Saves queued after it are not waited for.
        m_jobs.push_back([done] { done->finish(); });
    }
    m_wake.notify_one();
    flushed.waitForFinished();
}
