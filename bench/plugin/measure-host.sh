#!/usr/bin/env bash
# The LV2 plug-in in a real host, jalv, on a JACK server (dummy driver, 48 kHz, 512 frames) and a
# virtual display with a private home folder: the CPU used by the host's whole process tree with the
# instance idle (no notes, no transport), first in jalv without a window, then in jalv.gtk3 with the
# editor open and its page shown (the web view helper and WebKit's processes included). For reference,
# the same host around Ardour's small delay plug-in (a-delay, from Debian's ardour) shows what the host
# costs by itself.
#   bench/plugin/measure-host.sh <LV2 bundle> <LV2 URI> [seconds per sample, default 10]
# CPU is user + system time of the tree over the sample divided by its wall time, in % of one core
# (counted in 10 ms ticks: use 30 s or more to resolve figures near 0.1 %). The instance's own cost is
# the difference to the reference in the same host.
set -euo pipefail

bundle_folder=$(realpath "$(dirname "$1")")
uri=$2
seconds=${3:-10}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/session.sh"

start_session
export LV2_PATH="$bundle_folder:/usr/lib/lv2"
start_jack -d -r 48000 -p 512

# run_host <log> <program> <arguments...>: starts a jalv, fed by an open, silent pipe (jalv reads
# commands from its standard input), and sets pid.
run_host()
{
    local log=$1
    shift
    rm -f "$work/host.in"
    mkfifo "$work/host.in"
    "$@" <"$work/host.in" >"$log" 2>&1 &
    pid=$!
    remember_process "$pid"
    exec 3>"$work/host.in"
}

# measure_idle <label> <program> <arguments...>: prints the figure and sets measured to it.
measure_idle()
{
    local label=$1
    shift
    run_host "$work/host.log" "$@"
    # JUCE's parameter timer slows from 50 to 2 wake-ups a second over the first seven seconds.
    sleep 10
    is_running "$pid" || fail "$label did not keep running"
    measured=$(tree_cpu_percent "$pid" "$seconds")
    echo "$label: $measured % of one core over $seconds s"
    stop_process "$pid"
    exec 3>&-
}

# difference <with the plug-in> <reference>
difference()
{
    awk -v with="$1" -v without="$2" 'BEGIN { printf "%.2f", with - without }'
}

measure_idle "jalv around a-delay (reference)" jalv -n reference urn:ardour:a-delay
reference=$measured
measure_idle "jalv, instance idle" jalv -n vexil "$uri"
echo "  the instance's own cost: $(difference "$measured" "$reference") % of one core"
measure_idle "jalv.gtk3 around a-delay with its generic controls (reference)" jalv.gtk3 -n reference urn:ardour:a-delay
reference=$measured

run_host "$work/jalv.gtk3.log" jalv.gtk3 -n vexil "$uri"
app_log="$work/jalv.gtk3.log"
for _ in $(seq 600); do
    grep -q "panel ready" "$app_log" && break
    is_running "$pid" || fail "jalv.gtk3 ended before the editor's page was up"
    sleep 0.1
done
grep -q "panel ready" "$app_log" || fail "the editor's page did not come up"
sleep 3
measured=$(tree_cpu_percent "$pid" "$seconds")
echo "jalv.gtk3, editor open, instance idle: $measured % of one core over $seconds s"
echo "  the instance and its editor: $(difference "$measured" "$reference") % of one core"
