#!/usr/bin/env bash
# One program per user: a second start brings the running window to the front and ends at once, the
# first keeps running; a user with another home folder still starts a program of their own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

start_session
launch_app "$1"
first=$app_pid
wait_for_log "panel ready" 60
window=$(app_window)
[[ -n "$window" ]] || fail "the first program shows no window"

# The keyboard focus goes to the screen's root window, so the second start has something to show.
xdotool windowfocus --sync "$(xdotool search --maxdepth 0 --name '' | head -n1)" 2>/dev/null || true
second_log="$work/second.log"
set +e
timeout 20 "$1" >"$second_log" 2>&1
status=$?
set -e
[[ $status -eq 0 ]] || { cat "$second_log"; fail "the second start did not end by itself (status $status)"; }
is_running "$first" || fail "the first program ended when the second started"
grep -q "Tarnwick panel" "$second_log" && fail "the second start opened a panel of its own"

# The front request gives the keyboard to the running window, or to a window of the same X client
# (X gives each client its own block of window ids: the low 21 bits number the client's windows).
in_front=0
for _ in $(seq 50); do
    focused=$(xdotool getwindowfocus 2>/dev/null || echo 0)
    ((focused > 0 && (focused >> 21) == (window >> 21))) && { in_front=1; break; }
    sleep 0.1
done
((in_front == 1)) || fail "the running window was not brought to the front (focus $focused, window $window)"

# Another user (another home folder) is not held back by the first user's program.
other_home="$work/other-home"
mkdir -p "$other_home"
HOME="$other_home" XDG_CONFIG_HOME="$other_home/.config" XDG_DATA_HOME="$other_home/.local/share" \
    "$1" >"$work/other.log" 2>&1 &
other=$!
for _ in $(seq 600); do
    grep -q "panel ready" "$work/other.log" && break
    is_running "$other" || break
    sleep 0.1
done
grep -q "panel ready" "$work/other.log" || { kill -KILL "$other" 2>/dev/null; fail "a second user could not start"; }
kill -INT "$other"
wait "$other" 2>/dev/null || true

quit_app INT
echo "second start fronted the first and ended; another user starts their own"
