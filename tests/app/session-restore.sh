#!/usr/bin/env bash
# The session across restarts, with a real audio device (JACK on its dummy driver): SIGTERM and the
# title bar's close button save it; the next start restores the pattern, the parameters and the window
# size; with
# "startLast" false the next start begins from the defaults while the audio device choice survives.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
app=$1
tool=$2
close_request=$3
settings() { "$tool" show "$XDG_CONFIG_HOME/Vexil.settings"; }
window_size() { xdotool getwindowgeometry --shell "$(app_window)" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd' '; }

start_session
"$close_request" --prepare
ui_settings="$XDG_CONFIG_HOME/Tarnwick/Vexil/UI.settings"
start_jack

# First start: the user makes the window larger, then the session ends with SIGTERM (a logout).
launch_app "$app"
wait_for_log "panel ready" 60
window=$(app_window)
[[ -n "$window" ]] || fail "the program shows no window"
xdotool windowsize --sync "$window" 1300 820
sleep 1
quit_app TERM
settings >"$work/first"
grep -q "^audioSetup present" "$work/first" || fail "the audio device choice was not stored"
grep -q "^param bd_tune" "$work/first" || fail "SIGTERM stored no session"
grep -Eq '(&quot;|")winW(&quot;|"): ?1300' "$ui_settings" ||
    fail "the window width was not stored: $(cat "$ui_settings")"

# What the user had made, stored as the session: a tuned bass drum, a lane and a tempo.
"$tool" edit "$XDG_CONFIG_HOME/Vexil.settings" bd_tune=0.8110 lane0=1111 bpm=97 || fail "could not edit the session"

launch_app "$app"
wait_for_log "panel ready" 60
read -r width height < <(window_size)
[[ "$width" == 1300 && "$height" == 820 ]] || fail "the window came back at ${width}x${height}, not 1300x820"
# The user makes it a little smaller and closes it with the title bar's button.
xdotool windowsize --sync "$(app_window)" 1240 780
sleep 1
close_app_window "$close_request"
grep -Eq '(&quot;|")winW(&quot;|"): ?1240' "$ui_settings" ||
    fail "the close button did not store the window width: $(cat "$ui_settings")"
settings >"$work/second"
grep -q "^param bd_tune 0.8110" "$work/second" || fail "the parameter was not restored: $(grep bd_tune "$work/second")"
grep -q "^lane0 1111 16" "$work/second" || fail "the pattern was not restored: $(grep lane0 "$work/second")"
grep -q "^bpm 97.00" "$work/second" || fail "the tempo was not restored: $(grep bpm "$work/second")"

# Start with last state off: quitting removes the stored state and keeps the device choice.
"$tool" ui "$ui_settings" startLast=false
launch_app "$app"
wait_for_log "panel ready" 60
read -r width height < <(window_size)
[[ "$width" == 1240 && "$height" == 780 ]] || fail "the window closed at 1240x780 came back at ${width}x${height}"
quit_app INT
settings >"$work/third"
grep -q "^filterState absent" "$work/third" || fail "the state was kept although startLast is false"
grep -q "^audioSetup present" "$work/third" || fail "the audio device choice was lost"

# The next start is the default state: turn the choice back on while it runs, so its quit stores what
# it started with.
launch_app "$app"
wait_for_log "panel ready" 60
"$tool" ui "$ui_settings" startLast=true
quit_app TERM
settings >"$work/fourth"
grep -q "^param bd_tune 0.8110" "$work/fourth" && fail "the start after startLast false was not the default state"
grep -q "^bpm 120.00" "$work/fourth" || fail "the default tempo did not come back: $(grep bpm "$work/fourth")"
echo "session saved on SIGTERM and restored; startLast false starts from the defaults, devices kept"
