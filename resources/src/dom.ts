// Small element builders shared by the panel's views.

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  text = "",
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text) element.textContent = text;
  return element;
}

// A number field or slider with its limits, set from `value`.
export function numberInput(
  type: "number" | "range",
  limits: { min: string; max: string; step?: string },
  value: string,
  className = "",
): HTMLInputElement {
  const input = el("input", className);
  input.type = type;
  input.min = limits.min;
  input.max = limits.max;
  if (limits.step) input.step = limits.step;
  input.value = value;
  return input;
}
