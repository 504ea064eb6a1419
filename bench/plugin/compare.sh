#!/usr/bin/env bash
# One run, three ways of driving the same processor at 48 kHz in blocks of 512 samples with busy hits:
# directly (processBlock alone), as the standalone application does (through JUCE's AudioProcessorPlayer,
# transport running; both vexil_processor_bench), and as the built VST3 and LV2 inside a plug-in host
# (vexil_plugin_bench, JUCE's hosting, host transport running). Prints each figure, the ratios of CPU
# time per block hosted / standalone and hosted / direct, and an idle instance's share of one core.
#   bench/plugin/compare.sh [build folder, default build]
set -euo pipefail

build=$(realpath "${1:-build}")
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/session.sh"
start_private_home

export VEXIL_VST3_BUNDLE="$build/plugin/Vexil_artefacts/Release/VST3/Vexil.vst3"
export VEXIL_LV2_FOLDER="$build/plugin/Vexil_artefacts/Release/LV2"
VEXIL_LV2_URI=$(sed -n 's/^VEXIL_LV2_URI:INTERNAL=//p' "$build/CMakeCache.txt")
export VEXIL_LV2_URI

# The machine's speed drifts within seconds, so the two programs take turns in short rounds and the
# ratios are taken within a round.
rounds=15
for round in $(seq "$rounds"); do
    "$build/bench/vexil_processor_bench" \
        --benchmark_filter='BusyHitsAsStandalone|BusyHitsThroughStandalonePlayer|IdleInstance' \
        --benchmark_min_time=0.2 --benchmark_format=json >"$work/direct.$round.json"
    "$build/bench/vexil_plugin_bench" --benchmark_min_time=0.2 --benchmark_format=json \
        >"$work/hosted.$round.json" 2>"$work/hosted.log"
done

python3 - "$work" "$rounds" <<'PYTHON'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])

def runs(path):
    return {(run["run_name"], run.get("label", "")): run["cpu_time"] for run in json.load(open(path))["benchmarks"]}

merged = [{**runs(f"{work}/direct.{r}.json"), **runs(f"{work}/hosted.{r}.json")} for r in range(1, rounds + 1)]
cases = [
    ("direct, busy hits", ("BM_ProcessBlockBusyHitsAsStandalone", "")),
    ("standalone player, busy hits", ("BM_BusyHitsThroughStandalonePlayer", "")),
    ("VST3 in a host, busy hits", ("BM_HostedInstanceBusyHits/0", "VST3")),
    ("LV2 in a host, busy hits", ("BM_HostedInstanceBusyHits/1", "LV2")),
    ("direct, idle, 18 outputs", ("BM_IdleInstanceTransportStopped", "")),
    ("VST3 in a host, idle", ("BM_HostedInstanceIdle/0", "VST3")),
    ("LV2 in a host, idle", ("BM_HostedInstanceIdle/1", "LV2")),
]
block_seconds = 512 / 48000
print(f"CPU time per 512-sample block at 48 kHz, median of {rounds} rounds (share of one core)")
for name, key in cases:
    median = statistics.median(m[key] for m in merged)
    print(f"  {name:30} {median:8.2f} us ({median * 1e-6 / block_seconds * 100:.3f} %)")
print("ratios within each round, then their median (and range)")
for name, key in cases[2:4]:
    for reference_name, reference in (("standalone", cases[1][1]), ("direct", cases[0][1])):
        ratios = [m[key] / m[reference] for m in merged]
        print(f"  {name} / {reference_name}: {statistics.median(ratios):.3f} "
              f"({min(ratios):.3f} to {max(ratios):.3f})")
PYTHON
