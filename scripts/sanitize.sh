#!/usr/bin/env bash
# The processor tests and our plug-in host stressing the VST3, built in their own folder (build-sanitize)
# with address and undefined-behaviour sanitizers (gcc); it builds only what it runs. Not part of
# scripts/test.sh: its cold build alone takes about 35 minutes of CPU (18 minutes on two free cores),
# more than the test run's time limit leaves.
set -euo pipefail

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$project_root/build-sanitize"

if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$project_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXIL_SANITIZE=ON \
        -DVEXIL_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --target vexil_processor_tests vexil_plugin_host_tests

# Any finding fails the test. Leaks are not looked for: GTK, WebKit and the singletons of the two copies
# of JUCE in the host keep memory until the process ends.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
    -R '^(sanitized_processor_tests|plugin_host_stress)$'
