#!/usr/bin/env bash
# Starts the standalone application on a virtual display, waits until the embedded web view's page has
# made its first native call, quits with SIGINT (JUCE's orderly quit) and checks that neither the
# application nor its web view process is left running.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
app=$1

start_session
launch_app "$app"
wait_for_log "Tarnwick panel: panel ready" 60
quit_app INT
echo "panel ready; quit cleanly"
