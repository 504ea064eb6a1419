#!/usr/bin/env bash
# Our own plug-in host loads the built VST3 and LV2 and stresses them (host/PluginHostTests.cpp), on a
# virtual display with a private home folder where today's update check is already made.
#   host-stress.sh <host test program> <VST3 bundle> <LV2 bundle> <LV2 URI> [gtest options]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

host=$1
export VEXIL_VST3_BUNDLE
VEXIL_VST3_BUNDLE=$(realpath -m "$2")
export VEXIL_LV2_FOLDER
VEXIL_LV2_FOLDER=$(realpath -m "$(dirname "$3")")
export VEXIL_LV2_URI=$4
shift 4

start_session
"$host" "$@"
