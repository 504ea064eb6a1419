// Real-time factor reporting shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Seconds of audio rendered per second of wall time, as a benchmark counter.
inline void reportRealTimeFactor(benchmark::State& state, int64_t framesPerIteration, double sampleRate)
{
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(framesPerIteration) / sampleRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
