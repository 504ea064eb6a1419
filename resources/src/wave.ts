// The picture of each voice's sound: after its sound changes, the page asks the program for one hit of
// the voice ("waveform") and draws its min/max pairs. Requests are spaced out while a knob moves.
import { native } from "./native";
import { watchParam } from "./params";
import { Param, VOICES } from "./types";

interface Picture {
  voice: number;
  seconds: number;
  min: number[];
  max: number[];
}

const SETTLE_MS = 150;
const pictures: (Picture | null)[] = VOICES.map(() => null);
const timers: number[] = VOICES.map(() => 0);

function isPicture(value: unknown): value is Picture {
  const picture = value as Picture;
  return !!picture && Array.isArray(picture.min) && Array.isArray(picture.max) && picture.min.length === picture.max.length;
}

export function drawWave(voice: number): void {
  const canvas = document.getElementById(`wave-${VOICES[voice].code}`) as HTMLCanvasElement | null;
  const context = canvas?.getContext("2d");
  if (!canvas || !context) return;
  const { width, height } = canvas;
  context.clearRect(0, 0, width, height);
  const colour = getComputedStyle(canvas).color;
  context.fillStyle = colour;
  context.globalAlpha = 0.35;
  context.fillRect(0, height / 2, width, 1);
  context.globalAlpha = 1;
  const picture = pictures[voice];
  if (!picture || picture.min.length === 0) return;
  const peak = Math.max(0.05, ...picture.max, ...picture.min.map((value) => -value));
  const half = (height / 2 - 2) / peak;
  const step = width / picture.min.length;
  for (let index = 0; index < picture.min.length; ++index) {
    const top = height / 2 - picture.max[index] * half;
    const bottom = height / 2 - picture.min[index] * half;
    context.fillRect(index * step, top, Math.max(1, step), Math.max(1, bottom - top));
  }
}

export function drawAllWaves(): void {
  VOICES.forEach((_, voice) => drawWave(voice));
}

function request(voice: number): void {
  window.clearTimeout(timers[voice]);
  timers[voice] = window.setTimeout(async () => {
    timers[voice] = 0;
    const reply: unknown = await native.waveform(voice);
    // Nothing comes back for a request that a newer one replaced.
    if (!isPicture(reply)) return;
    pictures[voice] = reply;
    drawWave(voice);
  }, SETTLE_MS + voice * 20);
}

// Watches every sound parameter of the voices, so that any change of a voice's sound redraws it.
export function watchWaves(params: Param[]): void {
  VOICES.forEach((voice, index) => {
    params.filter((p) => p.id.startsWith(`${voice.code}_`)).forEach((p) => watchParam(p.id, () => request(index)));
    if (voice.code === "ch" || voice.code === "oh") watchParam("hh_choke", () => request(index));
    drawWave(index);
  });
}
