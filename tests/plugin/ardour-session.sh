#!/usr/bin/env bash
# Both plug-ins in Ardour, headless (its Lua session tool on the dummy backend): a session with a MIDI
# track for the LV2 and one for the VST3, a MIDI region on each, the VST3's "Mute Bass Drum" automated,
# exported, saved, reopened, exported and saved again. The two exports must be the same samples, every
# hit must start where its note is (and the muted bass drums must be silent), and the plug-ins' state
# saved in the session must come back byte for byte.
set -uo pipefail

lv2_bundle_folder=$(realpath "$(dirname "$1")")
vst3_bundle=$(realpath "$2")
uri=$3
script_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap '[[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME/.config/ardour7/export"
source "$(dirname "${BASH_SOURCE[0]}")/../support/update-check-done.sh"
mark_update_check_done
export LV2_PATH="$lv2_bundle_folder:/usr/lib/lv2" VST3_PATH=$(dirname "$vst3_bundle")
export VEXIL_LV2_URI=$uri SESSION_FOLDER="$work/drums" SESSION_NAME=drums

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# 120 BPM: a beat is half a second; Ardour counts 1920 ticks to the beat.
export SESSION_RATE=${SESSION_RATE:-48000}
beat=$((SESSION_RATE / 2))
ticks_per_beat=1920
beats=16
export MUTE_FROM_SAMPLE=$((13 * beat))
export EXPORT_END_SAMPLE=$(((beats + 3) * beat))
export EXPORT_PRESET=7c6e3f52-5a3e-4f0e-9d1c-0f6a2b9e4d11

# Ardour 7.3's own export path corrupts its heap now and then (a session without any plug-in crashes
# in ExportGraphBuilder::reset in about one run in five here), so a step that crashes is run again, at
# most three times; a step that fails otherwise fails the test at once.
run_ardour() { # script log
    local attempt status
    for attempt in 1 2 3; do
        timeout 240 ardour7-lua "$script_folder/ardour/$1" >"$work/$2" 2>&1
        status=$?
        if [[ $status -eq 0 ]] && ! grep -q "^Error:" "$work/$2"; then
            return 0
        fi
        [[ $status -eq 134 || $status -eq 139 ]] || break
        echo "note: Ardour crashed in $1 (status $status, attempt $attempt)"
    done
    grep -v "new MIDI buffer" "$work/$2" | tail -n 20
    check_failed "$1 did not complete (status $status)"
    stop_if_failed
}

# Ardour reads VST3 plug-ins from its scan cache; its own scanner writes it.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$vst3_bundle" \
    >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; check_failed "the VST3 scan failed"; stop_if_failed; }

# 32-bit float, no dither, no normalising: the export is the mix as the plug-ins rendered it.
cat >"$HOME/.config/ardour7/export/vexil-test.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$EXPORT_PRESET" name="Vexil test">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="$work"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
EOF

run_ardour create-session.lua create.log

# The MIDI regions: the LV2 track plays beats 1 to 8, the VST3 track beats 9 to 16, a bass drum (36) on
# odd beats and a snare (38) on even ones. Written with csvmidi at 480 ticks to the beat. Nothing sounds
# on beat 0: the host moves the plug-in's output earlier by its reported latency.
midifiles="$SESSION_FOLDER/interchange/$SESSION_NAME/midifiles"
write_midi() { # file first-beat
    {
        echo "0, 0, Header, 0, 1, 480"
        echo "1, 0, Start_track"
        echo "1, 0, Tempo, 500000"
        for ((b = $2; b < $2 + 8; b++)); do
            local note=$((b % 2 == 1 ? 36 : 38))
            echo "1, $((b * 480)), Note_on_c, 9, $note, 100"
            echo "1, $((b * 480 + 120)), Note_off_c, 9, $note, 0"
        done
        echo "1, $(((beats + 1) * 480)), End_track"
        echo "0, 0, End_of_file"
    } | csvmidi >"$1" || check_failed "csvmidi could not write $1"
}
write_midi "$midifiles/lv2 notes.mid" 1
write_midi "$midifiles/vst3 notes.mid" 9

session_file="$SESSION_FOLDER/$SESSION_NAME.ardour"
counter=$(xmllint --xpath 'string(/Session/@id-counter)' "$session_file")
add_region() { # track source-id region-id file
    local source="<Source name=\"$4\" take-id=\"\" type=\"midi\" flags=\"\" id=\"$2\" natural-position=\"b0\" origin=\"\"/>"
    local region="<Region name=\"${4%.mid}\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\""
    region+=" whole-file=\"0\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\""
    region+=" hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"b0\""
    region+=" length=\"b$(((beats + 1) * ticks_per_beat))@b0\" sync-position=\"b0\" ancestral-start=\"b0\""
    region+=" ancestral-length=\"b0@b0\" stretch=\"1\" shift=\"1\" layering-index=\"0\" tags=\"\" contents=\"0\""
    region+=" id=\"$3\" type=\"midi\" first-edit=\"nothing\" source-0=\"$2\" master-source-0=\"$2\"/>"
    sed -i -e "s|<Sources/>|<Sources>$source</Sources>|; t" -e "s|</Sources>|$source</Sources>|" "$session_file"
    sed -i -E "s|(<Playlist [^>]*name=\"$1\"[^>]*)/>|\1>$region</Playlist>|" "$session_file"
}
add_region "Vexil LV2" $((counter + 1)) $((counter + 2)) "lv2 notes.mid"
add_region "Vexil VST3" $((counter + 3)) $((counter + 4)) "vst3 notes.mid"
sed -i "s|id-counter=\"$counter\"|id-counter=\"$((counter + 5))\"|" "$session_file"
[[ $(xmllint --xpath 'count(//Playlist/Region)' "$session_file") -eq 2 ]] || check_failed "the regions were not added"
stop_if_failed

# Export, save; reopen, export, save.
export EXPORT_FOLDER="$work/first" EXPORT_NAME=first
mkdir -p "$work/first" "$work/second"
run_ardour export-session.lua first.log
grep -q "Vexil LV2: 1 region(s)" "$work/first.log" || check_failed "the LV2 track has no region"
grep -q "Vexil VST3: 1 region(s)" "$work/first.log" || check_failed "the VST3 track has no region"
cp "$session_file" "$work/saved-once.ardour"
cp -r "$SESSION_FOLDER/plugins" "$work/plugins-once" 2>/dev/null || true
export EXPORT_FOLDER="$work/second" EXPORT_NAME=second
run_ardour export-session.lua second.log
first=$(find "$work/first" -name '*.wav' | head -n1)
second=$(find "$work/second" -name '*.wav' | head -n1)
[[ -n "$first" && -n "$second" ]] || { ls -R "$work"; check_failed "the exports are missing"; stop_if_failed; }

# The same samples both times (the files' broadcast headers carry the export time, so compare data).
sox "$first" -t f32 "$work/first.raw" && sox "$second" -t f32 "$work/second.raw"
cmp -s "$work/first.raw" "$work/second.raw" || check_failed "the second export differs from the first"
[[ $(soxi -s "$first") -eq $EXPORT_END_SAMPLE ]] || check_failed "the export holds $(soxi -s "$first") samples"

# The hits: every note starts a hit within 48 samples (1 ms) of its beat, except the VST3 bass drums
# after the automation muted them (beats 13 and 15). The host shifts the output by the plug-in's
# reported latency (2 samples at 48 kHz), so a hit may show that much early.
sox "$first" -t dat - | awk '
    NR > 2 {
        x = $2 < 0 ? -$2 : $2
        if (x > 4 * envelope + 0.01 && n - last > 4000) { print n; last = n }
        if (!(x == x) || x > 4) bad++
        envelope = x > envelope ? x : envelope * 0.999
        n++
    }
    END { if (bad > 0) print "bad" }' >"$work/onsets.txt"
grep -q bad "$work/onsets.txt" && check_failed "the export holds samples that are not finite or far beyond full scale"
expected=""
for ((b = 1; b <= beats; b++)); do
    ((b == 13 || b == 15)) || expected+="$((b * beat)) "
done
actual=$(grep -v bad "$work/onsets.txt" | paste -sd' ')
read -r -a expected_list <<<"$expected"
read -r -a actual_list <<<"$actual"
if [[ ${#expected_list[@]} -ne ${#actual_list[@]} ]]; then
    check_failed "hits at samples $actual; expected them at $expected"
else
    for i in "${!expected_list[@]}"; do
        offset=$((actual_list[i] - expected_list[i]))
        ((offset >= -2 && offset <= 48)) || check_failed "the hit of sample ${expected_list[i]} starts at ${actual_list[i]}"
    done
fi

# State: what the second save wrote is what the first save wrote, for both plug-ins.
once=$(xmllint --xpath 'string(//Processor[@type="vst3"]/vst3/chunk)' "$work/saved-once.ardour")
twice=$(xmllint --xpath 'string(//Processor[@type="vst3"]/vst3/chunk)' "$session_file")
[[ -n "$once" ]] || check_failed "the session holds no VST3 state"
[[ "$once" == "$twice" ]] || check_failed "the VST3 state changed across the reload"
lv2_once=$(find "$work/plugins-once" -name 'state.ttl' 2>/dev/null | sort | tail -n1)
lv2_twice=$(find "$SESSION_FOLDER/plugins" -name 'state.ttl' 2>/dev/null | sort | tail -n1)
[[ -n "$lv2_once" && -n "$lv2_twice" ]] || check_failed "the session holds no LV2 state"
[[ -n "$lv2_once" && -n "$lv2_twice" ]] && { cmp -s "$lv2_once" "$lv2_twice" || check_failed "the LV2 state changed across the reload"; }

report_checks "Ardour: LV2 and VST3 tracks exported twice alike, ${#actual_list[@]} hits on their notes, state kept"
