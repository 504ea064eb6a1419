// The real packed panel page in headless Chromium against a windowless host running the editor's contract
// over a real processor: steps, accents and velocities edited in the page land in the processor's
// pattern, a turned knob moves the processor's parameter, the transport runs and stops from the mouse
// and from the keyboard alone, a programmed fill sounds in place of the bar, edits undo and redo, and the
// tempo field shows what the sequencer holds.
//
// Usage: node panel-e2e.mjs <panel test host> <resources folder holding node_modules>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fail, runPanelTest, stepIsSet, waitFor } from "./harness.mjs";

const bitOf = (hex, step) => ((BigInt(`0x${hex}`) >> BigInt(step)) & 1n) === 1n;
const velocityOf = (state, lane, step) => parseInt(state.vel[lane].substr(step * 2, 2), 16);
const stepCell = (page, lane, step) => page.locator(`#lane-${lane} .step[data-step="${step}"]`);

async function clickStepAndSeeItInThePattern(page, host) {
  const lane = 1;
  const before = await host.state();
  if (stepIsSet(before, lane, 5)) fail("the fresh pattern already has snare step 5");

  await stepCell(page, lane, 5).click();
  const after = await waitFor("snare step 5 in the processor's pattern", async () => {
    const state = await host.state();
    return stepIsSet(state, lane, 5) ? state : null;
  });
  // Only that step changed: not another lane, not another step.
  after.steps.forEach((bits, other) => {
    const expected = BigInt(`0x${before.steps[other]}`) | (other === lane ? 1n << 5n : 0n);
    if (BigInt(`0x${bits}`) !== expected) fail(`lane ${other} holds ${bits} after clicking snare step 5`);
  });
  if (!(await stepCell(page, lane, 5).evaluate((cell) => cell.classList.contains("on"))))
    fail("the clicked step is not shown as on");

  // Steps past 32 travel in the lane's high word: lengthen the low tom lane, turn to its third page of
  // sixteen steps and set its step 37.
  const tomLane = 2;
  const length = page.locator(`#lane-${tomLane} input.length`);
  await length.fill("40");
  await length.press("Enter");
  await waitFor("the low tom lane's new length", async () => (await host.state()).length[tomLane] === 40);
  await page.locator('.pages button[data-page="2"]').click();
  await stepCell(page, tomLane, 37).click();
  await waitFor("low tom step 37 in the processor's pattern", async () => {
    const state = await host.state();
    return BigInt(`0x${state.steps[tomLane]}`) === (BigInt(`0x${before.steps[tomLane]}`) | (1n << 37n));
  });
  // Every lane shows the same page, so steps stay aligned across lanes.
  const shown = await page.locator(".lane .step:first-child").evaluateAll((cells) => cells.map((c) => c.dataset.step));
  if (shown.some((step) => step !== "32")) fail(`the lanes' first shown steps are ${shown.join(" ")} on page 3`);
  await page.locator('.pages button[data-page="0"]').click();

  // A second click clears the step again.
  await stepCell(page, lane, 5).click();
  await waitFor("snare step 5 cleared in the processor's pattern",
    async () => !stepIsSet(await host.state(), lane, 5));
}

async function dragKnob(page, id, upward) {
  const knob = page.locator(`.knob-ctl[data-param="${id}"] .knob`);
  const box = await knob.boundingBox();
  if (!box) fail(`the ${id} knob is not laid out`);
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + (upward ? -90 : 90), { steps: 8 });
  await page.mouse.up();
}

async function turnKnobAndSeeTheParameterMove(page, host) {
  const id = "bd_decay";
  const before = (await host.state()).params[id];
  if (before === undefined) fail(`the processor has no parameter ${id}`);
  // A drag up raises the value, a drag down lowers it; half the knob's travel is about half the range.
  await dragKnob(page, id, before < 0.5);
  const knob = page.locator(`.knob-ctl[data-param="${id}"] .knob`);
  const shown = Number(await knob.getAttribute("aria-valuenow"));
  if (Math.abs(shown / 127 - before) < 0.3) fail(`dragging the ${id} knob moved it only to ${shown} from ${before * 127}`);
  await waitFor(`${id} at ${shown} in the processor`,
    async () => Math.abs((await host.state()).params[id] - shown / 127) < 1e-4);
  const readout = await page.locator(`.knob-ctl[data-param="${id}"] .ctl-value`).textContent();
  if (readout !== String(shown)) fail(`the ${id} read-out shows ${readout} for ${shown}`);
}

async function startTransportAndSeeTicksAdvance(page, host) {
  // Listen where the page listens: the JUCE backend's "tick" event.
  await page.evaluate(() => {
    window.__seenTicks = [];
    window.__JUCE__.backend.addEventListener("tick", (tick) =>
      window.__seenTicks.push({ playing: tick.playing, pos: tick.pos[0] }));
  });
  await page.locator("#play").click();
  await waitFor("the processor's transport to run", async () => (await host.state()).playing);
  const playButtonSays = async (text) => (await page.locator("#play").textContent()) === text;
  await waitFor("the play button to offer Stop", () => playButtonSays("Stop"));

  // A restarted clock shows -1 until its first step; after that the bass drum lane's step is on the lane.
  const laneLength = (await host.state()).length[0];
  const positions = await waitFor("tick positions advancing through four steps", async () => {
    const seen = await page.evaluate(
      () => window.__seenTicks.filter((tick) => tick.playing).map((tick) => tick.pos));
    return new Set(seen.filter((position) => position >= 0)).size >= 4 ? seen : null;
  });
  for (const position of positions)
    if (!Number.isInteger(position) || position < -1 || position >= laneLength)
      fail(`tick position ${position} is off the ${laneLength}-step lane`);

  // The grid shows the moving position too.
  const shownSteps = new Set();
  await waitFor("the bass drum grid's current step to move", async () => {
    const current = await page.locator("#lane-0 .step.current").getAttribute("data-step", { timeout: 1000 })
      .catch(() => null);
    if (current !== null) shownSteps.add(current);
    return shownSteps.size >= 3;
  });

  await page.locator("#play").click();
  await waitFor("the processor's transport to stop", async () => !(await host.state()).playing);
  await waitFor("the play button to offer Play", () => playButtonSays("Play"));
}

// The host's dialogs cancel at once; saving a kit under a typed name needs none.
async function saveKitAsAndSeeItListed(page, home) {
  await page.locator("#kit-menu").click();
  await page.locator("#kit-name").fill("Browser Kit");
  await page.locator("#kit-save-as").click();
  await waitFor("the kit service's answer in the status line",
    async () => (await page.locator("#file-status").textContent()) === "Saved Browser Kit");
  const selected = await page.locator("#kit-list option:checked").textContent();
  if (selected !== "Browser Kit") fail(`the kit list shows ${selected} after saving Browser Kit`);
  const file = join(home, ".local/share/Tarnwick/Vexil/Kits/Browser Kit.kit");
  const kit = JSON.parse(readFileSync(file, "utf8"));
  if (kit.format !== "tarnwick-kit" || kit.name !== "Browser Kit") fail(`${file} holds ${JSON.stringify(kit)}`);
  if (await page.locator("#kit-edited").isVisible()) fail("a kit just saved is marked as edited");
  // Changing a sound marks the kit as edited.
  await dragKnob(page, "sd_tune", true);
  await waitFor("the edited mark after a sound change", () => page.locator("#kit-edited").isVisible());
}

// Deleting a kit asks first; keeping it deletes nothing.
async function deleteKitAsksFirst(page, home) {
  const file = join(home, ".local/share/Tarnwick/Vexil/Kits/Browser Kit.kit");
  await page.locator("#kit-list").selectOption({ label: "Browser Kit" });
  await waitFor("Browser Kit loaded", async () => (await page.locator("#file-status").textContent()) === "Loaded Browser Kit");
  if (!(await page.locator("#kit-menu").getAttribute("aria-expanded") === "true")) await page.locator("#kit-menu").click();
  await page.locator("#kit-delete").click();
  await page.locator("#kit-delete-cancel").click();
  readFileSync(file);
  await page.locator("#kit-delete").click();
  await page.locator("#kit-delete-confirm").click();
  await waitFor("the kit deleted after confirming", async () => {
    try {
      readFileSync(file);
      return false;
    } catch {
      return true;
    }
  });
}

// Keyboard only: Tab into the grid (one tab stop), program a bar, set an accent and a velocity, play and
// stop with Space.
async function keyboardWalk(page, host) {
  await page.evaluate(() => document.activeElement?.blur());
  let presses = 0;
  while (!(await page.evaluate(() => document.activeElement?.classList.contains("step")))) {
    if (++presses > 120) fail("Tab never reached the step grid");
    await page.keyboard.press("Tab");
  }
  // Reaching the grid takes one stop: the next Tab leaves it.
  await page.keyboard.press("Tab");
  if (await page.evaluate(() => document.activeElement?.classList.contains("step"))) fail("the step grid takes more than one tab stop");
  await page.keyboard.press("Shift+Tab");

  // Go to the hand clap lane's first step and program steps 1, 5, 9 and 13.
  for (let lane = 0; lane < 8; ++lane) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Home");
  for (let step = 0; step < 16; ++step) {
    if (step % 4 === 0) await page.keyboard.press(step % 8 === 0 ? "Enter" : "Space");
    if (step < 15) await page.keyboard.press("ArrowRight");
  }
  await page.keyboard.press("Home");
  await page.keyboard.press("a");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Shift+ArrowDown");
  const label = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
  if (label !== "Hand Clap step 5, on, velocity 94") fail(`the focused step reads "${label}"`);
  const lane = 7;
  const state = await waitFor("the clap bar in the processor", async () => {
    const now = await host.state();
    return BigInt(`0x${now.steps[lane]}`) === 0x1111n && velocityOf(now, lane, 4) === 94 ? now : null;
  });
  if (!bitOf(state.accents[lane], 0) || bitOf(state.accents[lane], 4)) fail(`the clap accents are ${state.accents[lane]}`);

  // Space outside the grid plays and stops; focus stays where it was.
  await page.keyboard.press("Tab");
  await page.keyboard.press("Space");
  await waitFor("the transport to run from the keyboard", async () => (await host.state()).playing);
  await waitFor("the play button to offer Stop", async () => (await page.locator("#play").textContent()) === "Stop");
  await page.keyboard.press("Space");
  await waitFor("the transport to stop from the keyboard", async () => !(await host.state()).playing);
  if (await page.evaluate(() => document.activeElement === document.body)) fail("focus fell back to the page");
}

// A fill bar on the snare only, the main bar on the bass drum only: while the fill sounds, the hits are
// the snare's and not the bass drum's.
async function fillFollowsTheFillLane(page, host) {
  await page.locator('.segment button[data-value="main"]').click();
  for (const step of [0, 4, 8, 12]) await stepCell(page, 0, step).click();
  await page.locator('.segment button[data-value="fill"]').click();
  for (const step of [0, 2, 4, 6, 8, 10, 12, 14]) await stepCell(page, 1, step).click();
  await waitFor("the snare fill in the processor", async () => (await host.state()).fill[1] === 0x5555);
  await page.evaluate(() => {
    window.__fillTicks = [];
    window.__JUCE__.backend.addEventListener("tick", (tick) => window.__fillTicks.push({ fill: tick.fill, fpos: tick.fpos, hits: tick.hits }));
  });
  await page.locator("#play").click();
  await page.waitForTimeout(400);
  await page.locator("#fill").click();
  await waitFor("the fill light to come on", async () => (await page.locator("#fill").getAttribute("data-state")) === "2", 8000);
  await waitFor("the fill to end", async () => (await page.locator("#fill").getAttribute("data-state")) === "0", 8000);
  await page.locator("#play").click();
  const ticks = await page.evaluate(() => window.__fillTicks);
  const during = ticks.filter((tick) => tick.fill === 2 && tick.fpos >= 0);
  const hits = during.reduce((all, tick) => all | tick.hits, 0);
  if ((hits & 2) === 0) fail("no snare hit while the fill sounded");
  // The first fill tick may still carry the last main hit from before the fill began.
  const afterFirst = during.slice(1).reduce((all, tick) => all | tick.hits, 0);
  if ((afterFirst & 1) !== 0) fail("the bass drum played during its empty fill bar");
  await page.locator('.segment button[data-value="main"]').click();
}

async function undoAndRedo(page, host) {
  await page.locator("body").click({ position: { x: 5, y: 700 } }).catch(() => {});
  // A step.
  await stepCell(page, 3, 2).click();
  await waitFor("hi tom step 3 on", async () => stepIsSet(await host.state(), 3, 2));
  await page.keyboard.press("Control+z");
  await waitFor("hi tom step 3 undone", async () => !stepIsSet(await host.state(), 3, 2));
  await page.keyboard.press("Control+Shift+z");
  await waitFor("hi tom step 3 redone", async () => stepIsSet(await host.state(), 3, 2));
  // A knob turned in one drag is one step back.
  const id = "lt_tune";
  const before = (await host.state()).params[id];
  await dragKnob(page, id, true);
  const after = Number(await page.locator(`.knob-ctl[data-param="${id}"] .knob`).getAttribute("aria-valuenow")) / 127;
  if (Math.abs(after - before) < 0.1) fail(`dragging the ${id} knob moved it only from ${before} to ${after}`);
  await waitFor(`${id} moved`, async () => Math.abs((await host.state()).params[id] - after) < 1e-6);
  await page.keyboard.press("Control+z");
  await waitFor(`${id} back`, async () => Math.abs((await host.state()).params[id] - before) < 1e-6);
  await page.keyboard.press("Control+Shift+z");
  await waitFor(`${id} again`, async () => Math.abs((await host.state()).params[id] - after) < 1e-6);
  // A lane length.
  const length = page.locator("#lane-5 input.length");
  await length.fill("12");
  await length.press("Enter");
  await waitFor("open hat length 12", async () => (await host.state()).length[5] === 12);
  await page.locator("#lane-5 .step").first().focus();
  await page.keyboard.press("Control+z");
  await waitFor("open hat length back to 16", async () => (await host.state()).length[5] === 16);
  if ((await length.inputValue()) !== "16") fail("the length field does not show the undone length");
  await page.keyboard.press("Control+y");
  await waitFor("open hat length 12 again", async () => (await host.state()).length[5] === 12);
}

// The tempo field shows what the sequencer holds: clamped, and unchanged by empty or unreadable text.
async function tempoFieldClamps(page, host) {
  const tempo = page.locator("#tempo");
  const cases = [["400", 300], ["", 300], ["fast", 300], ["12", 30], ["128.25", 128.3], ["  90 ", 90]];
  for (const [typed, expected] of cases) {
    await tempo.fill(typed);
    await tempo.press("Enter");
    await waitFor(`tempo ${expected} after typing "${typed}"`, async () => Math.abs((await host.state()).bpm - expected) < 1e-9);
    const shown = await tempo.inputValue();
    if (Number(shown) !== expected) fail(`the tempo field shows ${shown} after typing "${typed}", the sequencer holds ${expected}`);
  }
}

// Each voice strip shows the picture of its hit, and a sound change redraws it.
async function wavesShowTheSound(page) {
  const inked = (voice) => page.evaluate((code) => {
    const canvas = document.getElementById(`wave-${code}`);
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const rows = new Set();
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 200) rows.add(Math.floor(i / 4 / canvas.width));
    // The centre line alone inks one row; a hit inks many.
    return rows.size;
  }, voice);
  for (const voice of ["bd", "sd", "lt", "ht", "ch", "oh", "cy", "cp"])
    await waitFor(`the ${voice} waveform`, async () => (await inked(voice)) > 10);
  const before = await page.evaluate(() => document.getElementById("wave-bd").toDataURL());
  await dragKnob(page, "bd_decay", false);
  await waitFor("the bass drum picture redrawn after a decay change",
    async () => (await page.evaluate(() => document.getElementById("wave-bd").toDataURL())) !== before);
}

// Each animation frame costs WebKitGTK a whole repaint, asked for changes or not: a page at rest, still
// receiving its ticks, asks for none.
async function restingPageDrawsNoFrames(page) {
  await page.evaluate(() => {
    window.__framesAsked = 0;
    const ask = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.__framesAsked++;
      return ask(callback);
    };
    window.__restTicks = 0;
    window.__JUCE__.backend.addEventListener("tick", () => window.__restTicks++);
  });
  // Time for the meter to fall back after the last hits.
  await page.waitForTimeout(2500);
  const before = await page.evaluate(() => [window.__framesAsked, window.__restTicks]);
  await page.waitForTimeout(1500);
  const after = await page.evaluate(() => [window.__framesAsked, window.__restTicks]);
  if (after[1] - before[1] < 3) fail(`only ${after[1] - before[1]} ticks reached the resting page in 1.5 s`);
  if (after[0] !== before[0]) fail(`the resting page asked for ${after[0] - before[0]} animation frames`);
}

const steps = [
  ["every voice strip showed its waveform, redrawn after a sound change", ({ page }) => wavesShowTheSound(page)],
  ["step click reached the processor's pattern", ({ page, host }) => clickStepAndSeeItInThePattern(page, host)],
  ["knob drag moved the processor's parameter", ({ page, host }) => turnKnobAndSeeTheParameterMove(page, host)],
  ["transport ran and tick positions advanced in the page", ({ page, host }) => startTransportAndSeeTicksAdvance(page, host)],
  ["a kit saved from the page was written, listed and then marked as edited", ({ page, home }) => saveKitAsAndSeeItListed(page, home)],
  ["deleting a kit asked first", ({ page, home }) => deleteKitAsksFirst(page, home)],
  ["keyboard alone programmed a bar with an accent and a velocity, played and stopped", ({ page, host }) => keyboardWalk(page, host)],
  ["a programmed fill sounded in place of the bar", ({ page, host }) => fillFollowsTheFillLane(page, host)],
  ["a step, a knob and a lane length undid and redid", ({ page, host }) => undoAndRedo(page, host)],
  ["the tempo field showed the clamped tempo", ({ page, host }) => tempoFieldClamps(page, host)],
  ["a resting page asked for no animation frames", ({ page }) => restingPageDrawsNoFrames(page)],
];

await runPanelTest(async (context) => {
  await context.open();
  if (!context.host.stderr.includes("panel ready"))
    await waitFor("the page's first native call to reach the host", () => context.host.stderr.includes("panel ready"));
  for (const [done, step] of steps) {
    await step(context);
    console.log(done);
  }
}, { delayEvents: true });
