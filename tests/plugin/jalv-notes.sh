#!/usr/bin/env bash
# The LV2 plug-in in jalv on a JACK server of its own (dummy driver, no sound card; synchronous, so a
# busy machine delays cycles instead of dropping a client from them): a JACK MIDI
# sequencer loops a bass drum (note 36) and a snare (note 38) half a second apart, the plug-in's main
# output is recorded, and the recording must hold the hits where the notes are, each voice recognised
# by its sound, with nothing outside the hits but their decay.
set -uo pipefail

bundle_folder=$(realpath "$(dirname "$1")")
uri=$2
work=$(mktemp -d)
pids=()
# Stops what this test started, the clients before their server, each by its own id.
stop() { # pid
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    exec 3>&- 2>/dev/null || true
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop "${pids[i]}"
    done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/../support/update-check-done.sh"
mark_update_check_done
export LV2_PATH="$bundle_folder:/usr/lib/lv2"
export JACK_DEFAULT_SERVER="vexil-plugins-$$" JACK_NO_AUDIO_RESERVATION=1
rate=48000
half_second=$((rate / 2))

jackd -n "$JACK_DEFAULT_SERVER" --no-realtime --sync --timeout 10000 -d dummy -r "$rate" -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$work/jackd.log"; echo "FAIL: the JACK server did not start"; exit 1; }

# jalv reads commands from standard input; an open, silent pipe keeps it running.
mkfifo "$work/jalv.in"
jalv -x -n vexil "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"
for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -qx "vexil:in" && break
    sleep 0.1
done
jack_lsp | grep -qx "vexil:in" || { cat "$work/jalv.log"; echo "FAIL: jalv did not load the plug-in"; exit 1; }
outputs=$(jack_lsp | grep -c "^vexil:audio_out_")
[[ "$outputs" -eq 18 ]] || { echo "FAIL: jalv shows $outputs audio outputs, not 18"; exit 1; }

# Bass drum at the start of every second, snare half a second later; each note lasts 1000 samples.
jack_midiseq sequencer "$rate" 0 36 1000 "$half_second" 38 1000 >"$work/sequencer.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -qx "sequencer:out" && break
    sleep 0.1
done
jack_connect sequencer:out vexil:in || { echo "FAIL: the sequencer could not be connected"; exit 1; }

jack_rec -f "$work/main.wav" -d 3 -b 32 vexil:audio_out_1 vexil:audio_out_2 >"$work/rec.log" 2>&1
kill -0 "${pids[1]}" 2>/dev/null || { cat "$work/jalv.log"; echo "FAIL: jalv died while playing"; exit 1; }

# Onsets: a sample far above the decaying envelope of what came before. For each hit, the zero
# crossings of its first 2400 samples (50 ms) tell the voices apart: the bass drum's low sine crosses
# about seven times, the snare's higher body and noise twice as often or more.
sox "$work/main.wav" -t dat - | awk -v window=2400 '
    NR > 2 {
        x = $2 < 0 ? -$2 : $2
        if (x > 4 * envelope + 0.01 && n - last > 4000) {
            hits++; onset[hits] = n; crossings[hits] = 0; last = n
        }
        if (hits > 0 && n - onset[hits] < window && previous * $2 < 0) crossings[hits]++
        if (!(x == x) || x > 4) bad++
        envelope = x > envelope ? x : envelope * 0.999
        previous = $2; n++
    }
    END {
        for (h = 1; h <= hits; h++) if (onset[h] + window <= n) print onset[h], crossings[h]
        if (bad > 0) print "bad", bad
    }' >"$work/hits.txt"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
grep -q "^bad" "$work/hits.txt" && fail "the recording holds samples that are not finite or far beyond full scale"
hits=$(grep -vc "^bad" "$work/hits.txt")
# Three seconds hold six hits; the first may fall before the recording begins, the last too close to
# its end to be told apart.
[[ "$hits" -ge 4 && "$hits" -le 6 ]] || fail "$hits whole hits in three seconds, expected 4 to 6"
previous_onset=""
previous_voice=""
while read -r onset crossings; do
    if [[ "$crossings" -lt 11 ]]; then voice=bd; else voice=sd; fi
    if [[ -n "$previous_onset" ]]; then
        gap=$((onset - previous_onset))
        # A late JACK cycle on a busy machine may shift the rest by one period of 256 samples.
        ((gap >= half_second - 260 && gap <= half_second + 260)) || fail "hits $gap samples apart, expected $half_second"
        [[ "$voice" != "$previous_voice" ]] || fail "two $voice hits in a row at $previous_onset and $onset"
    fi
    previous_onset=$onset
    previous_voice=$voice
done < <(grep -v "^bad" "$work/hits.txt")

if [[ $failures -ne 0 ]]; then
    cat "$work/hits.txt"
    echo "$failures failure(s)"
    exit 1
fi
echo "jalv played $hits hits, bass drum and snare alternating every $half_second samples"
