#!/usr/bin/env bash
# The standalone application on a virtual display at 1152 x 720, with its real web view (WebKitGTK,
# which renders differently from Chromium): once the page is ready, the window's picture is taken from
# the virtual display's framebuffer, kept as a PNG and checked to show the painted panel.
set -euo pipefail

app=$1
picture=${2:-standalone-1152x720.png}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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

export HOME="$work/home"
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/../support/update-check-done.sh"
mark_update_check_done

# -fbdir keeps the screen in a file, in XWD format, that the checker reads.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -fbdir "$work" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
for _ in $(seq 600); do
    grep -q "Tarnwick panel: panel ready" "$work/app.err" && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "Tarnwick panel: panel ready" "$work/app.err"; then
    echo "the panel page made no native call"; cat "$work/app.err"
    exit 1
fi

# The window's own title bar sits above the editor: the window is made that much taller than the
# panel, so the editor below it is 1152 x 720.
title_bar=30
window=$(xdotool search --sync --onlyvisible --pid "$app_pid" | head -n1)
xdotool windowsize "$window" 1152 $((720 + title_bar))
# Time for the resize and the page's first frames at the new size.
sleep 3
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window at $X,$Y size ${WIDTH}x${HEIGHT}"
node "$here/xwd-check.mjs" "$work/Xvfb_screen0" "$X" "$((Y + HEIGHT - 720))" 1152 720 "$picture"

kill -INT "$app_pid"
for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
wait "$app_pid" 2>/dev/null || true
app_pid=""
