#!/usr/bin/env bash
# Starts the standalone application on a virtual display, waits until the embedded web view's page has
# made its first native call, quits with SIGINT (JUCE's orderly quit) and checks that neither the
# application nor its web view process is left running.
set -euo pipefail

app=$1
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup()
{
    [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh home keeps the user's own settings and session out of the test.
export HOME="$work/home"
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/../support/update-check-done.sh"
mark_update_check_done

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

ready=0
for _ in $(seq 600); do
    if grep -q "Tarnwick panel: panel ready" "$work/app.err"; then
        ready=1
        break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ $ready -ne 1 ]]; then
    echo "the panel page made no native call"; cat "$work/app.err"
    exit 1
fi

children=$(pgrep -P "$app_pid" || true)
kill -INT "$app_pid"
for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "the application did not quit"
    exit 1
fi
wait "$app_pid" || true
app_pid=""

# The web view's child ends when it reads the end of its pipe; give it a moment on a busy machine.
for child in $children; do
    for _ in $(seq 50); do
        kill -0 "$child" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$child" 2>/dev/null; then
        echo "process $child outlived the application"
        kill -KILL "$child" 2>/dev/null || true
        exit 1
    fi
done
echo "panel ready; quit cleanly"
