// The real packed panel in every skin at the smallest, the reference and the largest size: one screen with
// no scroll bar, every control and read-out inside its box, every state of a step and the play position
// told apart from their surroundings by at least 3:1, and no critical or serious accessibility violation
// (axe-core).
//
// Usage: node panel-layout.mjs <panel test host> <resources folder holding node_modules>
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fail, runPanelTest } from "./harness.mjs";

const SKINS = ["drumatic", "exposure", "tyrell", "pucks", "taxi"];
const SIZES = [[576, 360], [1152, 720], [2304, 1440]];
const MIN_CONTRAST = 3;

// Boxes are read in the page: each control against the nearest box it belongs to and against the window.
function layoutProblems() {
  const problems = [];
  const root = document.documentElement;
  if (root.scrollWidth > window.innerWidth || root.scrollHeight > window.innerHeight)
    problems.push(`the page is ${root.scrollWidth} x ${root.scrollHeight} in a ${window.innerWidth} x ${window.innerHeight} window`);
  const controls = document.querySelectorAll(
    "button, input, select, [role='slider'], .ctl-value, .ctl-label, .lane-name, .strip-name, .file-status, canvas");
  const slack = 0.5;
  const inside = (inner, outer) => inner.left >= outer.left - slack && inner.right <= outer.right + slack
    && inner.top >= outer.top - slack && inner.bottom <= outer.bottom + slack;
  const name = (element) => element.getAttribute("aria-label") || element.id || element.className || element.tagName;
  for (const element of controls) {
    if (element.closest(".popover") || element.classList.contains("sr-only")) continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const container = element.parentElement.closest(".ctl, .lane-head, .steps, .strip, .master, .top-bar, .files, .seq-bar, #app");
    if (container && !inside(box, container.getBoundingClientRect()))
      problems.push(`${name(element)} sticks out of its ${container.className || container.id}`);
    if (!inside(box, { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight }))
      problems.push(`${name(element)} is outside the window`);
    // Text cut off inside its own box counts as outside it.
    const holdsText = !(element instanceof HTMLSelectElement || element instanceof HTMLCanvasElement
      || element.getAttribute("role") === "slider");
    if (holdsText && element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0)
      problems.push(`${name(element)} holds text wider than its box`);
  }
  return problems;
}

// Colours of the step states and what surrounds them, for the contrast check.
function stepColours() {
  const colourOf = (selector, property) => {
    const element = document.querySelector(selector);
    return element ? getComputedStyle(element)[property] : null;
  };
  const probe = document.createElement("div");
  probe.className = "lanes";
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.innerHTML = '<div class="lane" data-voice="bd"><div class="steps">'
    + '<button class="step"></button><button class="step beat"></button><button class="step on"></button>'
    + '<button class="step on accent"></button><button class="step current"></button></div></div>';
  document.querySelector("main").append(probe);
  const [off, beat, on, accent, current] = probe.querySelectorAll(".step");
  const style = (element) => getComputedStyle(element);
  const result = {
    background: getComputedStyle(document.getElementById("app")).backgroundColor,
    offEdge: style(off).borderTopColor,
    beatEdge: style(beat).borderTopColor,
    off: style(off).backgroundColor,
    on: style(on).backgroundColor,
    accent: style(accent).backgroundColor,
    notch: getComputedStyle(accent, "::after").borderRightColor,
    playhead: style(current).outlineColor.match(/rgba?\([^)]*\)/)?.[0] ?? null,
  };
  probe.remove();
  void colourOf;
  return result;
}

function luminance(colour) {
  const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map(Number).map((channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

await runPanelTest(async ({ page, open, resourcesDir }) => {
  const axePath = createRequire(join(resolve(resourcesDir), "package.json")).resolve("axe-core/axe.min.js");
  const problems = [];
  for (const skin of SKINS) {
    await open({ iface: skin, taxi: true });
    const shownSkin = await page.evaluate(() => document.body.dataset.skin);
    if (shownSkin !== skin) fail(`the page shows the skin ${shownSkin} when ${skin} is chosen`);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      // The panel scales itself on the window's resize event, which may come a moment later.
      await page.waitForFunction(([w, h]) => {
        const box = document.getElementById("app").getBoundingClientRect();
        return window.innerWidth === w && Math.abs(box.width - w) < 1 && Math.abs(box.height - h) < 1;
      }, [width, height]);
      for (const problem of await page.evaluate(layoutProblems)) problems.push(`${skin} at ${width} x ${height}: ${problem}`);
    }
    await page.setViewportSize({ width: 1152, height: 720 });

    const colours = await page.evaluate(stepColours);
    const pairs = [
      ["a step's edge", colours.offEdge, "the background", colours.background],
      ["a beat step's edge", colours.beatEdge, "the background", colours.background],
      ["a step that is on", colours.on, "a step that is off", colours.off],
      // An accent is told by its corner notch as well as by its colour.
      ["an accent's notch", colours.notch, "the accented step", colours.accent],
      ["an accented step", colours.accent, "a step that is off", colours.off],
      ["the play position", colours.playhead, "a step that is off", colours.off],
    ];
    for (const [what, colour, against, other] of pairs) {
      if (!colour || !other) {
        problems.push(`${skin}: no colour for ${what}`);
        continue;
      }
      const ratio = contrast(colour, other);
      if (ratio < MIN_CONTRAST) problems.push(`${skin}: ${what} against ${against} is ${ratio.toFixed(2)}:1`);
    }

    await page.addScriptTag({ path: axePath });
    const violations = await page.evaluate(async () => {
      const results = await window.axe.run(document, { resultTypes: ["violations"] });
      return results.violations.filter((v) => v.impact === "critical" || v.impact === "serious")
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}${v.nodes.length > 3 ? ` and ${v.nodes.length - 3} more` : ""}`);
    });
    for (const violation of violations) problems.push(`${skin}: ${violation}`);
    console.log(`${skin}: checked`);
  }
  if (problems.length > 0) fail(`${problems.length} problems:\n${problems.join("\n")}`);
});
