#!/usr/bin/env bash
# Builds everything (application, tests, benchmarks, tools) and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$project_root/scripts/check-format.sh"
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error
