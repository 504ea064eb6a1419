#!/usr/bin/env bash
# Measures the standalone application as a user runs it, on a virtual display with a private home folder:
# the time from start to the page's first paint (a warm start), and the CPU used by the whole process
# tree (the program, its web view child and WebKit's processes) while idle and while playing.
#
#   bench/standalone/measure.sh <Vexil standalone binary> [seconds per CPU sample, default 10]
#
# CPU is the tree's user + system time over the sample divided by the sample's wall time, in percent of
# one core. With Debian's jackd installed, the program plays through a JACK server on its dummy driver
# (started here under a private name); without it, it runs with no audio device.
set -euo pipefail

app=$(realpath "$1")
seconds=${2:-10}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/session.sh"

start_session
start_jack_if_available
echo "audio device: $([[ -n "$jack_pid" ]] && echo "JACK (dummy driver, 48 kHz, 512 frames)" || echo none)"

# A cold start first, so that the measured start finds the program and WebKit in the page cache.
launch_app "$app"
wait_for_log "panel ready" 60
quit_app INT

started=$(date +%s%N)
launch_app "$app"
wait_for_log "panel ready" 60 0.01
ready=$(date +%s%N)
echo "start to first paint (warm): $(((ready - started) / 1000000)) ms (until the page has drawn its state)"

sleep 3
echo "idle, transport stopped, % of one core over $seconds s, then by process: $(tree_cpu_by_process "$app_pid" "$seconds")"

if press_play; then
    sleep 2
    echo "playing the default pattern, % of one core over $seconds s, then by process: $(tree_cpu_by_process "$app_pid" "$seconds")"
else
    echo "playing: not measured (no window to press Play in)"
fi
quit_app INT
