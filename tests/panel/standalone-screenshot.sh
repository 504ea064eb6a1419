#!/usr/bin/env bash
# The standalone application on a virtual display at 1152 x 720, with its real web view (WebKitGTK,
# which renders differently from Chromium): once the page is ready, the window's picture is taken from
# the virtual display's framebuffer, kept as a PNG and checked to show the painted panel.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
app=$1
picture=${2:-standalone-1152x720.png}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

start_session
launch_app "$app"
wait_for_log "Tarnwick panel: panel ready" 60

# The window's own title bar sits above the editor: the window is made that much taller than the
# panel, so the editor below it is 1152 x 720.
title_bar=30
window=$(app_window)
xdotool windowsize "$window" 1152 $((720 + title_bar))
# Time for the resize and the page's first frames at the new size.
sleep 3
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window at $X,$Y size ${WIDTH}x${HEIGHT}"
node "$here/xwd-check.mjs" "$work/Xvfb_screen0" "$X" "$((Y + HEIGHT - 720))" 1152 720 "$picture"
quit_app INT
