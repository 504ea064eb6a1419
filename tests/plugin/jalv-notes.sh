#!/usr/bin/env bash
# The LV2 plug-in in jalv on a JACK server of its own (dummy driver, no sound card; synchronous, so a
# busy machine delays cycles instead of dropping a client from them): a JACK MIDI
# sequencer loops a bass drum (note 36) and a snare (note 38) half a second apart, the plug-in's main
# output is recorded, and the recording must hold the hits where the notes are, each voice recognised
# by its sound, with nothing outside the hits but their decay.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
bundle_folder=$(realpath "$(dirname "$1")")
uri=$2
rate=48000
half_second=$((rate / 2))

# A display of its own even without an editor: with no DISPLAY, JUCE inside the plug-in opens ":0.0",
# which on a shared machine is some other program's display, and ends the host when that one closes.
start_session
export LV2_PATH="$bundle_folder:/usr/lib/lv2"
start_jack --sync --timeout 10000 -d -r "$rate" -p 256

# jalv reads commands from standard input; an open, silent pipe keeps it running.
mkfifo "$work/jalv.in"
jalv -x -n vexil "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
remember_process "$jalv_pid"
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
remember_process $!
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -qx "sequencer:out" && break
    sleep 0.1
done
jack_connect sequencer:out vexil:in || { echo "FAIL: the sequencer could not be connected"; exit 1; }

jack_rec -f "$work/main.wav" -d 3 -b 32 vexil:audio_out_1 vexil:audio_out_2 >"$work/rec.log" 2>&1
is_running "$jalv_pid" || { cat "$work/jalv.log"; echo "FAIL: jalv died while playing"; exit 1; }

# Onsets: a sample far above the decaying envelope as it was 64 samples before. (Against the envelope of
# the sample just before, a voice whose attack rises over a few samples raises its own threshold and may
# never count; the snare's noise made that happen about one run in three.) For each hit, the zero
# crossings of its first 2400 samples (50 ms) tell the voices apart: the bass drum's low sine crosses
# about seven times, the snare's higher body and noise twice as often or more.
sox "$work/main.wav" -t dat - | awk -v window=2400 '
    NR > 2 {
        x = $2 < 0 ? -$2 : $2
        earlier = (n >= 64) ? past[n % 64] : 0
        if (x > 4 * earlier + 0.01 && n - last > 4000) {
            hits++; onset[hits] = n; crossings[hits] = 0; last = n
        }
        if (hits > 0 && n - onset[hits] < window && previous * $2 < 0) crossings[hits]++
        if (!(x == x) || x > 4) bad++
        envelope = x > envelope ? x : envelope * 0.999
        past[n % 64] = envelope
        previous = $2; n++
    }
    END {
        for (h = 1; h <= hits; h++) if (onset[h] + window <= n) print onset[h], crossings[h]
        if (bad > 0) print "bad", bad
    }' >"$work/hits.txt"

grep -q "^bad" "$work/hits.txt" && check_failed "the recording holds samples that are not finite or far beyond full scale"
hits=$(grep -vc "^bad" "$work/hits.txt")
# Three seconds hold six hits; the first may fall before the recording begins, the last too close to
# its end to be told apart.
[[ "$hits" -ge 4 && "$hits" -le 6 ]] || check_failed "$hits whole hits in three seconds, expected 4 to 6"
previous_onset=""
previous_voice=""
while read -r onset crossings; do
    if [[ "$crossings" -lt 11 ]]; then voice=bd; else voice=sd; fi
    if [[ -n "$previous_onset" ]]; then
        gap=$((onset - previous_onset))
        # A late JACK cycle on a busy machine may shift the rest by one period of 256 samples.
        ((gap >= half_second - 260 && gap <= half_second + 260)) || check_failed "hits $gap samples apart, expected $half_second"
        [[ "$voice" != "$previous_voice" ]] || check_failed "two $voice hits in a row at $previous_onset and $onset"
    fi
    previous_onset=$onset
    previous_voice=$voice
done < <(grep -v "^bad" "$work/hits.txt")

((failures == 0)) || cat "$work/hits.txt"
report_checks "jalv played $hits hits, bass drum and snare alternating every $half_second samples"
