#!/usr/bin/env bash
# The built VST3 bundle as a host's scanner sees it (Ardour's, run in a fresh home): one instrument
# class with a class id that never changes (saved sessions find the plug-in by it), no audio input, one
# MIDI input, and the main and eight voice outputs as nine stereo buses.
set -uo pipefail

bundle=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CACHE_HOME="$work/.cache" XDG_CONFIG_HOME="$work/.config"
source "$(dirname "${BASH_SOURCE[0]}")/../support/update-check-done.sh"
mark_update_check_done
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f -v "$bundle" \
    >"$work/scan.txt" 2>&1
expect_equal "scanner exit" 0 $?
cache=$(find "$work/.cache/ardour7/vst" -name '*.v3i' 2>/dev/null | head -n1)
[[ -n "$cache" ]] || { cat "$work/scan.txt"; check_failed "no scan result"; exit 1; }

attribute() { xmllint --xpath "string(/VST3Cache/VST3Info/@$1)" "$cache"; }
expect_equal "classes" 1 "$(xmllint --xpath "count(/VST3Cache/VST3Info)" "$cache")"
while read -r name value; do
    expect_equal "$name" "$value" "$(attribute "$name")"
done <<'EOF_ATTRIBUTES'
uid ABCDEF019182FAEB5461726E5665786C
name Vexil
vendor Tarnwick
category Instrument|Drum
n_inputs 0
n_aux_inputs 0
n_outputs 18
n_midi_inputs 1
n_midi_outputs 0
EOF_ATTRIBUTES
expect_equal "version" "$2" "$(attribute version)"
expect_equal "output buses" 9 "$(grep -c "^\[Info\]: VST3: - bus: [0-9] count: 2$" "$work/scan.txt")"

report_checks "VST3 bundle scanned: one instrument, nine stereo outputs, one MIDI input"
