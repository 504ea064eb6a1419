// The worker pool: every job runs exactly once and has returned when run() returns, batch after batch,
// also for more jobs than one claim word counts.
#include "content/WorkerPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Tally
{
    std::vector<std::atomic<int>> runs;
};

void countRun(void* context, int index)
{
    static_cast<Tally*>(context)->runs[static_cast<size_t>(index)].fetch_add(1);
}
} // namespace

TEST(WorkerPool, EveryJobRunsOnceAndIsDoneOnReturn)
{
    for (int threads : {1, 3})
    {
        WorkerPool pool(threads);
        // Many small batches in a row (a thread may still be looking at the last one), then more jobs than
        // one claim word holds.
        for (int count : {0, 1, 7, 8, 2, 8, 5, 70000})
            for (int round = 0; round < (count < 100 ? 200 : 1); ++round)
            {
                Tally tally {std::vector<std::atomic<int>>(static_cast<size_t>(count))};
                pool.run(count, countRun, &tally);
                int wrong = 0;
                for (const std::atomic<int>& runs : tally.runs)
                    wrong += runs.load() != 1 ? 1 : 0;
                ASSERT_EQ(wrong, 0) << count << " jobs on " << threads << " threads, round " << round;
            }
    }
}
