// Undo and redo of the edits made on the page: pattern, tempo, swing, accent amount and parameters.
// Each entry knows how to put its before and after states back; a knob drag is one entry.

export interface Edit {
  undo(): void;
  redo(): void;
}

const LIMIT = 200;
const done: Edit[] = [];
const undone: Edit[] = [];
let listener: () => void = () => {};

export function recordEdit(edit: Edit): void {
  done.push(edit);
  if (done.length > LIMIT) done.shift();
  undone.length = 0;
  listener();
}

export function undo(): void {
  const edit = done.pop();
  if (!edit) return;
  edit.undo();
  undone.push(edit);
  listener();
}

export function redo(): void {
  const edit = undone.pop();
  if (!edit) return;
  edit.redo();
  done.push(edit);
  listener();
}

export function canUndo(): boolean {
  return done.length > 0;
}

export function canRedo(): boolean {
  return undone.length > 0;
}

// Edits recorded before a whole new state arrived (kit, preset, reset) would put back stale values.
export function clearHistory(): void {
  done.length = 0;
  undone.length = 0;
  listener();
}

export function onHistoryChange(fn: () => void): void {
  listener = fn;
}
