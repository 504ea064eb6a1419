import "./style.css";
import { el, numberInput } from "./dom";
import { fileControls } from "./files";
import { addEventListener, getNativeFunction } from "./juce";
import { Param, RATES, Seq, Snapshot, Tick, VOICES } from "./types";

const native = {
  panelNote: getNativeFunction("panelNote"),
  getState: getNativeFunction("getState"),
  setParam: getNativeFunction("setParam"),
  gesture: getNativeFunction("gesture"),
  seqLane: getNativeFunction("seqLane"),
  seqMutes: getNativeFunction("seqMutes"),
  seqSolos: getNativeFunction("seqSolos"),
  seqBpm: getNativeFunction("seqBpm"),
  seqSwing: getNativeFunction("seqSwing"),
  seqAccent: getNativeFunction("seqAccent"),
  seqEnabled: getNativeFunction("seqEnabled"),
  fillPress: getNativeFunction("fillPress"),
  fillEvery: getNativeFunction("fillEvery"),
  transport: getNativeFunction("transport"),
  audition: getNativeFunction("audition"),
};

const FILL_BARS = [0, 2, 4, 8, 16];

let state: Snapshot | null = null;
const params = new Map<string, Param>();
const paramControls = new Map<string, { input: HTMLInputElement | HTMLSelectElement; label: HTMLElement }>();
const dragging = new Set<string>();
let level = 0;

function uiSettings(): Record<string, unknown> {
  try {
    const parsed = JSON.parse(new URLSearchParams(location.search).get("ui") ?? "{}");
    return parsed && typeof parsed === "object" ? parsed : {};
  } catch {
    return {};
  }
}

function valueText(param: Param): string {
  if (param.options) return param.options[Math.round(param.value * (param.options.length - 1))] ?? "";
  return String(Math.round(param.value * 127));
}

function isOn(lo: number, hi: number, step: number): boolean {
  return step < 32 ? ((lo >>> step) & 1) === 1 : ((hi >>> (step - 32)) & 1) === 1;
}

function toggled(lo: number, hi: number, step: number): [number, number] {
  if (step < 32) return [(lo ^ (1 << step)) >>> 0, hi];
  return [lo, (hi ^ (1 << (step - 32))) >>> 0];
}

function sendLane(seq: Seq, lane: number): void {
  void native.seqLane(lane, seq.lo[lane], seq.hi[lane], seq.length[lane], seq.rate[lane], seq.alo[lane], seq.ahi[lane],
    seq.vel[lane], seq.fill[lane], seq.facc[lane], seq.fvel[lane]);
}

function paramControl(param: Param): HTMLElement {
  const row = el("label", "param");
  row.append(el("span", "param-name", param.name));
  const label = el("span", "param-value", valueText(param));
  let input: HTMLInputElement | HTMLSelectElement;
  if (param.options) {
    const select = el("select");
    param.options.forEach((option, index) => {
      const choice = el("option", "", option);
      choice.value = String(index);
      select.append(choice);
    });
    select.value = String(Math.round(param.value * (param.options.length - 1)));
    select.addEventListener("change", () => {
      const count = param.options!.length;
      const value = count > 1 ? Number(select.value) / (count - 1) : 0;
      void native.gesture(param.id, true);
      void native.setParam(param.id, value);
      void native.gesture(param.id, false);
    });
    input = select;
  } else {
    const slider = numberInput("range", { min: "0", max: "1", step: "any" }, String(param.value));
    slider.addEventListener("pointerdown", () => {
      dragging.add(param.id);
      void native.gesture(param.id, true);
    });
    const release = () => {
      if (!dragging.delete(param.id)) return;
      void native.gesture(param.id, false);
    };
    slider.addEventListener("pointerup", release);
    slider.addEventListener("pointercancel", release);
    slider.addEventListener("input", () => {
      param.value = Number(slider.value);
      label.textContent = valueText(param);
      void native.setParam(param.id, param.value);
    });
    slider.addEventListener("dblclick", () => {
      void native.gesture(param.id, true);
      void native.setParam(param.id, param.def);
      void native.gesture(param.id, false);
    });
    input = slider;
  }
  input.dataset.param = param.id;
  row.append(input, label);
  paramControls.set(param.id, { input, label });
  return row;
}

function renderGrid(grid: HTMLElement, seq: Seq, lane: number): void {
  grid.replaceChildren();
  for (let step = 0; step < seq.length[lane]; ++step) {
    const cell = el("button", "step");
    cell.dataset.lane = String(lane);
    cell.dataset.step = String(step);
    if (isOn(seq.lo[lane], seq.hi[lane], step)) cell.classList.add("on");
    if (isOn(seq.alo[lane], seq.ahi[lane], step)) cell.classList.add("accent");
    if (step % 4 === 0) cell.classList.add("beat");
    const edit = (accent: boolean) => {
      const on = isOn(seq.lo[lane], seq.hi[lane], step);
      if (accent) {
        if (!on) [seq.lo[lane], seq.hi[lane]] = toggled(seq.lo[lane], seq.hi[lane], step);
        [seq.alo[lane], seq.ahi[lane]] = toggled(seq.alo[lane], seq.ahi[lane], step);
      } else {
        [seq.lo[lane], seq.hi[lane]] = toggled(seq.lo[lane], seq.hi[lane], step);
        if (on && isOn(seq.alo[lane], seq.ahi[lane], step))
          [seq.alo[lane], seq.ahi[lane]] = toggled(seq.alo[lane], seq.ahi[lane], step);
      }
      sendLane(seq, lane);
      renderGrid(grid, seq, lane);
    };
    cell.addEventListener("click", (event) => edit(event.shiftKey));
    cell.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      edit(true);
    });
    grid.append(cell);
  }
}

function muteMask(): number {
  let mask = 0;
  VOICES.forEach((voice, index) => {
    if ((params.get(`mute_${voice.code}`)?.value ?? 0) >= 0.5) mask |= 1 << index;
  });
  return mask;
}

function render(snapshot: Snapshot): void {
  state = snapshot;
  params.clear();
  paramControls.clear();
  snapshot.params.forEach((param) => params.set(param.id, param));
  const seq = snapshot.seq;
  const app = document.getElementById("app")!;
  app.replaceChildren();

  const bar = el("header", "bar");
  const kit = el("span", "kit", snapshot.kits.cur.name + (snapshot.kits.cur.edited ? " *" : ""));
  kit.id = "kit";
  const play = el("button", "play", seq.playing ? "Stop" : "Play");
  play.id = "play";
  play.addEventListener("click", () => void native.transport(state?.seq.playing ? "stop" : "play"));

  const tempo = numberInput("number", { min: "30", max: "300", step: "0.1" }, seq.bpm.toFixed(1));
  tempo.id = "tempo";
  tempo.addEventListener("change", () => void native.seqBpm(Number(tempo.value)));

  const swing = numberInput("range", { min: "0.5", max: "0.75", step: "0.01" }, String(seq.swing));
  swing.id = "swing";
  swing.addEventListener("change", () => void native.seqSwing(Number(swing.value)));

  const accent = numberInput("range", { min: "0", max: "1", step: "0.01" }, String(seq.accent));
  accent.addEventListener("change", () => void native.seqAccent(Number(accent.value)));

  const enabled = el("input");
  enabled.type = "checkbox";
  enabled.checked = seq.enabled;
  enabled.addEventListener("change", () => void native.seqEnabled(enabled.checked));

  const fill = el("button", "", "Fill");
  fill.id = "fill";
  fill.addEventListener("click", () => void native.fillPress());
  const every = el("select");
  FILL_BARS.forEach((bars) => {
    const option = el("option", "", bars === 0 ? "no auto fill" : `fill every ${bars}`);
    option.value = String(bars);
    every.append(option);
  });
  every.value = String(seq.every);
  every.addEventListener("change", () => void native.fillEvery(Number(every.value)));

  const meter = el("div", "meter");
  const meterLevel = el("div", "meter-level");
  meterLevel.id = "meter";
  meter.append(meterLevel);

  const labelled = (text: string, control: HTMLElement) => {
    const wrap = el("label", "field", text);
    wrap.append(control);
    return wrap;
  };
  bar.append(el("span", "brand", "VEXIL"), kit, play, labelled("BPM", tempo), labelled("Swing", swing),
    labelled("Accent", accent), labelled("Sequencer", enabled), fill, every, meter);
  const hostNote = el("span", "host");
  hostNote.id = "host";
  bar.append(hostNote);
  app.append(bar);
  app.append(fileControls(snapshot.kits, { reload, currentSeq: () => state?.seq ?? null }));

  const lanes = el("section", "lanes");
  VOICES.forEach((voice, lane) => {
    const row = el("div", "lane");
    row.id = `lane-${lane}`;
    const head = el("div", "lane-head");
    head.append(el("span", "voice-name", voice.name));
    const audition = el("button", "audition", "▶");
    audition.title = `Play ${voice.name}`;
    audition.dataset.audition = String(lane);
    audition.addEventListener("click", () => void native.audition(lane));
    const mute = el("button", "mute", "M");
    if (((seq.mutes >> lane) & 1) === 1) mute.classList.add("active");
    mute.dataset.mute = String(lane);
    mute.addEventListener("click", () => void native.seqMutes(muteMask() ^ (1 << lane)));
    const solo = el("button", "solo", "S");
    if (((seq.solos >> lane) & 1) === 1) solo.classList.add("active");
    solo.addEventListener("click", () => {
      seq.solos ^= 1 << lane;
      solo.classList.toggle("active");
      void native.seqSolos(seq.solos);
    });
    const length = numberInput("number", { min: "1", max: "64" }, String(seq.length[lane]), "length");
    const rate = el("select", "rate");
    RATES.forEach((name, index) => {
      const option = el("option", "", name);
      option.value = String(index);
      rate.append(option);
    });
    rate.value = String(seq.rate[lane]);
    const grid = el("div", "grid");
    length.addEventListener("change", () => {
      seq.length[lane] = Math.min(64, Math.max(1, Math.trunc(Number(length.value)) || 1));
      sendLane(seq, lane);
      renderGrid(grid, seq, lane);
    });
    rate.addEventListener("change", () => {
      seq.rate[lane] = Number(rate.value);
      sendLane(seq, lane);
    });
    head.append(audition, mute, solo, length, rate);
    renderGrid(grid, seq, lane);
    row.append(head, grid);
    lanes.append(row);
  });
  app.append(lanes);

  const sections = el("section", "voices");
  const groups = new Map<string, HTMLElement>();
  const groupFor = (title: string) => {
    let group = groups.get(title);
    if (!group) {
      group = el("div", "group");
      group.append(el("h2", "", title));
      groups.set(title, group);
      sections.append(group);
    }
    return group;
  };
  VOICES.forEach((voice) => groupFor(voice.name));
  snapshot.params.forEach((param) => {
    if (param.id.startsWith("mute_")) return;
    const voice = VOICES.find((v) => param.id.startsWith(`${v.code}_`));
    groupFor(voice ? voice.name : "Master and sequencer").append(paramControl(param));
  });
  app.append(sections);
}

function applyTick(tick: Tick): void {
  if (!state) return;
  level = Math.max(tick.peak, level * 0.85);
  const meter = document.getElementById("meter");
  if (meter) {
    const db = level > 0 ? 20 * Math.log10(level) : -60;
    meter.style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
    meter.classList.toggle("hot", level >= 1);
  }
  if (tick.playing !== state.seq.playing) {
    state.seq.playing = tick.playing;
    document.getElementById("play")!.textContent = tick.playing ? "Stop" : "Play";
  }
  const host = document.getElementById("host");
  if (host) host.textContent = tick.host ? `host ${tick.bpm.toFixed(1)} BPM` : "";
  VOICES.forEach((_, lane) => {
    const row = document.getElementById(`lane-${lane}`);
    if (!row) return;
    row.querySelectorAll(".step.current").forEach((cell) => cell.classList.remove("current"));
    const position = tick.fpos >= 0 ? -1 : tick.pos[lane];
    if (tick.playing && position >= 0) row.querySelector(`.step[data-step="${position}"]`)?.classList.add("current");
    if (((tick.hits >> lane) & 1) === 1) {
      row.classList.remove("hit");
      void row.offsetWidth;
      row.classList.add("hit");
    }
  });
  let mutesChanged = false;
  for (const [id, value] of Object.entries(tick.params)) {
    const param = params.get(id);
    if (!param) continue;
    param.value = value;
    if (id.startsWith("mute_")) mutesChanged = true;
    const control = paramControls.get(id);
    if (!control || dragging.has(id)) continue;
    control.label.textContent = valueText(param);
    if (param.options) control.input.value = String(Math.round(value * (param.options.length - 1)));
    else control.input.value = String(value);
  }
  if (mutesChanged) {
    const mask = muteMask();
    document.querySelectorAll<HTMLElement>("[data-mute]").forEach((button) => {
      button.classList.toggle("active", ((mask >> Number(button.dataset.mute)) & 1) === 1);
    });
  }
  if (tick.kit) document.getElementById("kit")!.textContent = tick.kit.name + (tick.kit.edited ? " *" : "");
}

async function reload(): Promise<void> {
  render((await native.getState()) as Snapshot);
}

async function start(): Promise<void> {
  const ui = uiSettings();
  document.body.dataset.skin = typeof ui.iface === "string" ? ui.iface : "drumatic";
  addEventListener("tick", (tick: Tick) => applyTick(tick));
  try {
    await reload();
    document.body.dataset.ready = "true";
    void native.panelNote("panel ready");
  } catch (error) {
    void native.panelNote(`panel start failed: ${String(error)}`);
  }
}

void start();
