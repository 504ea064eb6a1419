// The page's copy of the processor's parameters: values arrive in the snapshot and in ticks, edits go out
// through "setParam" inside host gestures and are recorded for undo. Controls watch the ids they show.
import { native } from "./native";
import { Param } from "./types";
import { recordEdit } from "./undo";

const params = new Map<string, Param>();
const watchers = new Map<string, Set<(param: Param) => void>>();
// Ids whose control is being moved: ticks must not pull the control back meanwhile.
const held = new Set<string>();

export function loadParams(list: Param[]): void {
  params.clear();
  list.forEach((param) => params.set(param.id, { ...param }));
}

export function param(id: string): Param | undefined {
  return params.get(id);
}

export function watchParam(id: string, fn: (param: Param) => void): void {
  let set = watchers.get(id);
  if (!set) watchers.set(id, (set = new Set()));
  set.add(fn);
  const current = params.get(id);
  if (current) fn(current);
}

export function clearWatchers(): void {
  watchers.clear();
}

function notify(param: Param): void {
  watchers.get(param.id)?.forEach((fn) => fn(param));
}

// The number of steps between the lowest and the highest value: 127 for the 0..127 parameters.
export function stepCount(param: Param): number {
  return param.options ? Math.max(1, param.options.length - 1) : param.id.startsWith("mute_") || param.id === "fill" ? 1 : 127;
}

export function indexOf(param: Param, value = param.value): number {
  return Math.round(value * stepCount(param));
}

export function valueText(param: Param, value = param.value): string {
  const index = indexOf(param, value);
  if (param.options) return param.options[index] ?? "";
  if (param.id.endsWith("_pan")) {
    const offset = index - 64;
    return offset === 0 ? "C" : offset < 0 ? `L${-offset}` : `R${offset}`;
  }
  return String(index);
}

// Values the page sent and the processor has not reported back yet: ticks built before the last value
// arrived would pull a control back for a moment.
const sent = new Map<string, { value: number; until: number }>();
const ECHO_MS = 500;

// A value from a tick or a snapshot.
export function applyRemote(id: string, value: number): void {
  const current = params.get(id);
  if (!current || current.value === value) return;
  const echo = sent.get(id);
  if (echo) {
    const arrived = Math.abs(echo.value - value) < 1e-4;
    if (arrived || performance.now() > echo.until) sent.delete(id);
    if (!arrived && performance.now() <= echo.until) return;
  }
  current.value = value;
  if (!held.has(id)) notify(current);
}

function send(id: string, value: number): void {
  const current = params.get(id);
  if (!current) return;
  current.value = value;
  notify(current);
  sent.set(id, { value, until: performance.now() + ECHO_MS });
  void native.setParam(id, value);
}

// One continuous change: begin, any number of values, end. The whole change is one undo step.
export class ParamEdit {
  private readonly before: number;

  constructor(private readonly id: string) {
    this.before = params.get(id)?.value ?? 0;
    held.add(id);
    void native.gesture(id, true);
  }

  set(value: number): void {
    send(this.id, Math.min(1, Math.max(0, value)));
  }

  end(): void {
    held.delete(this.id);
    void native.gesture(this.id, false);
    const after = params.get(this.id)?.value ?? this.before;
    if (after !== this.before) recordParamEdit(this.id, this.before, after);
  }
}

function setInGesture(id: string, value: number): void {
  void native.gesture(id, true);
  send(id, value);
  void native.gesture(id, false);
}

function recordParamEdit(id: string, before: number, after: number): void {
  recordEdit({ undo: () => setInGesture(id, before), redo: () => setInGesture(id, after) });
}

// A single change, such as a menu choice or a double-click to the default.
export function setParamOnce(id: string, value: number): void {
  const edit = new ParamEdit(id);
  edit.set(value);
  edit.end();
}
