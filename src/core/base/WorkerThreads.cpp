/*
 * Spreads a loop over threads that draw the next index from one shared counter.
 * parallelForWorkers() wraps the loop in a closure and offers it to the pool through tryRun(), or
 * starts threads of its own when there is no pool or it is busy. In the pool a raised generation
 * number wakes the detached threads, and the caller runs the closure beside them, then waits for
 * those that joined.
 */
#include "WorkerThreads.h"

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct WorkerThreads::Shared {
    std::mutex jobMutex;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::thread::id> threads; // the kept threads
    std::thread::id caller;               // the thread whose job runs, while one does
    const std::function<void()>* run = nullptr;
    int wanted = 0, running = 0, finished = 0;
    quint64 generation = 0;
    bool closing = false;

    // Under `mutex`: whether this thread runs a job now (a parallelFor() inside it
    // uses threads of its own).
    bool inJobLocked() const
    {
        const std::thread::id self = std::this_thread::get_id();
        return (run && self == caller) || std::find(threads.begin(), threads.end(), self) != threads.end();
    }

    void serve()
    {
        // A thread started by tryRun() gets the lock after generation was raised, so it sees the
        // current job as new without needing the notification.
        quint64 seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return generation != seen || closing; });
            if (closing)
                return;
            seen = generation;
            // Threads beyond the number wanted, or waking after the job ended, go back to waiting
            // and never touch its closure.
            if (running >= wanted || !run)
                continue;
            ++running;
            const std::function<void()>* job = run;
            lock.unlock();
            (*job)();
            lock.lock();
            if (++finished == running)
                done.notify_all();
        }
    }
};

WorkerThreads::WorkerThreads()
    : m_shared(std::make_shared<Shared>())
{
}

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
    }
    m_shared->wake.notify_all();
}

bool WorkerThreads::tryRun(int helpers, const std::function<void()>& run)
{
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        if (s.inJobLocked())
            return false;
    }
    // The check above must come first: trying a std::mutex this thread already holds is undefined.
    std::unique_lock job(s.jobMutex, std::try_to_lock);
    if (!job.owns_lock())
        return false;
    {
        std::lock_guard lock(s.mutex);
        while (int(s.threads.size()) < helpers) {
            std::thread t([shared = m_shared] { shared->serve(); });
            s.threads.push_back(t.get_id());
            t.detach();
        }
        s.caller = std::this_thread::get_id();
        s.run = &run;
        s.wanted = helpers;
        s.running = 0;
        s.finished = 0;
        ++s.generation;
    }
    s.wake.notify_all();
    run();
    std::unique_lock lock(s.mutex);
    s.wanted = 0; // helpers that have not taken the job yet stay out of it
    // run belongs to the caller's frame, so each helper that took it must finish before this
    // returns.
    s.done.wait(lock, [&] { return s.finished == s.running; });
    s.run = nullptr;
    s.caller = {};
    return true;
}

void WorkerThreads::parallelFor(WorkerThreads* pool, size_t count, int threads, const std::function<void(size_t)>& work)
{
    parallelForWorkers(pool, count, threads, [&](size_t i, int) { work(i); });
}

void WorkerThreads::parallelForWorkers(WorkerThreads* pool, size_t count, int threads,
                                       const std::function<void(size_t, int)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<int> workers{0};
    const std::function<void()> run = [&] {
        const int worker = workers++;
        for (size_t i = next++; i < count; i = next++)
            work(i, worker);
    };
    // The caller counts as one thread: 5 items on 8 threads need min(8, 5) - 1 = 4 helpers.
    const int helpers = int(std::min<qsizetype>(threads, qsizetype(count))) - 1;
    if (helpers <= 0) {
        run();
        return;
    }
    if (pool && pool->tryRun(helpers, run))
        return;
    std::vector<std::unique_ptr<QThread>> started;
    for (int t = 0; t < helpers; ++t) {
        started.emplace_back(QThread::create(run));
        started.back()->start();
    }
    run();
    for (auto& t : started)
        t->wait();
}

void WorkerThreads::parallelBlocks(WorkerThreads* pool, size_t count, const std::function<void(size_t, size_t)>& work)
{
    constexpr size_t block = 1024;
    const size_t blocks = (count + block - 1) / block;
    // 3072 items make 3 blocks and stay on the caller; 3073 make 4 and may use up to 8 threads.
    parallelFor(pool, blocks, blocks > 3 ? std::min(QThread::idealThreadCount(), 8) : 1,
                [&](size_t b) { work(b * block, std::min(count, (b + 1) * block)); });
}
