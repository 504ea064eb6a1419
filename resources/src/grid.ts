// The step sequencer: a toolbar (main or fill view, edit mode, pages, copy to fill) and eight lanes, each
// with its header (audition pad with hit light, mute, solo, length, rate, lane tools) and sixteen steps of
// the page shown. The step grid is one tab stop; arrow keys move within it.
import { el } from "./dom";
import { native } from "./native";
import { param, watchParam } from "./params";
import {
  Clip, DEFAULT_VELOCITY, FILL_STEPS, LANES, Lane, MAX_STEPS, Part, beginStroke, clearPart, copyPart,
  editLane, editLanes, lane, partOf, pastePart, shiftPart, strokeChange,
} from "./pattern";
import { RATES, VOICES } from "./types";

const COLUMNS = 16;
const VELOCITY_STEP = 8;
type Mode = "steps" | "accent" | "velocity";

interface Cell {
  button: HTMLButtonElement;
  shown: string;
}

const view = { part: "main" as Part, mode: "steps" as Mode, page: 0, follow: false };
let cells: Cell[][] = [];
let headers: { length: HTMLInputElement; rate: HTMLSelectElement; pad: HTMLButtonElement; row: HTMLElement }[] = [];
let focusCell = { lane: 0, column: 0 };
let shownPositions: number[] = [];
let pageButtons: HTMLButtonElement[] = [];
let partButtons: Record<Part, HTMLButtonElement> | null = null;
let modeButtons: Record<Mode, HTMLButtonElement> | null = null;
let copyToFill: HTMLButtonElement | null = null;
let followButton: HTMLButtonElement | null = null;
let gridBox: HTMLElement | null = null;
let clip: Clip | null = null;
let solos = 0;
let onViewChange: () => void = () => {};

function pageCount(): number {
  if (view.part === "fill") return 1;
  let longest = 1;
  for (let index = 0; index < LANES; ++index) longest = Math.max(longest, lane(index).length);
  return Math.ceil(longest / COLUMNS);
}

function stepOf(column: number): number {
  return view.part === "fill" ? column : view.page * COLUMNS + column;
}

function describe(laneIndex: number, step: number): { label: string; classes: string; velocity: number } {
  const state = lane(laneIndex);
  const { steps, accents, velocity, count } = partOf(state, view.part);
  const name = VOICES[laneIndex].name;
  const prefix = view.part === "fill" ? `${name} fill step ${step + 1}` : `${name} step ${step + 1}`;
  if (step >= count) return { label: `${prefix}, beyond the lane's end`, classes: "out", velocity: 0 };
  const on = steps[step];
  const accent = on && accents[step];
  const classes = [on ? "on" : "", accent ? "accent" : ""].filter(Boolean).join(" ");
  const label = `${prefix}, ${on ? "on" : "off"}${accent ? ", accent" : ""}, velocity ${velocity[step]}`;
  return { label, classes, velocity: velocity[step] };
}

function drawCell(laneIndex: number, column: number): void {
  const cell = cells[laneIndex]?.[column];
  if (!cell) return;
  const step = stepOf(column);
  const { label, classes, velocity } = describe(laneIndex, step);
  const key = `${step}|${classes}|${velocity}|${label}`;
  if (key === cell.shown) return;
  cell.shown = key;
  const button = cell.button;
  button.dataset.step = String(step);
  button.className = `step${column % 4 === 0 ? " beat" : ""}${classes ? ` ${classes}` : ""}`;
  button.style.setProperty("--vel", (velocity / 127).toFixed(3));
  button.setAttribute("aria-label", label);
  if (classes === "out") button.setAttribute("aria-disabled", "true");
  else button.removeAttribute("aria-disabled");
  shownPositions[laneIndex] = -2;
}

function drawLane(laneIndex: number): void {
  for (let column = 0; column < COLUMNS; ++column) drawCell(laneIndex, column);
  const header = headers[laneIndex];
  if (header) {
    const state = lane(laneIndex);
    if (document.activeElement !== header.length) header.length.value = String(state.length);
    header.rate.value = String(state.rate);
  }
}

function drawToolbar(): void {
  const pages = pageCount();
  if (view.page >= pages) view.page = pages - 1;
  pageButtons.forEach((button, page) => {
    button.disabled = page >= pages;
    button.setAttribute("aria-pressed", String(page === view.page && view.part === "main"));
    button.hidden = view.part === "fill";
  });
  if (partButtons) for (const part of ["main", "fill"] as Part[]) partButtons[part].setAttribute("aria-pressed", String(view.part === part));
  if (modeButtons) for (const mode of ["steps", "accent", "velocity"] as Mode[]) modeButtons[mode].setAttribute("aria-pressed", String(view.mode === mode));
  if (copyToFill) copyToFill.hidden = view.part !== "fill";
  if (followButton) {
    followButton.setAttribute("aria-pressed", String(view.follow));
    followButton.hidden = view.part === "fill";
  }
  gridBox?.setAttribute("data-part", view.part);
  gridBox?.setAttribute("data-mode", view.mode);
}

export function redrawGrid(): void {
  drawToolbar();
  for (let laneIndex = 0; laneIndex < LANES; ++laneIndex) drawLane(laneIndex);
  onViewChange();
}

export function laneChanged(laneIndex: number): void {
  const pages = pageCount();
  drawLane(laneIndex);
  if (pageButtons.some((button, page) => button.disabled !== page >= pages) || view.page >= pages) redrawGrid();
}

function setView(change: Partial<typeof view>): void {
  Object.assign(view, change);
  redrawGrid();
}

export function viewText(): string {
  return JSON.stringify(view);
}

export function restoreView(text: string | null): void {
  if (!text) return;
  try {
    const saved = JSON.parse(text) as Partial<typeof view>;
    if (saved.part === "main" || saved.part === "fill") view.part = saved.part;
    if (saved.mode === "steps" || saved.mode === "accent" || saved.mode === "velocity") view.mode = saved.mode;
    if (Number.isInteger(saved.page) && saved.page! >= 0 && saved.page! < 4) view.page = saved.page!;
    if (typeof saved.follow === "boolean") view.follow = saved.follow;
  } catch {
    // A view stored by another version of the page: start with the defaults.
  }
}

function toggleStep(laneIndex: number, step: number, accent: boolean): void {
  editLane(laneIndex, (state) => {
    const part = partOf(state, view.part);
    if (step >= part.count) return false;
    if (accent) {
      const wasAccent = part.steps[step] && part.accents[step];
      part.steps[step] = true;
      part.accents[step] = !wasAccent;
    } else {
      part.steps[step] = !part.steps[step];
    }
  });
}

function changeVelocity(laneIndex: number, step: number, by: number): void {
  editLane(laneIndex, (state) => {
    const part = partOf(state, view.part);
    if (step >= part.count) return false;
    const next = Math.min(127, Math.max(1, part.velocity[step] + by));
    if (next === part.velocity[step] && part.steps[step]) return false;
    part.velocity[step] = next;
    part.steps[step] = true;
  });
}

function moveFocus(laneIndex: number, column: number, focus = true): void {
  const previous = cells[focusCell.lane]?.[focusCell.column];
  if (previous) previous.button.tabIndex = -1;
  focusCell = { lane: laneIndex, column };
  const next = cells[laneIndex][column];
  next.button.tabIndex = 0;
  if (focus) next.button.focus();
}

function onGridKey(event: KeyboardEvent, laneIndex: number, column: number): void {
  const step = stepOf(column);
  let targetLane = laneIndex;
  let targetColumn = column;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  switch (event.key) {
    case "ArrowLeft":
    case "ArrowRight": {
      const forward = event.key === "ArrowRight";
      targetColumn = column + (forward ? 1 : -1);
      if (targetColumn >= COLUMNS) {
        if (view.part === "main" && view.page + 1 < pageCount()) {
          setView({ page: view.page + 1 });
          targetColumn = 0;
        } else targetColumn = COLUMNS - 1;
      } else if (targetColumn < 0) {
        if (view.part === "main" && view.page > 0) {
          setView({ page: view.page - 1 });
          targetColumn = COLUMNS - 1;
        } else targetColumn = 0;
      }
      break;
    }
    case "ArrowUp":
    case "ArrowDown":
      if (event.shiftKey) {
        changeVelocity(laneIndex, step, event.key === "ArrowUp" ? VELOCITY_STEP : -VELOCITY_STEP);
        break;
      }
      targetLane = Math.min(LANES - 1, Math.max(0, laneIndex + (event.key === "ArrowUp" ? -1 : 1)));
      break;
    case "Home":
      targetColumn = 0;
      break;
    case "End":
      targetColumn = COLUMNS - 1;
      break;
    case "PageUp":
    case "PageDown":
      if (view.part === "main") {
        const page = Math.min(pageCount() - 1, Math.max(0, view.page + (event.key === "PageDown" ? 1 : -1)));
        setView({ page });
      }
      break;
    case "Enter":
    case " ":
      toggleStep(laneIndex, step, view.mode === "accent");
      break;
    case "a":
    case "A":
      toggleStep(laneIndex, step, true);
      break;
    case "+":
    case "=":
      changeVelocity(laneIndex, step, VELOCITY_STEP);
      break;
    case "-":
      changeVelocity(laneIndex, step, -VELOCITY_STEP);
      break;
    default:
      return;
  }
  event.preventDefault();
  event.stopPropagation();
  moveFocus(targetLane, targetColumn);
}

// Pointer strokes: in the step and accent modes a press sets or clears a step and dragging paints the same
// over the lane; in the velocity mode the height within the step sets its velocity.
function startStroke(event: PointerEvent, laneIndex: number, column: number): void {
  if (event.button !== 0) return;
  const step = stepOf(column);
  const state = lane(laneIndex);
  const part = partOf(state, view.part);
  if (step >= part.count) return;
  event.preventDefault();
  moveFocus(laneIndex, column);
  const stroke = beginStroke(laneIndex);
  const accentMode = view.mode === "accent" || event.shiftKey;
  const paintOn = accentMode ? !(part.steps[step] && part.accents[step]) : !part.steps[step];
  const row = cells[laneIndex];
  const apply = (target: number, clientY: number) => {
    const at = stepOf(target);
    strokeChange(laneIndex, (changing) => {
      const p = partOf(changing, view.part);
      if (at >= p.count) return;
      if (view.mode === "velocity") {
        const box = row[target].button.getBoundingClientRect();
        const height = Math.min(1, Math.max(0, (box.bottom - clientY) / box.height));
        p.velocity[at] = Math.max(1, Math.min(127, Math.round(height * 127)));
        p.steps[at] = true;
      } else if (accentMode) {
        p.accents[at] = paintOn;
        if (paintOn) p.steps[at] = true;
      } else {
        p.steps[at] = paintOn;
      }
    });
  };
  apply(column, event.clientY);
  const columnAt = (clientX: number) => {
    for (let index = 0; index < COLUMNS; ++index) {
      const box = row[index].button.getBoundingClientRect();
      if (clientX < box.right + 2) return index;
    }
    return COLUMNS - 1;
  };
  let last = column;
  const move = (moveEvent: PointerEvent) => {
    const target = columnAt(moveEvent.clientX);
    if (target === last && view.mode !== "velocity") return;
    last = target;
    apply(target, moveEvent.clientY);
  };
  const end = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
    stroke.finish();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
}

function toolMenu(laneIndex: number, opener: HTMLButtonElement): void {
  document.querySelector(".lane-menu")?.remove();
  const menu = el("div", "popover lane-menu");
  menu.setAttribute("role", "menu");
  menu.setAttribute("aria-label", `${VOICES[laneIndex].name} lane tools`);
  const close = () => {
    menu.remove();
    document.removeEventListener("pointerdown", outside, true);
    opener.setAttribute("aria-expanded", "false");
    opener.focus();
  };
  const outside = (event: Event) => {
    if (!menu.contains(event.target as Node) && event.target !== opener) close();
  };
  const item = (text: string, action: () => void, enabled = true) => {
    const button = el("button", "", text);
    button.setAttribute("role", "menuitem");
    button.disabled = !enabled;
    button.addEventListener("click", () => {
      action();
      close();
    });
    return button;
  };
  const part = view.part;
  menu.append(
    item("Clear", () => editLane(laneIndex, (state) => clearPart(state, part))),
    item("Shift left", () => editLane(laneIndex, (state) => shiftPart(state, part, -1))),
    item("Shift right", () => editLane(laneIndex, (state) => shiftPart(state, part, 1))),
    item("Copy", () => (clip = copyPart(lane(laneIndex), part))),
    item("Paste", () => clip && editLane(laneIndex, (state) => pastePart(state, part, clip!)), clip !== null),
  );
  menu.addEventListener("keydown", (event) => {
    const items = [...menu.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === "Escape") close();
    else if (event.key === "ArrowDown") items[(at + 1) % items.length].focus();
    else if (event.key === "ArrowUp") items[(at - 1 + items.length) % items.length].focus();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  opener.closest(".lane")!.append(menu);
  opener.setAttribute("aria-expanded", "true");
  document.addEventListener("pointerdown", outside, true);
  menu.querySelector("button")?.focus();
}

function muteMask(): number {
  let mask = 0;
  VOICES.forEach((voice, index) => {
    if ((param(`mute_${voice.code}`)?.value ?? 0) >= 0.5) mask |= 1 << index;
  });
  return mask;
}

function laneHeader(laneIndex: number): HTMLElement {
  const voice = VOICES[laneIndex];
  const head = el("div", "lane-head");
  const pad = el("button", "pad");
  pad.dataset.audition = String(laneIndex);
  pad.setAttribute("aria-label", `Play ${voice.name}`);
  pad.append(el("i", "hit-light"));
  pad.addEventListener("pointerdown", (event) => {
    if (event.button === 0) void native.audition(laneIndex);
  });
  pad.addEventListener("click", (event) => {
    if (event.detail === 0) void native.audition(laneIndex);
  });
  const name = el("span", "lane-name", voice.name);
  const mute = el("button", "mute", "M");
  mute.dataset.mute = String(laneIndex);
  mute.setAttribute("aria-label", `Mute ${voice.name}`);
  mute.addEventListener("click", () => void native.seqMutes(muteMask() ^ (1 << laneIndex)));
  watchParam(`mute_${voice.code}`, (current) => mute.setAttribute("aria-pressed", String(current.value >= 0.5)));
  const solo = el("button", "solo", "S");
  solo.dataset.solo = String(laneIndex);
  solo.setAttribute("aria-label", `Solo ${voice.name}`);
  solo.setAttribute("aria-pressed", String(((solos >> laneIndex) & 1) === 1));
  solo.addEventListener("click", () => {
    solos ^= 1 << laneIndex;
    solo.setAttribute("aria-pressed", String(((solos >> laneIndex) & 1) === 1));
    void native.seqSolos(solos);
  });
  const length = el("input", "length");
  length.type = "number";
  length.min = "1";
  length.max = String(MAX_STEPS);
  length.setAttribute("aria-label", `${voice.name} length in steps`);
  length.value = String(lane(laneIndex).length);
  const commitLength = () => {
    const typed = Number(length.value.trim());
    // An empty or unreadable entry changes nothing; the field shows the lane's length again.
    if (length.value.trim() === "" || !Number.isFinite(typed)) {
      length.value = String(lane(laneIndex).length);
      return;
    }
    const wanted = Math.min(MAX_STEPS, Math.max(1, Math.round(typed)));
    length.value = String(wanted);
    editLane(laneIndex, (state) => {
      if (state.length === wanted) return false;
      state.length = wanted;
    });
  };
  length.addEventListener("change", commitLength);
  length.addEventListener("keydown", (event) => {
    if (event.key === "Enter") commitLength();
  });
  const rate = el("select", "rate");
  rate.setAttribute("aria-label", `${voice.name} rate`);
  RATES.forEach((text, index) => {
    const option = el("option", "", text);
    option.value = String(index);
    rate.append(option);
  });
  rate.addEventListener("change", () => editLane(laneIndex, (state) => {
    state.rate = Number(rate.value);
  }));
  const tools = el("button", "tools", "⋯");
  tools.setAttribute("aria-label", `${voice.name} lane tools`);
  tools.setAttribute("aria-haspopup", "menu");
  tools.setAttribute("aria-expanded", "false");
  tools.addEventListener("click", () => toolMenu(laneIndex, tools));
  head.append(pad, name, mute, solo, length, rate, tools);
  headers[laneIndex] = { length, rate, pad, row: head };
  return head;
}

function toolbar(enabled: boolean): HTMLElement {
  const bar = el("div", "seq-bar");
  const head = el("div", "seq-head");
  const power = el("button", "switch seq-on");
  power.id = "seq-enabled";
  power.setAttribute("role", "switch");
  power.setAttribute("aria-label", "Sequencer on");
  power.append(el("i", "switch-dot"), el("span", "switch-text", "Sequencer"));
  const showPower = (on: boolean) => power.setAttribute("aria-checked", String(on));
  showPower(enabled);
  power.addEventListener("click", () => {
    enabled = !enabled;
    showPower(enabled);
    void native.seqEnabled(enabled);
  });
  head.append(power);
  bar.append(head);
  const segment = <T extends string>(label: string, items: [T, string][], pick: (value: T) => void) => {
    const group = el("div", "segment");
    group.setAttribute("role", "group");
    group.setAttribute("aria-label", label);
    const buttons = {} as Record<T, HTMLButtonElement>;
    for (const [value, text] of items) {
      const button = el("button", "", text);
      button.dataset.value = value;
      button.addEventListener("click", () => pick(value));
      buttons[value] = button;
      group.append(button);
    }
    bar.append(group);
    return buttons;
  };
  partButtons = segment<Part>("Pattern part", [["main", "Main"], ["fill", "Fill bar"]], (part) => setView({ part }));
  copyToFill = el("button", "copy-fill", "Copy bar 1 to fill");
  copyToFill.id = "copy-to-fill";
  copyToFill.addEventListener("click", () => {
    const all = Array.from({ length: LANES }, (_, index) => index);
    editLanes(all, (states) => {
      states.forEach((state) => {
        for (let step = 0; step < FILL_STEPS; ++step) {
          const inLane = step < state.length;
          state.fill[step] = inLane && state.steps[step];
          state.fillAccents[step] = inLane && state.accents[step];
          state.fillVelocity[step] = inLane ? state.velocity[step] : DEFAULT_VELOCITY;
        }
      });
    });
  });
  bar.append(copyToFill);
  modeButtons = segment<Mode>("Edit mode", [["steps", "Steps"], ["accent", "Accent"], ["velocity", "Velocity"]],
    (mode) => setView({ mode }));
  const pages = el("div", "segment pages");
  pages.setAttribute("role", "group");
  pages.setAttribute("aria-label", "Step page");
  pageButtons = [0, 1, 2, 3].map((page) => {
    const button = el("button", "", `${page * COLUMNS + 1}–${(page + 1) * COLUMNS}`);
    button.dataset.page = String(page);
    button.setAttribute("aria-label", `Steps ${page * COLUMNS + 1}–${(page + 1) * COLUMNS}`);
    button.addEventListener("click", () => setView({ page }));
    pages.append(button);
    return button;
  });
  followButton = el("button", "follow", "Follow");
  followButton.id = "follow";
  followButton.title = "Turn the page with the play position";
  followButton.addEventListener("click", () => setView({ follow: !view.follow }));
  bar.append(followButton, pages);
  return bar;
}

export function sequencer(initialSolos: number, enabled: boolean, viewChanged: () => void): HTMLElement {
  solos = initialSolos;
  onViewChange = viewChanged;
  cells = [];
  headers = [];
  shownPositions = Array(LANES).fill(-2);
  const section = el("section", "sequencer");
  section.setAttribute("aria-label", "Step sequencer");
  section.append(toolbar(enabled));
  const grid = el("div", "lanes");
  gridBox = grid;
  for (let laneIndex = 0; laneIndex < LANES; ++laneIndex) {
    const row = el("div", "lane");
    row.id = `lane-${laneIndex}`;
    row.dataset.voice = VOICES[laneIndex].code;
    const steps = el("div", "steps");
    steps.setAttribute("role", "group");
    steps.setAttribute("aria-label", `${VOICES[laneIndex].name} steps`);
    cells[laneIndex] = [];
    for (let column = 0; column < COLUMNS; ++column) {
      const button = el("button", "step");
      button.tabIndex = -1;
      button.addEventListener("pointerdown", (event) => startStroke(event, laneIndex, column));
      // Activation without a pointer (screen readers) toggles like Enter.
      button.addEventListener("click", (event) => {
        if (event.detail === 0 && !(event as PointerEvent).pointerType) toggleStep(laneIndex, stepOf(column), view.mode === "accent");
      });
      button.addEventListener("keydown", (event) => onGridKey(event, laneIndex, column));
      button.addEventListener("focus", () => {
        if (focusCell.lane !== laneIndex || focusCell.column !== column) moveFocus(laneIndex, column, false);
      });
      button.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        toggleStep(laneIndex, stepOf(column), true);
      });
      cells[laneIndex][column] = { button, shown: "" };
      steps.append(button);
    }
    row.append(laneHeader(laneIndex), steps);
    grid.append(row);
  }
  section.append(grid);
  cells[focusCell.lane][focusCell.column].button.tabIndex = 0;
  redrawGrid();
  return section;
}

// Live display: the lane positions (the fill bar's position in the fill view) and the hit lights.
export function showPositions(positions: number[], fillPosition: number, playing: boolean): void {
  // Following turns to the page where the longest lane plays, so long lanes can be watched as they run.
  if (view.follow && playing && view.part === "main" && pageCount() > 1) {
    let longest = 0;
    for (let index = 1; index < LANES; ++index) if (lane(index).length > lane(longest).length) longest = index;
    const page = Math.floor(positions[longest] / COLUMNS);
    if (positions[longest] >= 0 && page !== view.page && page < pageCount()) setView({ page });
  }
  for (let laneIndex = 0; laneIndex < LANES; ++laneIndex) {
    const position = view.part === "fill" ? fillPosition : positions[laneIndex];
    let column = playing && position >= 0 ? position - (view.part === "fill" ? 0 : view.page * COLUMNS) : -1;
    if (column >= COLUMNS) column = -1;
    if (shownPositions[laneIndex] === column) continue;
    const previous = shownPositions[laneIndex];
    if (previous >= 0) cells[laneIndex][previous]?.button.classList.remove("current");
    if (previous === -2) cells[laneIndex].forEach((cell) => cell.button.classList.remove("current"));
    if (column >= 0) cells[laneIndex][column].button.classList.add("current");
    shownPositions[laneIndex] = column;
  }
}

export function showHits(lit: number): void {
  headers.forEach((header, laneIndex) => header.pad.classList.toggle("hit", ((lit >> laneIndex) & 1) === 1));
}
