// Numbered jobs that share nothing, run side by side by whoever owns threads (offline renders do).
#pragma once

class ParallelJobs
{
public:
    using Job = void (*)(void* context, int index);

    virtual ~ParallelJobs() = default;

    // Calls job(context, index) once for every index in 0..count-1, on any of its threads and the
    // caller's, and returns when every call has returned.
    virtual void run(int count, Job job, void* context) = 0;
};
