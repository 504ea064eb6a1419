#include "content/WorkerPool.h"

#include <algorithm>
#include <thread>

namespace
{
// Polls before sleeping (about half a millisecond): in a render a batch follows the last one within a
// fraction of a millisecond, and waking a sleeping thread costs about as long as a short job. No pause
// instruction in the loop: virtual machines take a pausing thread off its core.
constexpr int kPollsBeforeSleeping = 1000000;
// Polling yields the core every couple of microseconds: on a busy machine the thread being waited for may
// be waiting for this core.
constexpr int kPollsBetweenYields = 4096;
// Jobs in one claim word.
constexpr int kBatchJobs = 0xffff;

// Waits for `value` to leave `old`, counted in `sleepers` while asleep so that whoever changes it wakes
// sleepers only when there are any (a wake is a system call).
template <typename Value>
void waitWhileEqual(const std::atomic<Value>& value, Value old, std::atomic<int>& sleepers)
{
    for (int poll = 1; poll <= kPollsBeforeSleeping; ++poll)
    {
        if (value.load(std::memory_order_acquire) != old)
            return;
        if (poll % kPollsBetweenYields == 0)
            std::this_thread::yield();
    }
    sleepers.fetch_add(1);
    while (value.load() == old)
        value.wait(old);
    sleepers.fetch_sub(1);
}

// Changes `value` by `step` and wakes whoever sleeps on it.
template <typename Value>
void changeAndWake(std::atomic<Value>& value, Value step, const std::atomic<int>& sleepers)
{
    value.fetch_add(step);
    if (sleepers.load() > 0)
        value.notify_all();
}
} // namespace

int WorkerPool::everyCore()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads)
{
    for (int i = 1; i < std::clamp(threads, 1, 64); ++i)
        workers.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    stopping.store(true);
    changeAndWake(batches, 1u, sleepingWorkers);
    for (std::thread& worker : workers)
        worker.join();
}

void WorkerPool::run(int count, Job jobToRun, void* contextToUse)
{
    job.store(jobToRun, std::memory_order_relaxed);
    context.store(contextToUse, std::memory_order_relaxed);
    for (int first = 0; first < count; first += kBatchJobs)
        runBatch(first, std::min(kBatchJobs, count - first));
}

void WorkerPool::runBatch(int first, int count)
{
    firstIndex.store(first, std::memory_order_relaxed);
    unfinished.store(count, std::memory_order_relaxed);
    const uint64_t batch = (claim.load(std::memory_order_relaxed) >> 32) + 1;
    claim.store(batch << 32 | static_cast<uint64_t>(count), std::memory_order_release);
    if (!workers.empty())
        changeAndWake(batches, 1u, sleepingWorkers);

    takeJobs(true);
    for (int left = unfinished.load(std::memory_order_acquire); left != 0;
         left = unfinished.load(std::memory_order_acquire))
        waitWhileEqual(unfinished, left, sleepingCallers);
}

void WorkerPool::work()
{
    // Not the count when this thread starts: a batch or the stop may come before that.
    uint32_t seen = 0;
    for (;;)
    {
        waitWhileEqual(batches, seen, sleepingWorkers);
        seen = batches.load(std::memory_order_acquire);
        if (stopping.load())
            return;
        takeJobs(false);
    }
}

void WorkerPool::takeJobs(bool fromFront)
{
    for (;;)
    {
        uint64_t current = claim.load(std::memory_order_acquire);
        const auto front = static_cast<int>((current >> 16) & 0xffffu);
        const auto back = static_cast<int>(current & 0xffffu);
        if (front >= back)
            return;
        // Read before the claim: once the claim holds, this batch is unfinished and these are its own.
        const Job batchJob = job.load(std::memory_order_relaxed);
        void* const batchContext = context.load(std::memory_order_relaxed);
        const int first = firstIndex.load(std::memory_order_relaxed);
        const int index = fromFront ? front : back - 1;
        const uint64_t claimed = fromFront ? current + (uint64_t {1} << 16) : current - 1;
        // Fails when another thread claimed a job first, or a new batch began: look again.
        if (!claim.compare_exchange_weak(current, claimed, std::memory_order_acq_rel))
            continue;
        batchJob(batchContext, first + index);
        changeAndWake(unfinished, -1, sleepingCallers);
    }
}
