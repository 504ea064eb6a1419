// The eight voice strips (every sound parameter of a voice as knobs and switches, with the picture of its
// sound) and the master section (reverb, delay, master distortion, compressor, volume, note map, velocity).
import { paramChoice, paramKnob } from "./controls";
import { el } from "./dom";
import { param } from "./params";
import { Param, VOICES } from "./types";

const SOUND_ORDER = ["tune", "decay", "attack", "snappy", "tone", "noise"];
const MIX_ORDER = ["drive", "dist_type", "level", "pan", "rev", "dly"];
const SHORT: Record<string, string> = { dist_type: "Dist", rev: "Rev", dly: "Dly", snappy: "Snap" };

function labelOf(p: Param, suffix: string): string {
  if (SHORT[suffix]) return SHORT[suffix];
  const words = p.name.split(" ");
  return words.length > 1 ? words.slice(1).join(" ") : p.name;
}

function control(id: string, label: string): HTMLElement {
  const p = param(id);
  if (!p) return el("div");
  return p.options ? paramChoice(id, label) : paramKnob(id, label);
}

export function voiceStrip(voiceIndex: number, all: Param[]): HTMLElement {
  const voice = VOICES[voiceIndex];
  const strip = el("section", "strip");
  strip.dataset.voice = voice.code;
  strip.dataset.box = "";
  strip.setAttribute("aria-label", voice.name);
  const head = el("h2", "strip-name", voice.name);
  const wave = el("canvas", "wave");
  wave.id = `wave-${voice.code}`;
  // Drawn at twice its size on the reference panel, so it stays sharp when the panel is scaled up.
  wave.width = 220;
  wave.height = 84;
  wave.setAttribute("role", "img");
  wave.setAttribute("aria-label", `${voice.name} waveform`);
  const knobs = el("div", "strip-controls");
  const suffixes = all
    .filter((p) => p.id.startsWith(`${voice.code}_`))
    .map((p) => p.id.slice(voice.code.length + 1));
  const sound = suffixes.filter((s) => !MIX_ORDER.includes(s))
    .sort((a, b) => (SOUND_ORDER.indexOf(a) + 99) % 99 - (SOUND_ORDER.indexOf(b) + 99) % 99);
  for (const suffix of [...sound, ...MIX_ORDER.filter((s) => suffixes.includes(s))]) {
    const id = `${voice.code}_${suffix}`;
    knobs.append(control(id, labelOf(param(id)!, suffix)));
  }
  if (voice.code === "ch" && param("hh_choke")) knobs.append(control("hh_choke", "Choke"));
  strip.append(head, wave, knobs);
  return strip;
}

// A group of the master section; its switch, if any, sits at the right of the title.
function group(title: string, className: string, headSwitch: HTMLElement | null, ...controls: HTMLElement[]): HTMLElement {
  const box = el("div", `master-group ${className}`);
  box.setAttribute("role", "group");
  box.setAttribute("aria-label", title);
  const head = el("div", "master-head");
  head.append(el("h3", "", title));
  if (headSwitch) head.append(headSwitch);
  const body = el("div", "master-controls");
  body.append(...controls);
  box.append(head, body);
  return box;
}

export function masterSection(): HTMLElement {
  const section = el("section", "master");
  section.dataset.box = "";
  section.setAttribute("aria-label", "Master");
  section.append(
    el("h2", "strip-name", "Master"),
    group("Reverb", "reverb", null, paramKnob("rev_decay", "Decay"), paramKnob("rev_tone", "Tone"),
      paramKnob("rev_hpf", "Low cut"), paramKnob("rev_level", "Level")),
    group("Delay", "delay", paramChoice("dly_pp", "Ping-pong", "inline"), paramChoice("dly_time", "Time"),
      paramKnob("dly_fdbk", "Feedback"), paramKnob("dly_tone", "Tone"), paramKnob("dly_hpf", "Low cut"),
      paramKnob("dly_level", "Level")),
    group("Bus", "bus", paramChoice("note_map", "Notes", "inline"), paramChoice("master_dist", "Dist"),
      paramKnob("master_drive", "Drive"), paramKnob("comp", "Comp"), paramKnob("volume", "Volume"),
      paramKnob("vel_depth", "Velocity")),
  );
  return section;
}
