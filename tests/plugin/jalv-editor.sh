#!/usr/bin/env bash
# The LV2 plug-in's editor inside jalv.gtk3 on a virtual display: the host shows the editor, the web
# view's page comes up (its first native call) and paints (a screenshot of the editor holds the panel,
# not one flat colour), and when the host is asked to quit it ends cleanly, with no web view process
# left behind. Pass a third argument to keep the screenshot there.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
bundle_folder=$(realpath "$(dirname "$1")")
uri=$2
screenshot_copy=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

start_session
export LV2_PATH="$bundle_folder:/usr/lib/lv2"
start_jack --sync -d -r 48000 -p 256

mkfifo "$work/jalv.in"
jalv.gtk3 -x -n vexil "$uri" <"$work/jalv.in" >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
remember_process "$jalv_pid"
# jalv reads commands from standard input; an open, silent pipe keeps it running.
exec 3>"$work/jalv.in"

ready=0
for _ in $(seq 600); do
    if grep -q "Tarnwick panel: panel ready" "$work/jalv.err"; then
        ready=1
        break
    fi
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ $ready -ne 1 ]]; then
    tail -n 30 "$work/jalv.err"
    kill -0 "$jalv_pid" 2>/dev/null || echo "jalv.gtk3 is gone"
    echo "FAIL: the editor's page made no native call"
    exit 1
fi
# The web view's process, started by exec of our helper, and nothing else of ours.
helpers=$(pgrep -P "$jalv_pid" -x vexil-webview | paste -sd' ')
[[ -n "$helpers" ]] || check_failed "no web view helper runs under the host"

# Give the page a moment to paint, then photograph the editor's window.
sleep 2
window=$(xdotool search --sync --onlyvisible --pid "$jalv_pid" 2>/dev/null | head -n1)
[[ -n "$window" ]] || check_failed "the host shows no window"
xwd -root -silent >"$work/screen.xwd" 2>/dev/null || check_failed "no screenshot"
xwdtopnm "$work/screen.xwd" 2>/dev/null >"$work/screen.ppm"
pnmtopng "$work/screen.ppm" >"$work/screen.png" 2>/dev/null
[[ -n "$screenshot_copy" ]] && cp "$work/screen.png" "$screenshot_copy"
# The panel paints text and controls in many colours; an empty or failed view is one or two flat
# colours.
colours=$(ppmhist -noheader "$work/screen.ppm" 2>/dev/null | wc -l)
((colours >= 50)) || check_failed "the screen shows only $colours colours"

# Quit the host the way its window manager would: it must end by itself, the web view with it.
kill -TERM "$jalv_pid"
exec 3>&-
ended=0
for _ in $(seq 200); do
    if ! kill -0 "$jalv_pid" 2>/dev/null; then
        ended=1
        break
    fi
    sleep 0.1
done
if [[ $ended -ne 1 ]]; then
    check_failed "jalv.gtk3 hangs on quitting with the editor open"
else
    wait "$jalv_pid"
    status=$?
    # jalv ends with 0 on a requested quit; 128 + signal means it died instead.
    [[ $status -lt 128 ]] || check_failed "jalv.gtk3 died with status $status"
fi
sleep 0.5
for helper in $helpers; do
    kill -0 "$helper" 2>/dev/null && check_failed "web view process $helper outlived the host"
done

((failures == 0)) || tail -n 20 "$work/jalv.err"
report_checks "jalv.gtk3 showed the editor's page ($colours colours) and quit cleanly"
