import "./style.css";
import "./skins.css";
import { audioNotice, showAudioDevice } from "./audioNotice";
import { el } from "./dom";
import { fileControls, showStatus } from "./files";
import { laneChanged, restoreView, sequencer, showHits, showPositions, viewText } from "./grid";
import { addEventListener } from "./juce";
import { native } from "./native";
import { applyRemote, clearWatchers, loadParams } from "./params";
import { lanesOf, setLanes, watchLanes } from "./pattern";
import { applySkin, openSettings, showUpdate } from "./settings";
import { masterSection, voiceStrip } from "./strips";
import { meterFalling, showFill, showHostTempo, showKit, showLevel, showPlaying, togglePlay, topBar } from "./topbar";
import { Snapshot, Tick, VOICES } from "./types";
import { drawAllWaves, watchWaves } from "./wave";
import { clearHistory, redo, undo } from "./undo";

// The panel is laid out for this size and scaled as a whole to the window.
const WIDTH = 1152;
const HEIGHT = 720;
const HIT_LIGHT_MS = 90;

let state: Snapshot | null = null;

function uiSettings(): Record<string, unknown> {
  try {
    const parsed = JSON.parse(new URLSearchParams(location.search).get("ui") ?? "{}");
    return parsed && typeof parsed === "object" ? parsed : {};
  } catch {
    return {};
  }
}

function fit(): void {
  const app = document.getElementById("app")!;
  const scale = Math.min(window.innerWidth / WIDTH, window.innerHeight / HEIGHT);
  const x = Math.max(0, (window.innerWidth - WIDTH * scale) / 2);
  const y = Math.max(0, (window.innerHeight - HEIGHT * scale) / 2);
  app.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
}

let viewTimer = 0;
function storeView(): void {
  window.clearTimeout(viewTimer);
  viewTimer = window.setTimeout(() => void native.viewState(viewText()), 400);
}

function render(snapshot: Snapshot): void {
  state = snapshot;
  clearWatchers();
  loadParams(snapshot.params);
  setLanes(lanesOf(snapshot.seq));
  restoreView(snapshot.view);
  const app = document.getElementById("app")!;
  // A new state redraws the panel; the keyboard stays where it was.
  const focusedId = document.activeElement?.id;
  const focusedStep = document.activeElement?.classList.contains("step") ?? false;
  app.replaceChildren();

  app.append(topBar({
    seq: snapshot.seq,
    kits: snapshot.kits,
    showStatus,
    kitChanged: (reply) => {
      if (reply.ok && reply.msg.startsWith("Loaded")) clearHistory();
    },
    openSettings: (opener) => openSettings(opener, snapshot, () => void reload()),
  }));

  const main = el("main", "body");
  main.append(sequencer(snapshot.seq.solos, snapshot.seq.enabled, storeView));
  const strips = el("div", "strips");
  VOICES.forEach((_, index) => strips.append(voiceStrip(index, snapshot.params)));
  strips.append(masterSection());
  main.append(strips);
  app.append(main);
  watchWaves(snapshot.params);
  const footer = fileControls({ reload, currentSeq: () => state?.seq ?? null }, snapshot.dragMidi);
  // At the foot's end, where it hides no control.
  footer.append(audioNotice());
  app.append(footer);
  if (focusedStep) app.querySelector<HTMLElement>(".step[tabindex='0']")?.focus();
  else if (focusedId) document.getElementById(focusedId)?.focus();
  showAudioDevice(snapshot.audioDevice);
  showUpdate(snapshot.update ?? "");
  fit();
}

// Ticks are merged and drawn once per animation frame, touching only what changed.
let pending: Tick | null = null;
let hitsSeen = 0;
const litUntil = Array(VOICES.length).fill(0);
let lit = 0;
let frameRequested = false;
let lightTimer = 0;

let lastTick: Tick | null = null;
let lastMeterFrame = 0;
// The level meter moves about 30 times a second (every other tick; a little under 1/30 s, so that tick
// jitter does not halve it again); hits, the playhead and changed values draw at once.
const METER_FRAME_MS = 28;

// Whether a tick changes what is drawn, and so is worth an animation frame. WebKitGTK repaints and
// sends the whole view for every frame asked for, changed or not: a resting page that asked on each
// tick cost more than the rest of the idle program, and a meter drawn at 60 frames a second a tenth
// of a core.
function worthAFrame(tick: Tick, last: Tick | null, now: number): boolean {
  if (!last || tick.hits !== 0) return true;
  if (tick.kit || tick.upd !== undefined || tick.audioDevice !== undefined) return true;
  if (Object.keys(tick.params).length > 0) return true;
  if (tick.playing !== last.playing || tick.fill !== last.fill || tick.fpos !== last.fpos) return true;
  if (tick.host !== last.host || tick.bpm !== last.bpm) return true;
  if (tick.pos.some((position, lane) => position !== last.pos[lane])) return true;
  return (tick.peak > 0 || meterFalling()) && now - lastMeterFrame >= METER_FRAME_MS;
}

function onTick(tick: Tick): void {
  const worthDrawing = worthAFrame(tick, lastTick, performance.now());
  lastTick = tick;
  if (pending) {
    tick.peak = Math.max(tick.peak, pending.peak);
    tick.hits |= pending.hits;
    tick.params = { ...pending.params, ...tick.params };
    tick.kit ??= pending.kit;
    tick.upd ??= pending.upd;
    tick.audioDevice ??= pending.audioDevice;
  }
  pending = tick;
  hitsSeen |= tick.hits;
  if (worthDrawing) requestFrame();
}

function drawFrame(now: number): void {
  frameRequested = false;
  const tick = pending;
  pending = null;
  if (!state) return;
  if (tick) {
    if (tick.playing !== state.seq.playing) showPlaying(tick.playing);
    showHostTempo(tick.host, tick.bpm);
    showFill(tick.fill);
    showPositions(tick.pos, tick.fpos, tick.playing);
    showLevel(tick.peak, now);
    lastMeterFrame = now;
    for (const [id, value] of Object.entries(tick.params)) applyRemote(id, value);
    if (tick.kit) showKit(tick.kit);
    if (tick.upd !== undefined) showUpdate(tick.upd);
    if (tick.audioDevice !== undefined) showAudioDevice(tick.audioDevice);
  }
  VOICES.forEach((_, voice) => {
    if (((hitsSeen >> voice) & 1) === 1) litUntil[voice] = now + HIT_LIGHT_MS;
  });
  hitsSeen = 0;
  let nowLit = 0;
  litUntil.forEach((until, voice) => {
    if (until > now) nowLit |= 1 << voice;
  });
  if (nowLit !== lit) {
    lit = nowLit;
    showHits(lit);
  }
  // A light goes out on time even when ticks slow down: one frame when the next one is due to.
  window.clearTimeout(lightTimer);
  if (lit) {
    const nextOut = Math.min(...litUntil.filter((until) => until > now));
    lightTimer = window.setTimeout(requestFrame, nextOut - now);
  }
}

function requestFrame(): void {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(drawFrame);
}

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !["checkbox", "radio", "button"].includes(target.type);
  return target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

function onKey(event: KeyboardEvent): void {
  const target = event.target;
  const mod = event.ctrlKey || event.metaKey;
  if (mod && !event.altKey && (event.key === "z" || event.key === "Z" || event.key === "y")) {
    if (isTextEntry(target)) return;
    event.preventDefault();
    if (event.key === "y" || event.shiftKey) redo();
    else undo();
    return;
  }
  if (event.key === " " && !mod && !event.altKey) {
    if (isTextEntry(target)) return;
    if (target instanceof HTMLElement && (target.classList.contains("step") || target.closest(".popover"))) return;
    event.preventDefault();
    togglePlay();
  }
}

async function reload(): Promise<void> {
  const snapshot = (await native.getState()) as Snapshot;
  clearHistory();
  render(snapshot);
}

async function start(): Promise<void> {
  const ui = uiSettings();
  applySkin(typeof ui.iface === "string" ? ui.iface : "drumatic", ui);
  watchLanes((lane) => laneChanged(lane));
  // The pictures take their colour from the skin.
  new MutationObserver(drawAllWaves).observe(document.body, { attributes: true, attributeFilter: ["data-skin"] });
  addEventListener("tick", (tick: Tick) => onTick(tick));
  window.addEventListener("resize", fit);
  window.addEventListener("keydown", onKey);
  fit();
  try {
    await reload();
    document.body.dataset.ready = "true";
    void native.panelNote("panel ready");
  } catch (error) {
    void native.panelNote(`panel start failed: ${String(error)}`);
  }
}

void start();
