#pragma once
// Threads kept for short parallel passes: a keystroke's lookups run several of
// them, and starting threads for each one costs more than the pass. One job at a
// time; a caller that finds the threads busy (another caller's job, or its own
// from inside a job) uses threads of its own instead. The threads stay until the
// owner is gone and they have finished the job they were serving.
#include <cstddef>
#include <functional>
#include <memory>

class WorkerThreads {
public:
    WorkerThreads();
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs work(i) for every i below `count`, on up to `threads` threads (the
    // caller's included). `pool` may be null: threads are then started for it.
    static void parallelFor(WorkerThreads* pool, size_t count, int threads, const std::function<void(size_t)>& work);
    // The same, telling work(i, worker) which of the threads (numbered from 0, fewer
    // than `threads`) runs it: a caller can keep room for each thread's use.
    static void parallelForWorkers(WorkerThreads* pool, size_t count, int threads,
                                   const std::function<void(size_t, int)>& work);
    // Runs work(from, to) over blocks of [0, count), on several threads when there are many.
    static void parallelBlocks(WorkerThreads* pool, size_t count, const std::function<void(size_t, size_t)>& work);

private:
    struct Shared;
    // Runs `run` on up to `helpers` kept threads besides the caller; false when busy.
    bool tryRun(int helpers, const std::function<void()>& run);
    std::shared_ptr<Shared> m_shared; // held by the threads too, so they may finish after their owner
};
