// One low and one high tom hit at full decay rendered through the engine.
#include "bench/engine/VoiceHitBench.h"

static void BM_LowTomHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kLowTom, {{"lt_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.lowTom.active; });
}
BENCHMARK(BM_LowTomHit)->Unit(benchmark::kMillisecond);

static void BM_HighTomHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kHighTom, {{"ht_decay", "127"}},
                      [](const DrumEngine& engine) { return engine.highTom.active; });
}
BENCHMARK(BM_HighTomHit)->Unit(benchmark::kMillisecond);
