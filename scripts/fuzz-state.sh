#!/usr/bin/env bash
# Fuzzes plugin state loading with libFuzzer for the given number of seconds (default 300), in its own
# clang build folder with address and undefined-behaviour sanitizers. Crashing inputs land in
# build-fuzz/findings.
set -euo pipefail

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$project_root/build-fuzz"
seconds=${1:-300}

if [[ ! -f "$build_dir/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$project_root" -B "$build_dir" -G Ninja -DVEXIL_FUZZ=ON \
        -DVEXIL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target vexil_state_fuzzer

mkdir -p "$build_dir/state-corpus" "$build_dir/findings"
"$build_dir/tests/vexil_state_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$build_dir/findings/" "$build_dir/state-corpus"
