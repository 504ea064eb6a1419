#!/usr/bin/env bash
# Audio flows: the program opens a real JACK server (dummy driver) as its device, Space on the page
# starts a stored pattern (bass drum on the beats, closed hat on the off-beats), and a recording of the
# program's JACK output holds drum hits on the sixteenth-note grid of the pattern's 120 BPM.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

start_session
start_jack
mkdir -p "$XDG_CONFIG_HOME"
"$2" edit "$XDG_CONFIG_HOME/Vexil.settings" lane0=1111 lane4=4444 >/dev/null || fail "could not store the pattern"
launch_app "$1"
wait_for_log "panel ready" 60

ports=""
for _ in $(seq 50); do
    ports=$(jack_lsp | grep -v '^system:' | head -n2 | tr '\n' ' ')
    [[ -n "$ports" ]] && break
    sleep 0.1
done
[[ -n "$ports" ]] || fail "the program opened no JACK ports"

press_play || fail "no window to play in"
sleep 0.5
jack_rec -f "$work/take.wav" -d 3 -b 16 $ports >/dev/null 2>&1 || fail "could not record the program's output"
quit_app INT

# Onsets: 5 ms windows whose peak jumps above a threshold after at least 30 ms of quiet.
sox "$work/take.wav" -t dat - 2>/dev/null | awk '
    /^;/ { next }
    {
        window = int($1 / 0.005)
        level = ($2 < 0 ? -$2 : $2); right = ($3 < 0 ? -$3 : $3)
        if (right > level) level = right
        if (level > peak[window]) peak[window] = level
        if (window > last) last = window
    }
    END {
        quiet = 6
        for (w = 0; w <= last; ++w) {
            if (peak[w] > 0.05 && quiet >= 6) { printf "%.3f\n", w * 0.005; quiet = 0 }
            else if (peak[w] < 0.01) ++quiet
        }
    }' >"$work/onsets"

count=$(wc -l <"$work/onsets")
((count >= 4)) || fail "the recording holds $count hits: $(tr '\n' ' ' <"$work/onsets")"
# The gaps between hits are whole numbers of sixteenths at 120 BPM (125 ms) within a few ms; one gap in
# four may be off, since a loaded machine can drop a block of the recording (not of the program).
awk 'NR > 1 {
        gap = $1 - previous; steps = int(gap / 0.125 + 0.5); ++gaps
        if (steps >= 1 && gap - steps * 0.125 <= 0.012 && steps * 0.125 - gap <= 0.012) ++onGrid
     }
     { previous = $1 }
     END { exit !(gaps > 0 && onGrid * 4 >= gaps * 3) }' "$work/onsets" ||
    fail "hits off the sixteenth grid: $(tr '\n' ' ' <"$work/onsets")"
echo "audio through JACK: $count hits on the sixteenth grid"
