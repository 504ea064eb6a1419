// The editor's 60 Hz tick on the message thread while nothing changes: parameters scanned, positions and
// levels read, and the kit object left alone unless a parameter or the current kit moved. Beside it the
// same tick with the kit object rebuilt and compared on every tick, as the change detection once did.
// The time per iteration is the cost of one tick.
#include "panel/PanelHost.h"
#include "panel/PanelTicker.h"
#include "panel/ProcessorPanelModel.h"
#include "processor/VexilProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr uint32_t kTickMilliseconds = 16;

void idleTick(benchmark::State& state, bool rebuildKitEveryTick)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
    panel::ProcessorPanelModel model(processor, nullptr, nullptr);
    const panel::PanelHost host {false, [] { return panel::kPanelWidth; }, {}, {}, {}};
    panel::PanelTicker ticker(model, host);
    uint32_t now = 0;
    ticker.tick(now);
    for (auto _ : state)
    {
        now += kTickMilliseconds;
        if (rebuildKitEveryTick)
            benchmark::DoNotOptimize(juce::JSON::toString(model.kitJson(false), true));
        benchmark::DoNotOptimize(ticker.tick(now));
    }
}

void BM_IdleTick(benchmark::State& state)
{
    idleTick(state, false);
}

void BM_IdleTickRebuildingTheKit(benchmark::State& state)
{
    idleTick(state, true);
}
} // namespace

BENCHMARK(BM_IdleTick);
BENCHMARK(BM_IdleTickRebuildingTheKit);
