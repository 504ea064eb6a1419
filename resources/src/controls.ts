// The panel's controls: knobs (vertical drag, Shift for fine, double-click for the default, wheel, arrow
// keys, the value shown while it moves) and compact switches and menus for choices.
import { el } from "./dom";
import { ParamEdit, indexOf, param, setParamOnce, stepCount, valueText, watchParam } from "./params";

// What a knob turns: a value 0..1 in `steps` equal steps, changed inside begin/end.
export interface KnobBinding {
  name: string;
  steps: number;
  def: number;
  get(): number;
  text(value: number): string;
  begin(): void;
  change(value: number): void;
  end(): void;
}

// Pixels of vertical travel for the whole range; Shift makes it five times finer.
const DRAG_PIXELS = 180;
const FINE = 5;
const WHEEL_IDLE_MS = 300;

export interface Knob {
  root: HTMLElement;
  show(value: number): void;
}

let nextId = 0;

export function knob(label: string, binding: KnobBinding, className = ""): Knob {
  const root = el("div", `ctl knob-ctl ${className}`.trim());
  const caption = el("span", "ctl-label", label);
  caption.id = `knob-label-${nextId++}`;
  caption.setAttribute("aria-hidden", "true");
  const dial = el("div", "knob");
  dial.tabIndex = 0;
  dial.setAttribute("role", "slider");
  dial.setAttribute("aria-label", binding.name);
  dial.setAttribute("aria-valuemin", "0");
  dial.setAttribute("aria-valuemax", String(binding.steps));
  dial.setAttribute("aria-orientation", "vertical");
  const face = el("div", "knob-face");
  face.append(el("i", "knob-ptr"));
  dial.append(face);
  const readout = el("span", "ctl-value");
  readout.setAttribute("aria-hidden", "true");
  root.append(caption, dial, readout);

  let shown = Number.NaN;
  const show = (value: number) => {
    if (value === shown) return;
    shown = value;
    const index = Math.round(value * binding.steps);
    const text = binding.text(value);
    dial.style.setProperty("--v", value.toFixed(4));
    dial.setAttribute("aria-valuenow", String(index));
    dial.setAttribute("aria-valuetext", text);
    readout.textContent = text;
  };
  const quantise = (value: number) => Math.round(Math.min(1, Math.max(0, value)) * binding.steps) / binding.steps;
  const nudge = (delta: number) => {
    binding.begin();
    binding.change(quantise(binding.get() + delta / binding.steps));
    binding.end();
  };

  let drag: { pointer: number; y: number; from: number; fine: boolean } | null = null;
  dial.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    dial.focus();
    dial.setPointerCapture(event.pointerId);
    drag = { pointer: event.pointerId, y: event.clientY, from: binding.get(), fine: event.shiftKey };
    root.classList.add("moving");
    binding.begin();
  });
  dial.addEventListener("pointermove", (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    // Pressing or releasing Shift mid-drag continues from where the knob is instead of jumping.
    if (event.shiftKey !== drag.fine) drag = { ...drag, y: event.clientY, from: binding.get(), fine: event.shiftKey };
    const travel = (drag.y - event.clientY) / (DRAG_PIXELS * (drag.fine ? FINE : 1));
    const value = quantise(drag.from + travel);
    if (value !== binding.get()) binding.change(value);
  });
  const release = (event: PointerEvent) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    drag = null;
    root.classList.remove("moving");
    binding.end();
  };
  dial.addEventListener("pointerup", release);
  dial.addEventListener("pointercancel", release);
  dial.addEventListener("dblclick", () => {
    binding.begin();
    binding.change(binding.def);
    binding.end();
  });

  let wheelTimer = 0;
  dial.addEventListener("wheel", (event) => {
    event.preventDefault();
    if (event.deltaY === 0) return;
    if (!wheelTimer) {
      binding.begin();
      root.classList.add("moving");
    } else window.clearTimeout(wheelTimer);
    const coarse = binding.steps > 32 && !event.shiftKey ? 2 : 1;
    binding.change(quantise(binding.get() + (event.deltaY < 0 ? coarse : -coarse) / binding.steps));
    wheelTimer = window.setTimeout(() => {
      wheelTimer = 0;
      root.classList.remove("moving");
      binding.end();
    }, WHEEL_IDLE_MS);
  }, { passive: false });

  dial.addEventListener("keydown", (event) => {
    const big = Math.max(1, Math.round(binding.steps / 10));
    const moves: Record<string, number> = {
      ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: big, PageDown: -big,
      Home: -binding.steps, End: binding.steps,
    };
    const delta = moves[event.key];
    if (delta === undefined) return;
    event.preventDefault();
    nudge(delta);
  });

  show(binding.get());
  return { root, show };
}

// A knob over a processor parameter.
export function paramKnob(id: string, label: string, className = ""): HTMLElement {
  const p = param(id);
  if (!p) return el("div", "ctl missing");
  let edit: ParamEdit | null = null;
  const control = knob(label, {
    name: p.name,
    steps: stepCount(p),
    def: p.def,
    get: () => param(id)?.value ?? 0,
    text: (value) => valueText(p, value),
    begin: () => (edit = new ParamEdit(id)),
    change: (value) => edit?.set(value),
    end: () => {
      edit?.end();
      edit = null;
    },
  }, className);
  control.root.dataset.param = id;
  watchParam(id, (current) => control.show(current.value));
  return control.root;
}

// A choice parameter: a switch for two choices, a compact menu for more.
export function paramChoice(id: string, label: string, className = ""): HTMLElement {
  const p = param(id);
  if (!p || !p.options) return el("div", "ctl missing");
  const root = el("div", `ctl choice-ctl ${className}`.trim());
  root.dataset.param = id;
  const caption = el("span", "ctl-label", label);
  caption.setAttribute("aria-hidden", "true");
  const options = p.options;
  if (options.length === 2) {
    const toggle = el("button", "switch");
    toggle.setAttribute("role", "switch");
    toggle.setAttribute("aria-label", p.name);
    const text = el("span", "switch-text");
    toggle.append(el("i", "switch-dot"), text);
    toggle.addEventListener("click", () => setParamOnce(id, indexOf(param(id)!) === 1 ? 0 : 1));
    root.append(caption, toggle);
    watchParam(id, (current) => {
      const on = indexOf(current) === 1;
      toggle.setAttribute("aria-checked", String(on));
      text.textContent = options[on ? 1 : 0];
    });
    return root;
  }
  const select = el("select", "menu");
  select.setAttribute("aria-label", p.name);
  options.forEach((option, index) => {
    const choice = el("option", "", option);
    choice.value = String(index);
    select.append(choice);
  });
  select.addEventListener("change", () => setParamOnce(id, Number(select.value) / stepCount(p)));
  root.append(caption, select);
  watchParam(id, (current) => (select.value = String(indexOf(current))));
  return root;
}
