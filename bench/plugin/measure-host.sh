#!/usr/bin/env bash
# The LV2 plug-in in a real host, jalv, on a JACK server (dummy driver, 48 kHz, 512 frames) and a
# virtual display with a private home folder: the CPU used by the host's whole process tree with the
# instance idle (no notes, no transport), first in jalv without a window, then in jalv.gtk3 with the
# editor open and its page shown (the web view helper and WebKit's processes included). For reference,
# the same host around Ardour's small delay plug-in (a-delay, from Debian's ardour) shows what the host
# costs by itself.
#   bench/plugin/measure-host.sh <LV2 bundle> <LV2 URI> [seconds per sample, default 10]
# CPU is user + system time of the tree over the sample divided by its wall time, in % of one core.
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

# measure_idle <label> <program> <arguments...>
measure_idle()
{
    local label=$1
    shift
    run_host "$work/host.log" "$@"
    sleep 5
    is_running "$pid" || fail "$label did not keep running"
    echo "$label: $(tree_cpu_percent "$pid" "$seconds") % of one core over $seconds s"
    stop_process "$pid"
    exec 3>&-
}

measure_idle "jalv around a-delay (reference)" jalv -n reference urn:ardour:a-delay
measure_idle "jalv, instance idle" jalv -n vexil "$uri"
measure_idle "jalv.gtk3 around a-delay with its generic controls (reference)" jalv.gtk3 -n reference urn:ardour:a-delay

run_host "$work/jalv.gtk3.log" jalv.gtk3 -n vexil "$uri"
app_log="$work/jalv.gtk3.log"
for _ in $(seq 600); do
    grep -q "panel ready" "$app_log" && break
    is_running "$pid" || fail "jalv.gtk3 ended before the editor's page was up"
    sleep 0.1
done
grep -q "panel ready" "$app_log" || fail "the editor's page did not come up"
sleep 3
echo "jalv.gtk3, editor open, instance idle: $(tree_cpu_percent "$pid" "$seconds") % of one core over $seconds s"
