// Counts the heap allocations that the calling thread makes while some work runs. The C allocator is
// interposed for the whole test program, so allocations inside plug-ins it loads are seen too. Link
// AllocationCounter.cpp into a test program to use it.
#pragma once

namespace allocationcounter
{
void startCounting();
// The allocations made by this thread since startCounting.
int stopCounting();

template <typename Work>
int allocationsDuring(Work&& work)
{
    startCounting();
    work();
    return stopCounting();
}
} // namespace allocationcounter
