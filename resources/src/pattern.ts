// The page's copy of the pattern, one record per lane, sent back with "seqLane" in the encoding the
// snapshot uses. Every lane edit made here is one undo step.
import { native } from "./native";
import { Seq } from "./types";
import { recordEdit } from "./undo";

export const LANES = 8;
export const MAX_STEPS = 64;
export const FILL_STEPS = 16;
export const DEFAULT_VELOCITY = 110;

export interface Lane {
  steps: boolean[];
  accents: boolean[];
  velocity: number[];
  length: number;
  rate: number;
  fill: boolean[];
  fillAccents: boolean[];
  fillVelocity: number[];
}

// Main steps or the fill bar of a lane, edited the same way.
export type Part = "main" | "fill";

function bitsOf(lo: number, hi: number, count: number): boolean[] {
  return Array.from({ length: count }, (_, step) =>
    step < 32 ? ((lo >>> step) & 1) === 1 : ((hi >>> (step - 32)) & 1) === 1);
}

function velocitiesOf(text: string, count: number): number[] {
  return Array.from({ length: count }, (_, step) => {
    const value = parseInt(text.substr(step * 2, 2), 16);
    return Number.isFinite(value) && value >= 1 && value <= 127 ? value : DEFAULT_VELOCITY;
  });
}

export function lanesOf(seq: Seq): Lane[] {
  return Array.from({ length: LANES }, (_, lane) => ({
    steps: bitsOf(seq.lo[lane], seq.hi[lane], MAX_STEPS),
    accents: bitsOf(seq.alo[lane], seq.ahi[lane], MAX_STEPS),
    velocity: velocitiesOf(seq.vel[lane], MAX_STEPS),
    length: seq.length[lane],
    rate: seq.rate[lane],
    fill: bitsOf(seq.fill[lane], 0, FILL_STEPS),
    fillAccents: bitsOf(seq.facc[lane], 0, FILL_STEPS),
    fillVelocity: velocitiesOf(seq.fvel[lane], FILL_STEPS),
  }));
}

// A mask of up to 32 flags starting at `from`, as an unsigned number.
function maskOf(flags: boolean[], from: number): number {
  let mask = 0;
  for (let bit = 0; bit < 32 && from + bit < flags.length; ++bit) if (flags[from + bit]) mask += 2 ** bit;
  return mask;
}

function hexOf(values: number[]): string {
  return values.map((value) => value.toString(16).padStart(2, "0")).join("");
}

export function cloneLane(lane: Lane): Lane {
  return {
    ...lane,
    steps: [...lane.steps], accents: [...lane.accents], velocity: [...lane.velocity],
    fill: [...lane.fill], fillAccents: [...lane.fillAccents], fillVelocity: [...lane.fillVelocity],
  };
}

export function sendLane(index: number, lane: Lane): void {
  void native.seqLane(index, maskOf(lane.steps, 0), maskOf(lane.steps, 32), lane.length, lane.rate,
    maskOf(lane.accents, 0), maskOf(lane.accents, 32), hexOf(lane.velocity), maskOf(lane.fill, 0),
    maskOf(lane.fillAccents, 0), hexOf(lane.fillVelocity));
}

// The step, accent and velocity arrays of one part of a lane, and how many of its steps play.
export function partOf(lane: Lane, part: Part): { steps: boolean[]; accents: boolean[]; velocity: number[]; count: number } {
  return part === "main"
    ? { steps: lane.steps, accents: lane.accents, velocity: lane.velocity, count: lane.length }
    : { steps: lane.fill, accents: lane.fillAccents, velocity: lane.fillVelocity, count: FILL_STEPS };
}

let lanes: Lane[] = [];
let onLaneChange: (index: number) => void = () => {};

export function setLanes(next: Lane[]): void {
  lanes = next;
}

export function lane(index: number): Lane {
  return lanes[index];
}

export function watchLanes(fn: (index: number) => void): void {
  onLaneChange = fn;
}

function putLanes(states: Map<number, Lane>): void {
  states.forEach((state, index) => {
    lanes[index] = cloneLane(state);
    sendLane(index, lanes[index]);
    onLaneChange(index);
  });
}

// Changes several lanes as one undo step; `change` returns false when it changed nothing.
export function editLanes(indices: number[], change: (lanes: Lane[]) => boolean | void): void {
  const before = new Map(indices.map((index) => [index, cloneLane(lanes[index])]));
  const working = indices.map((index) => lanes[index]);
  if (change(working) === false) return;
  working.forEach((state) => {
    for (let step = 0; step < MAX_STEPS; ++step) state.accents[step] &&= state.steps[step];
    for (let step = 0; step < FILL_STEPS; ++step) state.fillAccents[step] &&= state.fill[step];
  });
  const after = new Map(indices.map((index) => [index, cloneLane(lanes[index])]));
  putLanes(after);
  recordEdit({ undo: () => putLanes(before), redo: () => putLanes(after) });
}

export function editLane(index: number, change: (lane: Lane) => boolean | void): void {
  editLanes([index], (states) => change(states[0]));
}

// Starts a change whose end is not known yet (a painted stroke); `finish` records it as one undo step.
export function beginStroke(index: number): { finish(): void } {
  const before = cloneLane(lanes[index]);
  return {
    finish() {
      const after = cloneLane(lanes[index]);
      if (JSON.stringify(after) === JSON.stringify(before)) return;
      const one = (state: Lane) => new Map([[index, state]]);
      recordEdit({ undo: () => putLanes(one(before)), redo: () => putLanes(one(after)) });
    },
  };
}

// Applies a change within a stroke at once, without its own undo step.
export function strokeChange(index: number, change: (lane: Lane) => void): void {
  const state = lanes[index];
  change(state);
  for (let step = 0; step < MAX_STEPS; ++step) state.accents[step] &&= state.steps[step];
  for (let step = 0; step < FILL_STEPS; ++step) state.fillAccents[step] &&= state.fill[step];
  sendLane(index, state);
  onLaneChange(index);
}

// Lane tools over the playing steps of one part.
export function shiftPart(target: Lane, part: Part, by: number): void {
  const { steps, accents, velocity, count } = partOf(target, part);
  const rotate = <T>(values: T[]) => {
    const head = values.slice(0, count);
    for (let step = 0; step < count; ++step) values[(step + by + count) % count] = head[step];
  };
  rotate(steps);
  rotate(accents);
  rotate(velocity);
}

export function clearPart(target: Lane, part: Part): void {
  const { steps, accents, velocity } = partOf(target, part);
  steps.fill(false);
  accents.fill(false);
  velocity.fill(DEFAULT_VELOCITY);
}

export interface Clip {
  steps: boolean[];
  accents: boolean[];
  velocity: number[];
  count: number;
}

export function copyPart(source: Lane, part: Part): Clip {
  const { steps, accents, velocity, count } = partOf(source, part);
  return { steps: steps.slice(0, count), accents: accents.slice(0, count), velocity: velocity.slice(0, count), count };
}

// Pasting into a main lane also takes over the copied length; a fill bar keeps its 16 steps.
export function pastePart(target: Lane, part: Part, clip: Clip): void {
  const { steps, accents, velocity } = partOf(target, part);
  const count = part === "main" ? clip.count : FILL_STEPS;
  if (part === "main") target.length = clip.count;
  for (let step = 0; step < count; ++step) {
    const from = step % clip.count;
    steps[step] = clip.steps[from];
    accents[step] = clip.accents[from];
    velocity[step] = clip.velocity[from];
  }
}
