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
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_equal() { # description expected actual
    [[ "$2" == "$3" ]] || fail "$1: expected '$2', got '$3'"
}

# --- good runs -------------------------------------------------------------------------------------

cd "$work"
"$vexil" --help >help.txt 2>help.err
expect_equal "--help exit" 0 $?
grep -q "vexil render <preset>" help.txt || fail "--help names the render command"
[[ ! -s help.err ]] || fail "--help writes nothing to standard error"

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
grep -q "Maximum amplitude" <<<"$stats" || fail "sox reads the loop"

"$vexil" render "$preset" --bars 1 --rate 48000 -o one-bar.wav >/dev/null 2>&1
expect_equal "one bar at 48 kHz" "48000 92903" "$(soxi -r one-bar.wav 2>/dev/null) $(soxi -s one-bar.wav 2>/dev/null)"

mkdir named && (cd named && "$vexil" render "$preset" --bars 4 >/dev/null 2>&1 && "$vexil" midi "$preset" >/dev/null 2>&1)
[[ -f "named/Vexil loop 4 bars 124 BPM.wav" ]] || fail "default loop name"
[[ -f "named/Vexil pattern 124 BPM.mid" ]] || fail "default pattern name"
expect_equal "no temporary files left" "" "$(find named -name '.*' -type f)"

"$vexil" midi "$preset" -o groove.mid >/dev/null 2>&1
expect_equal "midi exit" 0 $?
csv=$(midicsv groove.mid)
expect_equal "midi header" "0, 0, Header, 1, 2, 96" "$(head -1 <<<"$csv")"
expect_equal "midi track ends" "768 768" "$(grep End_track <<<"$csv" | cut -d, -f2 | tr -d ' ' | xargs)"
expect_equal "midi channel 10 only" "" "$(grep -E 'Note_(on|off)_c' <<<"$csv" | grep -v ', 9, ')"
[[ $(grep -c Note_on_c <<<"$csv") -gt 20 ]] || fail "midi has the pattern's notes"

"$vexil" oneshots "Toy Box" -o pack >/dev/null 2>&1
expect_equal "oneshots exit" 0 $?
expect_equal "oneshots files" 8 "$(find pack -name 'Toy Box - *.wav' | wc -l)"
for file in pack/*.wav; do
    [[ $(soxi -s "$file" 2>/dev/null) -gt 1000 ]] || fail "one-shot $file has its sound"
done

kits="$HOME/.local/share/Tarnwick/Vexil/Kits"
mkdir -p "$kits"
printf '{"format": "tarnwick-kit", "version": 1, "product": "Vexil", "name": "Deep", "params": {"bd_tune": 20}}\n' \
    >"$kits/Deep.kit"
"$vexil" kits >kits.txt 2>&1
expect_equal "kits exit" 0 $?
grep -q "^  Acid Party$" kits.txt || fail "kits lists the factory kits"
grep -q "^  Deep$" kits.txt || fail "kits lists the user kits"
"$vexil" oneshots Deep -o user-pack >/dev/null 2>&1
expect_equal "user kit one-shots" 8 "$(find user-pack -name 'Deep - *.wav' | wc -l)"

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
    [[ $status -ne 0 ]] || fail "'$case' exits with non-zero"
    expect_equal "'$case' writes one line to standard error" 1 "$(wc -l <bad.err)"
    grep -q "^vexil: " bad.err || fail "'$case' message starts with vexil:"
    [[ ! -s bad.out ]] || fail "'$case' writes nothing to standard output"
done
[[ ! -e x.mid && ! -e pack2 && ! -e pack3 ]] || fail "refused commands create nothing"

"$vexil" render "$(printf 'bad\nname.vexilpreset')" >/dev/null 2>bad.err
expect_equal "a control character in a name stays on one line" 1 "$(wc -l <bad.err)"

if [[ $failures -ne 0 ]]; then
    echo "$failures failures"
    exit 1
fi
echo "all vexil command-line checks passed"
