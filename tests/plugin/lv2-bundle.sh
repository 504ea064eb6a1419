#!/usr/bin/env bash
# The built LV2 bundle as LV2 hosts read it: lilv finds it by its URI with every port, the metadata
# lists the 95 parameters and the nine output groups by name, every Turtle file parses strictly, and
# the LV2 validator reports nothing beyond the shapes JUCE's generator always writes.
set -uo pipefail

bundle=$(realpath "$1")
uri=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# The LV2 specifications beside the bundle: lilv learns the plug-in classes from them.
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"

# --- lilv ------------------------------------------------------------------------------------------

expect_equal "lv2ls lists the plug-in once" 1 "$(lv2ls | grep -cxF "$uri")"
lv2info "$uri" >"$work/info.txt" 2>"$work/info.err"
expect_equal "lv2info exit" 0 $?
info() { grep -E "^\s*$1" "$work/info.txt" | head -n1 | sed -E "s/^\s*$1\s*//"; }
expect_equal "name" "Vexil" "$(info 'Name:')"
expect_equal "class" "Instrument Plugin" "$(info 'Class:')"
expect_equal "author" "Tarnwick" "$(info 'Author:')"
expect_equal "author e-mail" "mailto:support@tarnwick.audio" "$(info 'Author Email:')"
expect_equal "latency port" "yes, reported by port 20" "$(info 'Has latency:')"

# Ports: 18 audio outputs (the main pair and eight voice pairs), then the MIDI input.
audio_outputs=$(awk '/^\tPort [0-9]+:/ { port = $2 } /AudioPort/ { audio[port] = 1 } /OutputPort/ { out[port] = 1 }
    END { n = 0; for (p in audio) if (p in out) n++; print n }' "$work/info.txt")
expect_equal "audio outputs" 18 "$audio_outputs"
audio_inputs=$(awk '/^\tPort [0-9]+:/ { port = $2 } /AudioPort/ { audio[port] = 1 } /InputPort/ { inp[port] = 1 }
    END { n = 0; for (p in audio) if (p in inp) n++; print n }' "$work/info.txt")
expect_equal "audio inputs" 0 "$audio_inputs"
grep -A3 "Port 18:" "$work/info.txt" | grep -q "atom#AtomPort" || check_failed "port 18 is the event input"
grep -q "Required Features:.*buf-size#boundedBlockLength" "$work/info.txt" || check_failed "bounded block length"
optional_outputs=$(grep -c "lv2core#connectionOptional" "$work/info.txt")
# The 16 voice outputs and the latency, free-wheeling and enable ports may stay unconnected.
expect_equal "optional ports" 19 "$optional_outputs"

# --- the metadata, as triples ----------------------------------------------------------------------

for file in "$bundle"/*.ttl; do
    serdi -i turtle -o ntriples "$file" "file://$bundle/" >>"$work/all.nt" 2>"$work/serdi.err" \
        || check_failed "$(basename "$file") does not parse: $(cat "$work/serdi.err")"
done

plug="https://tarnwick.audio/plugins/vexil"
writable=$(grep -F "<$uri> <http://lv2plug.in/ns/ext/patch#writable>" "$work/all.nt" | wc -l)
expect_equal "parameters the host may write" 95 "$writable"
first_parameter=$(grep -F "<$uri> <http://lv2plug.in/ns/ext/patch#writable>" "$work/all.nt" | head -n1 \
    | awk '{print $3}')
expect_equal "first parameter" "<$plug:bd_tune>" "$first_parameter"
label_of() { grep -F "<$plug:$1> <http://www.w3.org/2000/01/rdf-schema#label>" "$work/all.nt" | awk -F'"' '{print $2}'; }
while read -r id label; do
    expect_equal "label of $id" "$label" "$(label_of "$id")"
done <<'EOF'
bd_tune BD Tune
hh_choke HH Choke
dly_time DLY Time
note_map Note Map
mute_cp Mute Hand Clap
fill_every Fill every
EOF
group_names=$(for g in 1 2 3 4 5 6 7 8 9; do
    grep -F "<$plug:output_group_$g> <http://lv2plug.in/ns/lv2core#name>" "$work/all.nt" | awk -F'"' '{print $2}'
done | paste -sd' ')
expect_equal "output groups" "Main BD SD LT HT CH OH CY CP" "$group_names"
grep -qF "<$uri> <http://lv2plug.in/ns/ext/port-groups#mainOutput> <$plug:output_group_1>" "$work/all.nt" \
    || check_failed "the main output group is Main"

# --- the LV2 validator -----------------------------------------------------------------------------

# JUCE 7.0.5 always writes these: enumeration and toggle properties on parameters (which the validator
# expects on ports only), the maintainer and release on the plug-in (not declared a doap:Project), the
# state property of its "Default" program, and the UI's own interfaces. Anything else is ours to fix.
lv2_validate "$bundle"/*.ttl >"$work/validate.txt" 2>&1
grep -qE "^Found [0-9]+ errors? among [0-9]+ files" "$work/validate.txt" \
    || check_failed "the validator did not run: $(tail -n1 "$work/validate.txt")"
# One line per report: the message with its subject, predicate and object.
unexpected=$(awk '/^(error|warning):/ { if (report != "") print report; report = $0; next }
                  /^Found / { next }
                  report != "" && NF > 0 { report = report " " $1 }
                  END { if (report != "") print report }' "$work/validate.txt" \
    | grep -vE "^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port> $plug:[a-z_]+ http://lv2plug.in/ns/lv2core#portProperty http://lv2plug.in/ns/lv2core#(enumeration|toggled)$" \
    | grep -vE "^error: Subject not in domain <http://usefulinc.com/ns/doap#Project> $uri http://usefulinc.com/ns/doap#(maintainer|release) b[0-9]+$" \
    | grep -vE "^error: (Use of undefined property|Property <$plug:Program> has no label) b[0-9]+ $plug:Program 0$" \
    | grep -vE "^error: Object not in range <http://lv2plug.in/ns/lv2core#(ExtensionData|Feature)> $plug:UI http://lv2plug.in/ns/lv2core#(extensionData|optionalFeature) http://lv2plug.in/ns/(extensions/ui#noUserResize|ext/options#interface)$" \
    | grep -vE "^Skipping" || true)
[[ -z "$unexpected" ]] || check_failed "the validator reports: $unexpected"

report_checks "LV2 bundle valid: 18 outputs in nine named groups, 95 parameters"
