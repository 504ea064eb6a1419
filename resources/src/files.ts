// The file row: presets, sounds, MIDI files (and dragging the pattern out as MIDI), WAV loops, and the
// last answer of the native file services.
import { el } from "./dom";
import { native } from "./native";
import { ExchangeReply, Seq, VOICES } from "./types";

const LOOP_BARS = [1, 2, 4, 8, 16];
// Imported MIDI is read in sixteenth-note steps.
const SIXTEENTHS = 3;

export interface FileHooks {
  // Asks for the whole state again and redraws the panel.
  reload: () => Promise<void>;
  currentSeq: () => Seq | null;
}

function button(text: string, id: string, action: () => void, label = ""): HTMLButtonElement {
  const element = el("button", "", text);
  element.id = id;
  if (label) element.setAttribute("aria-label", label);
  element.addEventListener("click", action);
  return element;
}

export function showStatus(message: string, ok = true): void {
  const status = document.getElementById("file-status");
  if (!status) return;
  status.textContent = message;
  status.classList.toggle("error", !ok);
}

// A lane string of digits ("0" off, "1" on, "2" accented) as the step and accent masks of "seqLane".
function masksOf(steps: string): { lo: number; hi: number; alo: number; ahi: number } {
  const masks = { lo: 0, hi: 0, alo: 0, ahi: 0 };
  for (let step = 0; step < Math.min(64, steps.length); ++step) {
    const value = steps[step];
    if (value === "0") continue;
    const bit = 2 ** (step % 32);
    if (step < 32) masks.lo += bit;
    else masks.hi += bit;
    if (value === "2") {
      if (step < 32) masks.alo += bit;
      else masks.ahi += bit;
    }
  }
  return masks;
}

async function applyImportedPattern(reply: ExchangeReply, hooks: FileHooks): Promise<void> {
  const seq = reply.seq;
  const current = hooks.currentSeq();
  if (!seq || !current) return;
  for (let lane = 0; lane < Math.min(seq.lanes.length, VOICES.length); ++lane) {
    const { lo, hi, alo, ahi } = masksOf(seq.lanes[lane]);
    await native.seqLane(lane, lo, hi, seq.length, SIXTEENTHS, alo, ahi, seq.vels[lane], current.fill[lane],
      current.facc[lane], current.fvel[lane]);
  }
  if (typeof seq.bpm === "number") await native.seqBpm(seq.bpm);
}

async function runExchange(hooks: FileHooks, ...args: unknown[]): Promise<void> {
  const reply = (await native.exchange(...args)) as ExchangeReply | undefined;
  if (!reply) return;
  if (reply.msg === "Imported" && reply.seq) await applyImportedPattern(reply, hooks);
  if (reply.reload || reply.seq) await hooks.reload();
  if (reply.msg) showStatus(reply.msg, ["Saved", "Loaded", "Imported"].includes(reply.msg));
}

// Pressing the handle and moving away starts the system's drag of the pattern as a MIDI file.
function midiDragHandle(): HTMLElement {
  const handle = el("button", "drag-midi", "Drag MIDI");
  handle.id = "drag-midi";
  handle.title = "Drag the pattern into your DAW as a MIDI file";
  handle.setAttribute("aria-label", "Drag MIDI: the pattern as a MIDI file");
  let start: { x: number; y: number } | null = null;
  handle.addEventListener("pointerdown", (event) => {
    if (event.button === 0) start = { x: event.clientX, y: event.clientY };
  });
  handle.addEventListener("pointermove", (event) => {
    if (!start || Math.hypot(event.clientX - start.x, event.clientY - start.y) < 4) return;
    start = null;
    void native.dragMidi().then((dragged: unknown) => {
      if (!dragged) showStatus("Can't drag the pattern", false);
    });
  });
  const stop = () => (start = null);
  handle.addEventListener("pointerup", stop);
  handle.addEventListener("pointercancel", stop);
  return handle;
}

export function fileControls(hooks: FileHooks, canDragMidi: boolean): HTMLElement {
  const row = el("footer", "files");
  const voice = el("select");
  voice.id = "sound-voice";
  voice.setAttribute("aria-label", "Voice of the sound file");
  VOICES.forEach((v, index) => {
    const option = el("option", "", v.name);
    option.value = String(index);
    voice.append(option);
  });
  const bars = el("select");
  bars.id = "loop-bars";
  bars.setAttribute("aria-label", "Loop length");
  LOOP_BARS.forEach((count) => {
    const option = el("option", "", count === 1 ? "1 bar" : `${count} bars`);
    option.value = String(count);
    bars.append(option);
  });

  const group = (title: string, ...controls: HTMLElement[]) => {
    const box = el("div", "file-group");
    box.setAttribute("role", "group");
    box.setAttribute("aria-label", title);
    box.append(el("span", "file-title", title), ...controls);
    return box;
  };
  const run = (...args: unknown[]) => () => void runExchange(hooks, ...args);
  const midi = group("MIDI", button("Export", "midi-export", run("midiExport"), "Export MIDI file"),
    button("Import", "midi-import", run("midiImport"), "Import MIDI file"));
  if (canDragMidi) midi.append(midiDragHandle());
  row.append(
    group("Preset", button("Save", "preset-save", run("presetSave"), "Save preset"),
      button("Load", "preset-load", run("presetLoad"), "Load preset")),
    group("Sound", voice,
      button("Save", "sound-save", () => void runExchange(hooks, "soundSave", Number(voice.value)), "Save sound"),
      button("Load", "sound-load", run("soundLoad"), "Load sound")),
    midi,
    group("Loop", bars, button("Export WAV", "wav-export", () => void runExchange(hooks, "wav", Number(bars.value)))),
  );
  const status = el("span", "file-status");
  status.id = "file-status";
  status.setAttribute("role", "status");
  row.append(status);
  return row;
}
