// The top bar: kit with its edited mark and commands, transport, tempo, swing, accent amount, fill with
// its light, automatic fill period, master volume, level meter with clip light and the settings button.
import { knob, paramKnob } from "./controls";
import { el } from "./dom";
import { native } from "./native";
import { KitListing, KitReply, Seq } from "./types";
import { recordEdit } from "./undo";

export const FILL_BARS = [0, 2, 4, 8, 16];
const TEMPO = { min: 30, max: 300 };

export interface TopBarHooks {
  seq: Seq;
  kits: KitListing;
  showStatus(message: string, ok: boolean): void;
  kitChanged(reply: KitReply): void;
  openSettings(opener: HTMLElement): void;
}

let playButton: HTMLButtonElement | null = null;
let tempoField: HTMLInputElement | null = null;
let hostTag: HTMLElement | null = null;
let fillLight: HTMLElement | null = null;
let fillButton: HTMLButtonElement | null = null;
let meterBar: HTMLElement | null = null;
let clipLight: HTMLButtonElement | null = null;
let kitList: HTMLSelectElement | null = null;
let editedMark: HTMLElement | null = null;
let currentSeq: Seq | null = null;
let hostTempo = false;
let shownTempo = Number.NaN;

function tempoText(bpm: number): string {
  return (Math.round(bpm * 10) / 10).toFixed(1);
}

function showTempo(bpm: number): void {
  if (!tempoField || document.activeElement === tempoField || bpm === shownTempo) return;
  shownTempo = bpm;
  tempoField.value = tempoText(bpm);
}

function setTempo(bpm: number, record: boolean): void {
  if (!currentSeq) return;
  const before = currentSeq.bpm;
  const after = Math.min(TEMPO.max, Math.max(TEMPO.min, Math.round(bpm * 10) / 10));
  currentSeq.bpm = after;
  shownTempo = Number.NaN;
  if (tempoField) tempoField.value = tempoText(after);
  void native.seqBpm(after);
  if (record && after !== before) recordEdit({ undo: () => setTempo(before, false), redo: () => setTempo(after, false) });
}

function tempoControl(seq: Seq): HTMLElement {
  const box = el("div", "ctl tempo-ctl");
  const caption = el("label", "ctl-label", "BPM");
  const field = el("input", "tempo");
  field.id = "tempo";
  field.type = "text";
  field.inputMode = "decimal";
  field.autocomplete = "off";
  field.spellcheck = false;
  field.setAttribute("aria-label", "Tempo in BPM");
  caption.htmlFor = "tempo";
  field.value = tempoText(seq.bpm);
  // The field shows what the sequencer holds: typed values are clamped, and an empty or unreadable entry
  // puts the current tempo back.
  const commit = () => {
    const typed = Number(field.value.trim().replace(",", "."));
    if (field.value.trim() === "" || !Number.isFinite(typed)) field.value = tempoText(currentSeq?.bpm ?? seq.bpm);
    else setTempo(typed, true);
  };
  field.addEventListener("change", commit);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      commit();
      field.select();
    } else if (event.key === "Escape") {
      field.value = tempoText(currentSeq?.bpm ?? seq.bpm);
      field.blur();
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const by = (event.key === "ArrowUp" ? 1 : -1) * (event.shiftKey ? 0.1 : 1);
      setTempo((currentSeq?.bpm ?? seq.bpm) + by, true);
      field.select();
    }
  });
  field.addEventListener("wheel", (event) => {
    event.preventDefault();
    if (event.deltaY !== 0) setTempo((currentSeq?.bpm ?? seq.bpm) + (event.deltaY < 0 ? 1 : -1), true);
  }, { passive: false });
  tempoField = field;
  hostTag = el("span", "host-tag", "HOST");
  hostTag.hidden = true;
  box.append(caption, field, hostTag);
  return box;
}

// A knob over one of the pattern's own numbers (swing, accent amount), with undo of the whole turn.
function patternKnob(label: string, name: string, range: { min: number; max: number; steps: number; def: number },
  read: () => number, write: (value: number) => void, text: (value: number) => string): HTMLElement {
  const toUnit = (value: number) => (value - range.min) / (range.max - range.min);
  const fromUnit = (unit: number) => range.min + unit * (range.max - range.min);
  let before = 0;
  const apply = (value: number) => {
    write(value);
    control.show(toUnit(value));
  };
  const control = knob(label, {
    name,
    steps: range.steps,
    def: toUnit(range.def),
    get: () => toUnit(read()),
    text: (unit) => text(fromUnit(unit)),
    begin: () => (before = read()),
    change: (unit) => apply(fromUnit(unit)),
    end: () => {
      const after = read();
      if (after !== before) {
        const was = before;
        recordEdit({ undo: () => apply(was), redo: () => apply(after) });
      }
    },
  }, "small");
  return control.root;
}

function kitOptions(listing: KitListing): void {
  if (!kitList) return;
  const select = kitList;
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
  showKit(listing.cur);
}

export function showKit(kit: { name: string; src: string; edited: boolean }): void {
  if (editedMark) editedMark.hidden = !kit.edited;
  kitList?.setAttribute("aria-description", kit.edited ? "edited since it was loaded or saved" : "");
  if (kitList) {
    const wanted = JSON.stringify([kit.src, kit.name]);
    if ([...kitList.options].some((option) => option.value === wanted)) kitList.value = wanted;
  }
}

function selectedKit(): [string, string] | null {
  if (!kitList?.value) return null;
  const parsed = JSON.parse(kitList.value) as unknown;
  return Array.isArray(parsed) && parsed.length === 2 ? [String(parsed[0]), String(parsed[1])] : null;
}

function kitControls(hooks: TopBarHooks): HTMLElement {
  const box = el("div", "kit-box");
  kitList = el("select", "kit-list");
  kitList.id = "kit-list";
  kitList.setAttribute("aria-label", "Kit");
  editedMark = el("span", "edited-mark", "edited");
  editedMark.id = "kit-edited";
  editedMark.title = "The kit differs from its saved file";
  const runKits = async (...args: unknown[]) => {
    const reply = (await native.kits(...args)) as KitReply | undefined;
    if (!reply) return;
    kitOptions(reply);
    hooks.kitChanged(reply);
    if (reply.msg) hooks.showStatus(reply.msg, reply.ok);
  };
  kitList.addEventListener("change", () => {
    const kit = selectedKit();
    if (kit) void runKits("load", kit[0], kit[1]);
  });
  const menuButton = el("button", "kit-menu-button", "Kit…");
  menuButton.id = "kit-menu";
  menuButton.setAttribute("aria-haspopup", "dialog");
  menuButton.setAttribute("aria-expanded", "false");
  menuButton.addEventListener("click", () => kitMenu(menuButton, runKits, hooks));
  box.append(kitList, editedMark, menuButton);
  kitOptions(hooks.kits);
  return box;
}

function kitMenu(opener: HTMLButtonElement, runKits: (...args: unknown[]) => Promise<void>, hooks: TopBarHooks): void {
  const open = document.querySelector(".kit-pop");
  if (open) {
    open.remove();
    opener.setAttribute("aria-expanded", "false");
    return;
  }
  const pop = el("div", "popover kit-pop");
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", "Kit commands");
  const close = () => {
    pop.remove();
    document.removeEventListener("pointerdown", outside, true);
    opener.setAttribute("aria-expanded", "false");
    opener.focus();
  };
  const outside = (event: Event) => {
    if (!pop.contains(event.target as Node) && event.target !== opener) close();
  };
  const button = (text: string, id: string, action: () => void) => {
    const element = el("button", "", text);
    element.id = id;
    element.addEventListener("click", action);
    return element;
  };
  const name = el("input", "kit-name");
  name.id = "kit-name";
  name.placeholder = "new kit name";
  name.maxLength = 40;
  name.setAttribute("aria-label", "Name for Save as");
  const confirmRow = el("div", "confirm");
  confirmRow.hidden = true;
  const deleteKit = () => {
    const kit = selectedKit();
    if (!kit) return;
    if (kit[0] !== "user") {
      hooks.showStatus("Factory kits can't be deleted", false);
      return;
    }
    // Deleting removes a file: ask first, with the answer buttons in reach of the keyboard.
    confirmRow.replaceChildren(el("span", "", `Delete ${kit[1]}?`),
      button("Delete", "kit-delete-confirm", () => {
        void runKits("delete", kit[1]);
        close();
      }),
      button("Keep", "kit-delete-cancel", () => {
        confirmRow.hidden = true;
        pop.querySelector<HTMLElement>("#kit-delete")?.focus();
      }));
    confirmRow.hidden = false;
    confirmRow.querySelector<HTMLElement>("#kit-delete-cancel")?.focus();
  };
  const row = el("div", "pop-row");
  row.append(button("Save", "kit-save", () => void runKits("save")),
    button("Delete…", "kit-delete", deleteKit),
    button("Import…", "kit-import", () => void runKits("import")),
    button("Export…", "kit-export", () => void runKits("export")));
  const saveAs = el("div", "pop-row");
  saveAs.append(name, button("Save as", "kit-save-as", () => void runKits("saveAs", name.value)));
  pop.append(row, saveAs, confirmRow);
  pop.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  opener.parentElement!.append(pop);
  opener.setAttribute("aria-expanded", "true");
  document.addEventListener("pointerdown", outside, true);
  name.focus();
}

export function topBar(hooks: TopBarHooks): HTMLElement {
  currentSeq = hooks.seq;
  const seq = hooks.seq;
  const bar = el("header", "top-bar");
  const brand = el("div", "brand");
  brand.append(el("span", "brand-name", "VEXIL"), el("span", "brand-sub", "drum machine"));

  playButton = el("button", "play", seq.playing ? "Stop" : "Play");
  playButton.id = "play";
  playButton.setAttribute("aria-keyshortcuts", "Space");
  playButton.addEventListener("click", () => togglePlay());

  const swing = patternKnob("Swing", "Swing", { min: 0.5, max: 0.75, steps: 25, def: 0.5 },
    () => currentSeq?.swing ?? 0.5, (value) => {
      if (currentSeq) currentSeq.swing = value;
      void native.seqSwing(value);
    }, (value) => `${Math.round(value * 100)}%`);
  const accent = patternKnob("Accent", "Accent amount", { min: 0, max: 1, steps: 100, def: 0.5 },
    () => currentSeq?.accent ?? 0.5, (value) => {
      if (currentSeq) currentSeq.accent = value;
      void native.seqAccent(value);
    }, (value) => `${Math.round(value * 100)}%`);

  const fillBox = el("div", "fill-box");
  fillButton = el("button", "fill", "Fill");
  fillButton.id = "fill";
  fillButton.setAttribute("aria-describedby", "fill-state");
  fillLight = el("i", "fill-light");
  fillButton.prepend(fillLight);
  fillButton.addEventListener("click", () => void native.fillPress());
  const fillState = el("span", "sr-only", "no fill");
  fillState.id = "fill-state";
  const every = el("select", "fill-every");
  every.id = "fill-every";
  every.setAttribute("aria-label", "Automatic fill");
  FILL_BARS.forEach((bars) => {
    const option = el("option", "", bars === 0 ? "Auto off" : `Every ${bars}`);
    option.value = String(bars);
    every.append(option);
  });
  every.value = String(seq.every);
  every.addEventListener("change", () => void native.fillEvery(Number(every.value)));
  fillBox.append(fillButton, fillState, every);

  const meter = el("div", "meter");
  meter.setAttribute("role", "meter");
  meter.setAttribute("aria-label", "Output level");
  meter.setAttribute("aria-valuemin", "-60");
  meter.setAttribute("aria-valuemax", "0");
  meter.setAttribute("aria-valuenow", "-60");
  meterBar = el("div", "meter-bar");
  meterBar.id = "meter";
  meter.append(meterBar);
  clipLight = el("button", "clip", "CLIP");
  clipLight.id = "clip";
  clipLight.setAttribute("aria-label", "Clip light, press to clear");
  clipLight.setAttribute("aria-pressed", "false");
  clipLight.addEventListener("click", () => clipLight?.setAttribute("aria-pressed", "false"));
  const meterBox = el("div", "meter-box");
  meterBox.append(meter, clipLight);

  const settings = el("button", "settings-button", "Settings");
  settings.id = "settings-button";
  settings.setAttribute("aria-haspopup", "dialog");
  settings.addEventListener("click", () => hooks.openSettings(settings));

  bar.append(brand, kitControls(hooks), playButton, tempoControl(seq), swing, accent, fillBox,
    paramKnob("volume", "Volume", "small"), meterBox, settings);
  return bar;
}

// A press answers at once; ticks built before the transport changed are not allowed to undo that.
const TOGGLE_SETTLE_MS = 300;
let lastToggle = -Infinity;

export function togglePlay(): void {
  const next = !(currentSeq?.playing ?? false);
  void native.transport(next ? "play" : "stop");
  lastToggle = performance.now();
  showPlaying(next, true);
}

export function showPlaying(playing: boolean, fromPage = false): void {
  if (!fromPage && performance.now() - lastToggle < TOGGLE_SETTLE_MS) return;
  if (currentSeq) currentSeq.playing = playing;
  if (!playButton) return;
  playButton.textContent = playing ? "Stop" : "Play";
  playButton.classList.toggle("playing", playing);
}

export function showHostTempo(host: boolean, bpm: number): void {
  if (host !== hostTempo && tempoField && hostTag) {
    hostTempo = host;
    tempoField.readOnly = host;
    hostTag.hidden = !host;
  }
  showTempo(host ? bpm : currentSeq?.bpm ?? bpm);
}

const FILL_TEXT = ["no fill", "fill armed", "fill playing"];
export function showFill(state: number): void {
  if (!fillLight || !fillButton) return;
  const text = FILL_TEXT[state] ?? FILL_TEXT[0];
  if (fillButton.dataset.state === String(state)) return;
  fillButton.dataset.state = String(state);
  document.getElementById("fill-state")!.textContent = text;
}

let level = 0;
let shownWidth = -1;
// While the meter falls back, every frame moves it.
export function meterFalling(): boolean {
  return level > 0;
}

let levelTime = 0;
// The meter falls back smoothly, at the same speed in decibels a second however often it is drawn; the
// clip light stays on until pressed.
export function showLevel(peak: number, now: number): void {
  const sixtiethsElapsed = levelTime > 0 ? Math.min(60, Math.max(0, now - levelTime) / (1000 / 60)) : 1;
  levelTime = now;
  level = Math.max(peak, level * Math.pow(0.86, sixtiethsElapsed));
  // Below -60 dB the meter shows nothing: it has finished falling.
  if (level < 1e-3) level = 0;
  const db = level > 0 ? 20 * Math.log10(level) : -60;
  const width = Math.round(Math.max(0, Math.min(100, ((db + 60) / 60) * 100)));
  if (width !== shownWidth && meterBar) {
    shownWidth = width;
    meterBar.style.transform = `scaleX(${width / 100})`;
    meterBar.parentElement!.setAttribute("aria-valuenow", String(Math.round(db)));
  }
  if (peak >= 1 && clipLight) clipLight.setAttribute("aria-pressed", "true");
}
