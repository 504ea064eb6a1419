// A few threads that take numbered jobs side by side with the caller, for offline renders (never the
// audio thread: the caller waits for the slowest job).
#pragma once

#include "processor/ParallelJobs.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class WorkerPool final : public ParallelJobs
{
public:
    // `threads` counts the caller's thread too: 1 starts none and runs every job on the caller's.
    explicit WorkerPool(int threads);

    // The threads an offline render uses to take every core: the machine's hardware threads, at least 1.
    static int everyCore();
    ~WorkerPool() override;

    void run(int count, Job job, void* context) override;

private:
    // Up to 65535 of the jobs (as many as one claim word counts), numbered from `first`.
    void runBatch(int first, int count);
    void work();
    // Claims and runs jobs of the current batch until none is left unclaimed. The caller takes them from
    // the front and the workers from the back, so a job that is the same work batch after batch (a
    // voice) mostly stays on one core and in its cache.
    void takeJobs(bool fromFront);

    // The batch number in the upper half; the unclaimed jobs' first index and end in the lower. One word,
    // so a thread still looking at a finished batch can never claim a job of the next one.
    std::atomic<uint64_t> claim {0};
    // The batch's job, written before its claim word is published.
    std::atomic<Job> job {nullptr};
    std::atomic<void*> context {nullptr};
    std::atomic<int> firstIndex {0};
    std::atomic<int> unfinished {0};
    // Bumped for every batch; idle workers sleep on it.
    std::atomic<uint32_t> batches {0};
    std::atomic<bool> stopping {false};
    std::atomic<int> sleepingWorkers {0};
    std::atomic<int> sleepingCallers {0};
    std::vector<std::thread> workers;

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
};
