#!/usr/bin/env bash
# Builds the standalone application if anything changed, then starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build_dir" --target Vexil_Standalone
exec "$build_dir/plugin/Vexil_artefacts/Release/Standalone/Vexil" "$@"
