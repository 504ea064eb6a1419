#!/usr/bin/env bash
# Runs the vexil tool as a user would: good runs checked with soxi and midicsv, bad input answered with
# a non-zero exit and one line on standard error.
set -uo pipefail

vexil=$(realpath "$1")
preset=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="" XDG_CONFIG_HOME=""
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# --- good runs -------------------------------------------------------------------------------------

cd "$work"
"$vexil" --help >help.txt 2>help.err
expect_equal "--help exit" 0 $?
grep -q "vexil render <preset>" help.txt || check_failed "--help names the render command"
[[ ! -s help.err ]] || check_failed "--help writes nothing to standard error"

"$vexil" render "$preset" -o loop.wav >/dev/null 2>render.err
expect_equal "render exit" 0 $?
expect_equal "render rate" 44100 "$(soxi -r loop.wav 2>/dev/null)"
expect_equal "render channels" 2 "$(soxi -c loop.wav 2>/dev/null)"
expect_equal "render bits" 32 "$(soxi -b loop.wav 2>/dev/null)"
expect_equal "render encoding" "Floating Point PCM" "$(soxi -e loop.wav 2>/dev/null)"
# Two bars of the preset's 124 BPM: 2 x 4 x 60 / 124 x 44100 frames, rounded.
expect_equal "render frames" 170710 "$(soxi -s loop.wav 2>/dev/null)"
# Captured first: with pipefail, grep -q closing the pipe early would fail the pipeline at random.
stats=$(sox loop.wav -n stat 2>&1)
grep -q "Maximum amplitude" <<<"$stats" || check_failed "sox reads the loop"

"$vexil" render "$preset" --bars 1 --rate 48000 -o one-bar.wav >/dev/null 2>&1
expect_equal "one bar at 48 kHz" "48000 92903" "$(soxi -r one-bar.wav 2>/dev/null) $(soxi -s one-bar.wav 2>/dev/null)"

mkdir named && (cd named && "$vexil" render "$preset" --bars 4 >/dev/null 2>&1 && "$vexil" midi "$preset" >/dev/null 2>&1)
[[ -f "named/Vexil loop 4 bars 124 BPM.wav" ]] || check_failed "default loop name"
[[ -f "named/Vexil pattern 124 BPM.mid" ]] || check_failed "default pattern name"
expect_equal "no temporary files left" "" "$(find named -name '.*' -type f)"

"$vexil" midi "$preset" -o groove.mid >/dev/null 2>&1
expect_equal "midi exit" 0 $?
csv=$(midicsv groove.mid)
expect_equal "midi header" "0, 0, Header, 1, 2, 96" "$(head -1 <<<"$csv")"
expect_equal "midi track ends" "768 768" "$(grep End_track <<<"$csv" | cut -d, -f2 | tr -d ' ' | xargs)"
expect_equal "midi channel 10 only" "" "$(grep -E 'Note_(on|off)_c' <<<"$csv" | grep -v ', 9, ')"
[[ $(grep -c Note_on_c <<<"$csv") -gt 20 ]] || check_failed "midi has the pattern's notes"

"$vexil" oneshots "Toy Box" -o pack >/dev/null 2>&1
expect_equal "oneshots exit" 0 $?
expect_equal "oneshots files" 8 "$(find pack -name 'Toy Box - *.wav' | wc -l)"
for file in pack/*.wav; do
    [[ $(soxi -s "$file" 2>/dev/null) -gt 1000 ]] || check_failed "one-shot $file has its sound"
done

kits="$HOME/.local/share/Tarnwick/Vexil/Kits"
mkdir -p "$kits"
printf '{"format": "tarnwick-kit", "version": 1, "product": "Vexil", "name": "Deep", "params": {"bd_tune": 20}}\n' \
    >"$kits/Deep.kit"
"$vexil" kits >kits.txt 2>&1
expect_equal "kits exit" 0 $?
grep -q "^  Acid Party$" kits.txt || check_failed "kits lists the factory kits"
grep -q "^  Deep$" kits.txt || check_failed "kits lists the user kits"
"$vexil" oneshots Deep -o user-pack >/dev/null 2>&1
expect_equal "user kit one-shots" 8 "$(find user-pack -name 'Deep - *.wav' | wc -l)"

# A user kit with a factory kit's name (letter case aside): the bare name is refused as ambiguous, and
# "user:" and "factory:" reach each one.
printf '{"format": "tarnwick-kit", "version": 1, "product": "Vexil", "name": "x", "params": {"bd_tune": 99}}\n' \
    >"$kits/acid party.kit"
"$vexil" kits >kits.txt 2>&1
grep -q "^  acid party  (also a factory kit's name: say user:acid party)$" kits.txt || check_failed "kits marks the clash"
"$vexil" oneshots "user:acid party" -o clash-user >/dev/null 2>&1
expect_equal "user: reaches the user kit" 8 "$(find clash-user -name 'acid party - *.wav' | wc -l)"
"$vexil" oneshots "factory:Acid Party" -o clash-factory >/dev/null 2>&1
expect_equal "factory: reaches the factory kit" 8 "$(find clash-factory -name 'Acid Party - *.wav' | wc -l)"
if cmp -s "clash-user/acid party - Bass Drum.wav" "clash-factory/Acid Party - Bass Drum.wav"; then
    check_failed "the user kit and the factory kit sound different"
fi
"$vexil" oneshots "ACID PARTY" -o clash-bare >/dev/null 2>clash.err
expect_equal "a bare clashing name exits 1" 1 $?
grep -q 'say factory:ACID PARTY or user:ACID PARTY' clash.err || check_failed "the clash says how to choose"
[[ ! -e clash-bare ]] || check_failed "a refused clash writes nothing"
rm "$kits/acid party.kit"

# The input is never written over, whatever name or link reaches it.
cp "$preset" own.vexilpreset && ln own.vexilpreset own-link.vexilpreset
before=$(md5sum <own.vexilpreset)
for output in own.vexilpreset ./own.vexilpreset "$work/own.vexilpreset" own-link.vexilpreset; do
    for command in midi render; do
        "$vexil" "$command" own.vexilpreset -o "$output" >/dev/null 2>same.err
        expect_equal "$command over its input ($output) exits 1" 1 $?
        grep -q "won't write over the input" same.err || check_failed "$command over its input says why"
    done
done
expect_equal "the input is unchanged" "$before" "$(md5sum <own.vexilpreset)"

# On a terminal the progress line is wiped before the next output, so nothing runs into it.
script -qfec "'$vexil' render '$preset' --bars 8 --rate 192000 -o progress.wav" /dev/null >progress.txt 2>&1
if grep -q "Rendering" progress.txt; then
    # Every percentage is followed by a return to the line's start, and the last one by a wipe.
    wiped=$(perl -0777 -ne 'print((!/%(?!\r)/ && /%\r\e\[K[^%]*\z/) ? "yes" : "no")' progress.txt)
    expect_equal "the progress line is wiped before the next line" yes "$wiped"
    grep -q $'\x1b\[KWrote' progress.txt || check_failed "\"Wrote\" starts on a clean line"
fi

# A full disk: the tool says so in one line, exits 1, and the previous file stays whole.
full_disk_check() { # command... (run in a folder where writes fail)
    "$@" >full.out 2>full.err
    local status=$?
    expect_equal "'$*' on a full disk exits 1" 1 $status
    expect_equal "'$*' on a full disk writes one line" 1 "$(wc -l <full.err)"
    grep -q "^vexil: can't write" full.err || check_failed "'$*' on a full disk says it can't write"
}
mkdir full && cp loop.wav full/loop.wav && cp groove.mid full/groove.mid && mkdir full/pack
cp pack/"Toy Box - Bass Drum.wav" full/pack/
checksums_before=$(cd full && md5sum loop.wav groove.mid pack/*)
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=4m tmpfs full 2>/dev/null; then
    cp loop.wav groove.mid full/ && mkdir full/pack && cp pack/"Toy Box - Bass Drum.wav" full/pack/
    dd if=/dev/zero of=full/filler bs=4k >/dev/null 2>&1
    full_disk_check "$vexil" render "$preset" -o full/loop.wav
    full_disk_check "$vexil" midi "$preset" -o full/groove.mid
    full_disk_check "$vexil" oneshots "Toy Box" -o full/pack
    expect_equal "full disk leaves the old files" "$checksums_before" "$(cd full && md5sum loop.wav groove.mid pack/*)"
    expect_equal "full disk leaves no temporary file" "" "$(find full -name '.*' -type f)"
    umount full
else
    # Without root, the file-size limit fills the "disk" at 64 KiB; the signal it raises is ignored so the
    # write fails as on a full disk.
    limited() { bash -c 'trap "" XFSZ; ulimit -f 64; exec "$@"' limited "$@"; }
    full_disk_check limited "$vexil" render "$preset" -o full/loop.wav
    full_disk_check limited "$vexil" oneshots "Toy Box" -o full/pack
    expect_equal "file-size limit leaves the old files" "$checksums_before" "$(cd full && md5sum loop.wav groove.mid pack/*)"
    expect_equal "file-size limit leaves no temporary file" "" "$(find full -name '.*' -type f)"
fi

# --- bad input ----------------------------------------------------------------------------------------

mkdir a-folder
: >empty.vexilpreset
head -c 300 "$preset" >cut.vexilpreset
sed 's/kind="preset"/kind="sound"/' "$preset" >sound.vexilpreset
echo "not a kit" >broken.kit
cp "$preset" locked.vexilpreset && chmod 000 locked.vexilpreset

bad_cases=(
    ""
    "dance"
    "render"
    "render $preset --bars 0"
    "render $preset --bars 17"
    "render $preset --bars 2.5"
    "render $preset --bars"
    "render $preset --rate fast"
    "render $preset --rate 1000"
    "render $preset --loud"
    "render $preset $preset"
    "render missing.vexilpreset"
    "render a-folder"
    "render empty.vexilpreset"
    "render cut.vexilpreset"
    "render sound.vexilpreset"
    "render $preset -o a-folder"
    "midi cut.vexilpreset -o x.mid"
    "midi $preset -o /proc/no-such-folder/x.mid"
    "oneshots Nope -o pack2"
    "oneshots Deep"
    "oneshots broken.kit -o pack3"
    "kits extra"
)
if [[ $(id -u) -ne 0 ]]; then
    bad_cases+=("render locked.vexilpreset")
fi

for case in "${bad_cases[@]}"; do
    # shellcheck disable=SC2086 # the cases are word lists
    "$vexil" $case >bad.out 2>bad.err
    status=$?
    [[ $status -ne 0 ]] || check_failed "'$case' exits with non-zero"
    expect_equal "'$case' writes one line to standard error" 1 "$(wc -l <bad.err)"
    grep -q "^vexil: " bad.err || check_failed "'$case' message starts with vexil:"
    [[ ! -s bad.out ]] || check_failed "'$case' writes nothing to standard output"
done
[[ ! -e x.mid && ! -e pack2 && ! -e pack3 ]] || check_failed "refused commands create nothing"

"$vexil" render "$(printf 'bad\nname.vexilpreset')" >/dev/null 2>bad.err
expect_equal "a control character in a name stays on one line" 1 "$(wc -l <bad.err)"

report_checks "all vexil command-line checks passed"
