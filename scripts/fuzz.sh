#!/usr/bin/env bash
# Fuzzes one parser with libFuzzer for the given number of seconds (default 600), in its own clang build
# folder with address and undefined-behaviour sanitizers:
#   scripts/fuzz.sh state|preset|kit|midi|settings [seconds]
# The run starts from the kept corpus in tests/fuzz/corpus/<target>; afterwards the corpus is merged back
# there, minimised, and any crashing input lands in tests/fuzz/crashes/<target>, where the ordinary test
# run replays it from then on.
set -euo pipefail

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$project_root/build-fuzz"
target=${1:?"which target? state, preset, kit, midi or settings"}
seconds=${2:-600}
corpus="$project_root/tests/fuzz/corpus/$target"
crashes="$project_root/tests/fuzz/crashes/$target"
work="$build_dir/corpus/$target"

if [[ ! -f "$build_dir/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$project_root" -B "$build_dir" -G Ninja -DVEXIL_FUZZ=ON \
        -DVEXIL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target "vexil_${target}_fuzzer"
fuzzer="$build_dir/tests/vexil_${target}_fuzzer"

mkdir -p "$corpus" "$crashes" "$work"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$corpus" || status=$?

# Keep a small corpus that covers what the whole run reached.
merged="$build_dir/corpus/$target.merged"
rm -rf "$merged" && mkdir -p "$merged"
"$fuzzer" -merge=1 "$merged" "$corpus" "$work" >/dev/null 2>&1
rm -rf "$corpus" && mv "$merged" "$corpus"
rmdir "$crashes" 2>/dev/null || true
exit $status
