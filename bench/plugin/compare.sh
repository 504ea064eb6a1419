#!/usr/bin/env bash
# One run, two ways of driving the same processor at 48 kHz in blocks of 512 samples: directly, as the
# standalone application does (vexil_processor_bench), and as the built VST3 and LV2 inside a plug-in
# host (vexil_plugin_bench, JUCE's hosting). Prints each figure and the ratios hosted / direct of CPU time
# per block, and an idle instance's share of one core.
#   bench/plugin/compare.sh [build folder, default build]
set -euo pipefail

build=$(realpath "${1:-build}")
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/session.sh"
start_private_home

export VEXIL_VST3_BUNDLE="$build/plugin/Vexil_artefacts/Release/VST3/Vexil.vst3"
export VEXIL_LV2_FOLDER="$build/plugin/Vexil_artefacts/Release/LV2"
VEXIL_LV2_URI=$(sed -n 's/^VEXIL_LV2_URI:INTERNAL=//p' "$build/CMakeCache.txt")
export VEXIL_LV2_URI

"$build/bench/vexil_processor_bench" --benchmark_filter='BusyHitsAsStandalone|IdleInstance' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$work/direct.json"
"$build/bench/vexil_plugin_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/hosted.json" 2>"$work/hosted.log"

python3 - "$work/direct.json" "$work/hosted.json" <<'PYTHON'
import json, sys

def medians(path):
    runs = json.load(open(path))["benchmarks"]
    return {(run["run_name"], run.get("label", "")): run for run in runs if run["aggregate_name"] == "median"}

direct, hosted = medians(sys.argv[1]), medians(sys.argv[2])
playing_direct = direct[("BM_ProcessBlockBusyHitsAsStandalone", "")]
idle_direct = direct[("BM_IdleInstanceTransportStopped", "")]
print("median of 5 repetitions, CPU time per 512-sample block at 48 kHz")
print(f"  direct, busy hits:                    {playing_direct['cpu_time']:8.2f} us "
      f"({100 / playing_direct['realtime_x']:.3f} % of one core)")
print(f"  direct, idle, 18 outputs:             {idle_direct['cpu_time']:8.2f} us "
      f"({100 / idle_direct['realtime_x']:.3f} % of one core)")
for (name, label), run in sorted(hosted.items()):
    playing = "Busy" in name
    reference = playing_direct if playing else idle_direct
    kind = "busy hits" if playing else "idle, transport stopped"
    print(f"  {label:4} in a host, {kind}: {run['cpu_time']:8.2f} us ({100 / run['realtime_x']:.3f} % of one core), "
          f"hosted / direct = {run['cpu_time'] / reference['cpu_time']:.3f}")
PYTHON
