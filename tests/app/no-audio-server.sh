#!/usr/bin/env bash
# No audio server and no sound card: the program still starts, shows nothing white before the page has
# painted, and Play runs the sequencer so the page moves; it quits cleanly.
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
quit_app INT
echo "no audio server: the page plays along and the program quits cleanly"
