#!/usr/bin/env python3
"""Times `vexil render` against two sample players rendering the same pattern to a WAV file.

The pattern comes from a preset (by default the command-line tests' groove). vexil writes it as a MIDI
file; from that this script builds the peers' inputs: a Standard MIDI File on the General MIDI drum
channel for FluidSynth (with the fluid-soundfont-gm sound font) and a Hydrogen song on Hydrogen's
GMRockKit for h2cli. Each renderer runs in turn, round after round, so a machine whose speed drifts
affects all three alike; the medians of wall time and of processor time, and their ratios to vexil's, are
printed.

Not part of the test run (the peers are large packages). To run it once:
    sudo apt-get install --no-install-recommends hydrogen fluidsynth fluid-soundfont-gm
    cmake --build build --target vexil
    bench/compare-renderers.py --build build
"""

import argparse
import csv
import io
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

HYDROGEN_TEMPLATE = Path("/usr/share/hydrogen/data/demo_songs/GM_kit_demo1.h2song")
SOUND_FONT = Path("/usr/share/sounds/sf2/FluidR3_GM.sf2")
HYDROGEN_TICKS_PER_BEAT = 48
GM_DRUM_CHANNEL = 9

# h2cli opens an audio driver before it exports, JACK unless told otherwise. With no JACK server it starts
# one (which fails on a machine without a sound card) and then retries the connection once a second for
# about 25 s before it falls back to its null driver: that wait, not rendering, was its wall time. The
# ALSA driver fails at once on such a machine (or opens the card on one that has it) and the export runs
# through Hydrogen's disk writer either way. JACK_NO_START_SERVER keeps any JACK client from starting a
# server.
H2CLI_DRIVER = "alsa"

# General MIDI drum notes to the names of GMRockKit's instruments in the template song.
GM_TO_HYDROGEN = {
    35: "Kick", 36: "Kick", 37: "Stick", 38: "Snare", 39: "Hand Clap", 40: "Snare Rimshot",
    41: "Floor Tom", 43: "Floor Tom", 45: "Tom 2", 47: "Tom 2", 48: "Tom 1", 50: "Tom 1",
    42: "Hat Closed", 44: "Hat Pedal", 46: "Hat Open", 49: "Crash", 57: "Crash", 51: "Ride",
    59: "Ride 2", 53: "Bell", 55: "Splash", 56: "Cowbell",
}


def fail(message):
    print(f"compare-renderers: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed:\n{result.stderr.strip()}")
    return result.stdout


def read_pattern(midi_file):
    """The exported pattern as (division, tempo in microseconds per beat, bars, notes)."""
    rows = list(csv.reader(io.StringIO(run(["midicsv", str(midi_file)])), skipinitialspace=True))
    division = next(int(r[5]) for r in rows if r[2] == "Header")
    tempo = next((int(r[3]) for r in rows if r[2] == "Tempo"), 500000)
    notes = [(int(r[1]), int(r[4]), int(r[5])) for r in rows if r[2] == "Note_on_c" and int(r[5]) > 0]
    end = max(int(r[1]) for r in rows if r[2] == "End_track")
    bar = 4 * division
    bars = max(1, -(-end // bar))
    return division, tempo, bars, notes


def repeated(notes, division, pattern_bars, bars):
    """The pattern's notes repeated over `bars` bars."""
    loop = pattern_bars * 4 * division
    return sorted((time_ + k * loop, note, velocity)
                  for k in range(-(-bars // pattern_bars))
                  for time_, note, velocity in notes
                  if time_ + k * loop < bars * 4 * division)


def write_midi(path, division, tempo, notes):
    lines = [f"0, 0, Header, 0, 1, {division}", "1, 0, Start_track", f"1, 0, Tempo, {tempo}"]
    events = []
    for time_, note, velocity in notes:
        events.append((time_, 1, f"Note_on_c, {GM_DRUM_CHANNEL}, {note}, {velocity}"))
        events.append((time_ + division // 8, 0, f"Note_off_c, {GM_DRUM_CHANNEL}, {note}, 0"))
    events.sort()
    lines += [f"1, {t}, {text}" for t, _, text in events]
    last = max(t for t, _, _ in events) if events else 0
    lines += [f"1, {last}, End_track", "0, 0, End_of_file"]
    csv_file = path.with_suffix(".csv")
    csv_file.write_text("\n".join(lines) + "\n")
    run(["csvmidi", str(csv_file), str(path)])


def write_hydrogen_song(path, division, tempo, notes, bars):
    template = HYDROGEN_TEMPLATE.read_text()
    instruments = {}
    for block in re.findall(r"<instrument>\s*<id>(\d+)</id>\s*<name>([^<]*)</name>", template):
        instruments.setdefault(block[1], int(block[0]))

    bar_ticks = 4 * division
    patterns = []
    for bar in range(bars):
        entries = []
        for time_, note, velocity in notes:
            if bar * bar_ticks <= time_ < (bar + 1) * bar_ticks and note in GM_TO_HYDROGEN:
                position = (time_ - bar * bar_ticks) * HYDROGEN_TICKS_PER_BEAT // division
                entries.append(
                    "    <note>\n"
                    f"     <position>{position}</position>\n     <leadlag>0</leadlag>\n"
                    f"     <velocity>{velocity / 127:.4f}</velocity>\n     <pan>0</pan>\n"
                    "     <pitch>0</pitch>\n     <probability>1</probability>\n     <key>C0</key>\n"
                    "     <length>-1</length>\n"
                    f"     <instrument>{instruments[GM_TO_HYDROGEN[note]]}</instrument>\n"
                    "     <note_off>false</note_off>\n    </note>\n")
        patterns.append(
            f"  <pattern>\n   <name>bar {bar + 1}</name>\n   <category></category>\n"
            f"   <size>{4 * HYDROGEN_TICKS_PER_BEAT}</size>\n   <denominator>4</denominator>\n"
            f"   <info></info>\n   <noteList>\n{''.join(entries)}   </noteList>\n  </pattern>\n")
    sequence = "".join(f"  <group>\n   <patternID>bar {bar + 1}</patternID>\n  </group>\n"
                       for bar in range(bars))

    song = re.sub(r"<bpm>[^<]*</bpm>", f"<bpm>{60e6 / tempo:.3f}</bpm>", template, count=1)
    song = re.sub(r"<humanize_(time|velocity)>[^<]*<", r"<humanize_\1>0<", song)
    song = re.sub(r"<name>[^<]*</name>", f"<name>{escape('vexil comparison')}</name>", song, count=1)
    song = re.sub(r"<patternList>.*</patternList>", lambda _: f"<patternList>\n{''.join(patterns)} </patternList>",
                  song, count=1, flags=re.S)
    song = re.sub(r"<patternSequence>.*</patternSequence>",
                  lambda _: f"<patternSequence>\n{sequence} </patternSequence>", song, count=1, flags=re.S)
    path.write_text(song)


def timed(command, cwd):
    """Wall seconds and processor seconds (user + system, every thread) of one run."""
    environment = dict(os.environ, JACK_NO_START_SERVER="1")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command, cwd=cwd, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed:\n{result.stderr.strip()[-2000:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(root / "build"), help="the build folder holding tools/vexil")
    parser.add_argument("--preset", default=str(root / "tests/tools/groove.vexilpreset"))
    parser.add_argument("--bars", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    vexil = (Path(args.build) / "tools" / "vexil").resolve()
    args.preset = str(Path(args.preset).resolve())
    for program in ("h2cli", "fluidsynth", "midicsv", "csvmidi", "soxi"):
        if shutil.which(program) is None:
            fail(f"{program} is missing (see the comment at the top of this script)")
    for needed in (vexil, HYDROGEN_TEMPLATE, SOUND_FONT):
        if not Path(needed).exists():
            fail(f"{needed} is missing")

    with tempfile.TemporaryDirectory(prefix="vexil-compare-") as work_folder:
        work = Path(work_folder)
        run([str(vexil), "midi", args.preset, "-o", str(work / "pattern.mid")], cwd=work)
        division, tempo, pattern_bars, notes = read_pattern(work / "pattern.mid")
        notes = repeated(notes, division, pattern_bars, args.bars)
        write_midi(work / "groove.mid", division, tempo, notes)
        write_hydrogen_song(work / "groove.h2song", division, tempo, notes, args.bars)
        print(f"{args.bars} bars at {60e6 / tempo:.1f} BPM, {len(notes)} notes, 44.1 kHz")

        commands = {
            "vexil render": [str(vexil), "render", args.preset, "--bars", str(args.bars), "-o", "vexil.wav"],
            "h2cli": ["h2cli", "-d", H2CLI_DRIVER, "-s", "groove.h2song", "-o", "h2cli.wav", "-r", "44100",
                      "-b", "16"],
            "fluidsynth": ["fluidsynth", "-ni", "-q", "-r", "44100", "-F", "fluidsynth.wav", str(SOUND_FONT),
                           "groove.mid"],
        }
        walls = {name: [] for name in commands}
        cpus = {name: [] for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                wall, cpu = timed(command, work)
                walls[name].append(wall)
                cpus[name].append(cpu)

        # A renderer that waits (for a device, or in real time) shows it as wall time well above its
        # processor time: both are printed.
        # Each one must have rendered the whole groove, or its time means nothing.
        for name, output in (("vexil render", "vexil.wav"), ("h2cli", "h2cli.wav"), ("fluidsynth", "fluidsynth.wav")):
            seconds = float(run(["soxi", "-D", str(work / output)]).strip() or 0)
            if seconds < 0.9 * args.bars * 4 * tempo / 1e6:
                fail(f"{name} wrote {seconds:.2f} s of audio, less than the groove")
            print(f"{name:13s} wrote {seconds:6.2f} s of audio")

        base_wall = statistics.median(walls["vexil render"])
        base_cpu = statistics.median(cpus["vexil render"])
        for name in commands:
            wall = statistics.median(walls[name])
            cpu = statistics.median(cpus[name])
            print(f"{name:13s} wall {wall:7.3f} s ({wall / base_wall:5.2f} x vexil)"
                  f"   processor {cpu:7.3f} s ({cpu / base_cpu:5.2f} x vexil)"
                  f"   wall min {min(walls[name]):.3f}, max {max(walls[name]):.3f}")
        h2cli_wall = statistics.median(walls["h2cli"]) / base_wall
        h2cli_cpu = statistics.median(cpus["h2cli"]) / base_cpu
        print(f"vexil render is {h2cli_wall:.2f} x as fast as h2cli in wall time and {h2cli_cpu:.2f} x in processor "
              f"time (the aim is 4 x): {'met' if h2cli_wall >= 4.0 else 'not met'}")


if __name__ == "__main__":
    main()
