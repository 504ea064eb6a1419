// The panel's file commands: presets, sounds, MIDI, WAV loops and kits, all answered by the native file
// services after their dialogs close.
import { el } from "./dom";
import { getNativeFunction } from "./juce";
import { ExchangeReply, KitListing, KitReply, Seq, VOICES } from "./types";

const exchange = getNativeFunction("exchange");
const kits = getNativeFunction("kits");
const seqLane = getNativeFunction("seqLane");
const seqBpm = getNativeFunction("seqBpm");

const LOOP_BARS = [1, 2, 4, 8, 16];
// Imported MIDI is read in sixteenth-note steps.
const SIXTEENTHS = 3;

export interface FileHooks {
  // Asks for the whole state again and redraws the panel.
  reload: () => Promise<void>;
  currentSeq: () => Seq | null;
}

function button(text: string, id: string, action: () => void): HTMLButtonElement {
  const element = el("button", "", text);
  element.id = id;
  element.addEventListener("click", action);
  return element;
}

function showStatus(message: string, ok = true): void {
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
    await seqLane(lane, lo, hi, seq.length, SIXTEENTHS, alo, ahi, seq.vels[lane], current.fill[lane],
      current.facc[lane], current.fvel[lane]);
  }
  if (typeof seq.bpm === "number") await seqBpm(seq.bpm);
}

async function runExchange(hooks: FileHooks, ...args: unknown[]): Promise<void> {
  const reply = (await exchange(...args)) as ExchangeReply | undefined;
  if (!reply) return;
  if (reply.msg === "Imported" && reply.seq) await applyImportedPattern(reply, hooks);
  if (reply.reload || reply.seq) await hooks.reload();
  if (reply.msg) showStatus(reply.msg, ["Saved", "Loaded", "Imported"].includes(reply.msg));
}

function fillKitList(select: HTMLSelectElement, listing: KitListing): void {
  select.replaceChildren();
  const group = (label: string, source: string, names: string[] | undefined) => {
    if (!names || names.length === 0) return;
    const optgroup = el("optgroup");
    optgroup.label = label;
    names.forEach((name) => {
      const option = el("option", "", name);
      option.value = JSON.stringify([source, name]);
      option.selected = listing.cur.src === source && listing.cur.name === name;
      optgroup.append(option);
    });
    select.append(optgroup);
  };
  group("Factory", "factory", listing.factory);
  group("Yours", "user", listing.user);
}

function selectedKit(select: HTMLSelectElement): [string, string] | null {
  if (!select.value) return null;
  const parsed = JSON.parse(select.value) as unknown;
  return Array.isArray(parsed) && parsed.length === 2 ? [String(parsed[0]), String(parsed[1])] : null;
}

// The files row: one control per command, and the last answer.
export function fileControls(listing: KitListing, hooks: FileHooks): HTMLElement {
  const row = el("section", "files");

  const voice = el("select");
  voice.id = "sound-voice";
  VOICES.forEach((v, index) => {
    const option = el("option", "", v.name);
    option.value = String(index);
    voice.append(option);
  });
  const bars = el("select");
  bars.id = "loop-bars";
  LOOP_BARS.forEach((count) => {
    const option = el("option", "", count === 1 ? "1 bar" : `${count} bars`);
    option.value = String(count);
    bars.append(option);
  });

  const group = (title: string, ...controls: HTMLElement[]) => {
    const box = el("div", "file-group");
    box.append(el("span", "file-title", title), ...controls);
    return box;
  };
  const run = (...args: unknown[]) => () => void runExchange(hooks, ...args);
  row.append(
    group("Preset", button("Save", "preset-save", run("presetSave")), button("Load", "preset-load", run("presetLoad"))),
    group("Sound", voice,
      button("Save", "sound-save", () => void runExchange(hooks, "soundSave", Number(voice.value))),
      button("Load", "sound-load", run("soundLoad"))),
    group("MIDI", button("Export", "midi-export", run("midiExport")), button("Import", "midi-import", run("midiImport"))),
    group("Loop", bars, button("Export WAV", "wav-export", () => void runExchange(hooks, "wav", Number(bars.value)))),
  );

  const kitList = el("select");
  kitList.id = "kit-list";
  fillKitList(kitList, listing);
  const kitName = el("input");
  kitName.id = "kit-name";
  kitName.placeholder = "kit name";
  kitName.maxLength = 40;
  const runKits = async (...args: unknown[]) => {
    const reply = (await kits(...args)) as KitReply | undefined;
    if (!reply) return;
    fillKitList(kitList, reply);
    if (reply.msg) showStatus(reply.msg, reply.ok);
  };
  const withSelected = (action: (source: string, name: string) => void) => () => {
    const kit = selectedKit(kitList);
    if (kit) action(kit[0], kit[1]);
  };
  row.append(group("Kit", kitList,
    button("Load", "kit-load", withSelected((source, name) => void runKits("load", source, name))),
    button("Save", "kit-save", () => void runKits("save")),
    kitName,
    button("Save as", "kit-save-as", () => void runKits("saveAs", kitName.value)),
    button("Delete", "kit-delete", withSelected((source, name) => {
      if (source === "user") void runKits("delete", name);
      else showStatus("Factory kits can't be deleted", false);
    })),
    button("Export", "kit-export", () => void runKits("export")),
    button("Import", "kit-import", () => void runKits("import"))));

  const status = el("span", "file-status");
  status.id = "file-status";
  row.append(status);
  return row;
}
