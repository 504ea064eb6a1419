// One hand clap hit rendered through the engine: at tune 1, and at the lowest tune where it is resampled.
#include "bench/engine/VoiceHitBench.h"

static void BM_ClapHit(benchmark::State& state)
{
    benchmarkVoiceHit(state, kClap, {{"cp_tune", "64"}, {"cp_noise", "127"}},
                      [](const DrumEngine& engine) { return engine.clap.active; });
}
BENCHMARK(BM_ClapHit)->Unit(benchmark::kMillisecond);

static void BM_ClapHitResampled(benchmark::State& state)
{
    benchmarkVoiceHit(state, kClap, {{"cp_tune", "0"}, {"cp_noise", "127"}},
                      [](const DrumEngine& engine) { return engine.clap.active; });
}
BENCHMARK(BM_ClapHitResampled)->Unit(benchmark::kMillisecond);
