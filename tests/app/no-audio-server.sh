#!/usr/bin/env bash
# No audio server and no sound card: the program still starts, shows nothing white before the page has
# painted, Play runs the sequencer so the page moves, and the page's offer of the audio settings opens
# them; Escape closes them and stores the device state; it quits cleanly.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

# A server name nobody runs, so no JACK server of another program on this machine is found.
export JACK_DEFAULT_SERVER="vexil-standalone-absent"
start_session
launch_app "$1"

# From the start until a second after the page has drawn its state, points across the window's area
# (centred on the 1600 x 1000 screen) are never white.
points=("300 200" "800 200" "1300 200" "300 500" "800 500" "1300 500" "300 800" "800 800" "1300 800")
white_seen=""
ready_at=0
for _ in $(seq 600); do
    for point in "${points[@]}"; do
        read -r red green blue <<<"$(screen_pixel $point)"
        ((red > 240 && green > 240 && blue > 240)) && white_seen="$point at $SECONDS s"
    done
    [[ -n "$white_seen" ]] && break
    if ((ready_at == 0)) && grep -q "panel ready" "$app_log"; then
        ready_at=$SECONDS
    fi
    ((ready_at > 0 && SECONDS > ready_at + 1)) && break
    is_running "$app_pid" || fail "the program ended at start"
    sleep 0.05
done
[[ -z "$white_seen" ]] || fail "white shown before the page painted: $white_seen"
wait_for_log "panel ready" 60
sleep 2

still=$(screen_hash)
sleep 0.5
[[ "$(screen_hash)" == "$still" ]] || fail "the stopped page does not stand still"

press_play || fail "no window to play in"
sleep 0.5
changes=0
previous=$(screen_hash)
for _ in $(seq 8); do
    sleep 0.15
    now=$(screen_hash)
    [[ "$now" != "$previous" ]] && changes=$((changes + 1))
    previous=$now
done
((changes >= 4)) || fail "the page did not move while playing without a device ($changes changes in 8 looks)"

# The page offers the audio settings at the right end of its foot (10 px from the edge, in the middle
# of the 30 px row); at the panel's own size of 1152 x 720 a page pixel is a screen pixel.
eval "$(xdotool getwindowgeometry --shell "$(app_window)")"
((WIDTH == 1152 && HEIGHT == 720)) || fail "the window opened at ${WIDTH}x${HEIGHT}, not 1152x720"
xdotool mousemove $((X + 1152 - 10 - 40)) $((Y + 720 - 15)) click 1
settings_window=""
for _ in $(seq 50); do
    settings_window=$(xdotool search --onlyvisible --name '^Audio/MIDI Settings$' 2>/dev/null | head -n1) || true
    [[ -n "$settings_window" ]] && break
    sleep 0.1
done
[[ -n "$settings_window" ]] || fail "the page's Audio settings button opened no settings window"
# Escape closes it and stores the device choice (the settings file is written a moment later).
xdotool windowfocus "$settings_window"
sleep 0.3
xdotool key Escape
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Audio/MIDI Settings$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Audio/MIDI Settings$' >/dev/null 2>&1 && fail "Escape did not close the settings window"
for _ in $(seq 100); do
    grep -q 'name="audioSetup"' "$XDG_CONFIG_HOME/Vexil.settings" 2>/dev/null && break
    sleep 0.1
done
grep -q 'name="audioSetup"' "$XDG_CONFIG_HOME/Vexil.settings" 2>/dev/null ||
    fail "closing the settings window stored no device state"

quit_app INT
echo "no audio server: the page plays along, offers the audio settings (Escape closes them, storing the device state) and the program quits cleanly"
