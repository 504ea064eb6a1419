// The real packed panel page in headless Chromium against a windowless host running the editor's contract
// over a real processor: a step clicked in the page lands in the processor's pattern, a turned control
// moves the processor's parameter, and a started transport makes the page's "tick" positions advance.
//
// Usage: node panel-e2e.mjs <panel test host> <resources folder holding node_modules>
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const [hostProgram, resourcesDir] = process.argv.slice(2);
if (!hostProgram || !resourcesDir) {
  console.error("usage: node panel-e2e.mjs <panel test host> <resources folder>");
  process.exit(2);
}
const { chromium } = createRequire(join(resolve(resourcesDir), "package.json"))("playwright-core");

const CONDITION_TIMEOUT_MS = 10000;
const STARTUP_TIMEOUT_MS = 30000;

function fail(message) {
  throw new Error(message);
}

// Polls until `check` returns a truthy value, which is returned; fails with `what` after the timeout.
async function waitFor(what, check, timeoutMs = CONDITION_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The host answers one JSON line per request, in order.
class Host {
  constructor(program, home) {
    this.child = spawn(resolve(program), [], {
      stdio: ["pipe", "pipe", "pipe"],
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"),
             XDG_DATA_HOME: join(home, ".local/share"), DISPLAY: "" },
    });
    this.stderr = "";
    this.child.stderr.on("data", (bytes) => (this.stderr += bytes));
    // A host that died is reported by its exit status, not by a broken pipe.
    this.child.stdin.on("error", () => {});
    this.ended = null;
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => {
      this.ended = { code, signal };
      resolve(this.ended);
    }));
    this.spawnError = null;
    this.child.on("error", (error) => (this.spawnError = error));
    this.lines = [];
    this.waiters = [];
    const reader = createInterface({ input: this.child.stdout });
    reader.on("line", (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter.resolve(line);
      else this.lines.push(line);
    });
    // Once the host has ended and its output is read, nobody waits for an answer that cannot come.
    this.closed = false;
    this.child.on("close", () => {
      this.closed = true;
      const ended = new Error(`the host ended; ${this.describe()}`);
      for (const waiter of this.waiters.splice(0)) waiter.reject(ended);
    });
  }

  describe() {
    const how = this.spawnError ? `it could not start: ${this.spawnError.message}`
      : this.ended ? `exit status ${this.ended.code ?? this.ended.signal}` : "still running";
    return `${how}; its errors:\n${this.stderr}`;
  }

  nextLine(timeoutMs) {
    if (this.lines.length > 0) return Promise.resolve(this.lines.shift());
    if (this.closed || this.spawnError)
      return Promise.reject(new Error(`the host ended; ${this.describe()}`));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`the host did not answer; ${this.describe()}`)), timeoutMs);
      this.waiters.push({
        resolve: (line) => {
          clearTimeout(timer);
          resolve(line);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      });
    });
  }

  async pageUrl() {
    const line = await this.nextLine(STARTUP_TIMEOUT_MS);
    if (!line.startsWith("url http://127.0.0.1:")) fail(`the host printed no page address but: ${line}`);
    return line.slice(4);
  }

  async state() {
    this.child.stdin.write("state\n");
    return JSON.parse(await this.nextLine(5000));
  }

  // Asks the host to quit and kills it when it does not. True when it quit on request with status 0.
  async stop() {
    if (this.spawnError) return false;
    if (!this.ended) this.child.stdin.end("quit\n");
    const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 10000));
    const ended = await Promise.race([this.exited, timeout]);
    if (ended === null) {
      this.child.kill("SIGKILL");
      await this.exited;
      return false;
    }
    return ended.code === 0;
  }
}

function stepIsSet(state, lane, step) {
  return ((BigInt(`0x${state.steps[lane]}`) >> BigInt(step)) & 1n) === 1n;
}

// Processes whose command line names the browser profile folder: the browser and its helpers.
function browserProcesses(profileDir) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").includes(profileDir)) found.push(Number(entry));
    } catch {
      // The process ended while being looked at.
    }
  }
  return found;
}

async function clickStepAndSeeItInThePattern(page, host) {
  const lane = 1;
  const before = await host.state();
  if (stepIsSet(before, lane, 5)) fail("the fresh pattern already has snare step 5");

  await page.locator(`#lane-${lane} .step[data-step="5"]`).click();
  const after = await waitFor("snare step 5 in the processor's pattern", async () => {
    const state = await host.state();
    return stepIsSet(state, lane, 5) ? state : null;
  });
  // Only that step changed: not another lane, not another step.
  after.steps.forEach((bits, other) => {
    const expected = BigInt(`0x${before.steps[other]}`) | (other === lane ? 1n << 5n : 0n);
    if (BigInt(`0x${bits}`) !== expected) fail(`lane ${other} holds ${bits} after clicking snare step 5`);
  });
  const stepCell = page.locator(`#lane-${lane} .step[data-step="5"]`);
  if (!(await stepCell.evaluate((cell) => cell.classList.contains("on"))))
    fail("the clicked step is not shown as on");

  // Steps past 32 travel in the lane's high word: lengthen the low tom lane and set its step 37.
  const tomLane = 2;
  const length = page.locator(`#lane-${tomLane} input.length`);
  await length.fill("40");
  await length.press("Enter");
  await waitFor("the low tom lane's new length", async () => (await host.state()).length[tomLane] === 40);
  await page.locator(`#lane-${tomLane} .step[data-step="37"]`).click();
  await waitFor("low tom step 37 in the processor's pattern", async () => {
    const state = await host.state();
    return BigInt(`0x${state.steps[tomLane]}`) === (BigInt(`0x${before.steps[tomLane]}`) | (1n << 37n));
  });

  // A second click clears the step again.
  await page.locator(`#lane-${lane} .step[data-step="5"]`).click();
  await waitFor("snare step 5 cleared in the processor's pattern",
    async () => !stepIsSet(await host.state(), lane, 5));
}

async function turnControlAndSeeTheParameterMove(page, host) {
  const id = "bd_decay";
  const slider = page.locator(`input[type="range"][data-param="${id}"]`);
  await slider.scrollIntoViewIfNeeded();
  const before = (await host.state()).params[id];
  if (before === undefined) fail(`the processor has no parameter ${id}`);

  // Press near one end and drag to the other, as a user turns the control.
  const box = await slider.boundingBox();
  if (!box) fail(`the ${id} control is not laid out`);
  const y = box.y + box.height / 2;
  const from = before > 0.5 ? 0.9 : 0.1;
  const to = before > 0.5 ? 0.15 : 0.85;
  await page.mouse.move(box.x + box.width * from, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * to, y, { steps: 8 });
  await page.mouse.up();

  const shown = Number(await slider.inputValue());
  if (Math.abs(shown - before) < 0.3)
    fail(`dragging the ${id} control moved it only to ${shown} from ${before}`);
  // The parameter counts 0..127, so the processor holds the control's position rounded to that grid.
  const expected = Math.round(shown * 127) / 127;
  await waitFor(`${id} at ${expected} in the processor`,
    async () => Math.abs((await host.state()).params[id] - expected) < 1e-4);
  const label = await page.locator(`label.param:has(input[data-param="${id}"]) .param-value`).textContent();
  if (label !== String(Math.round(shown * 127))) fail(`the ${id} label shows ${label} for ${shown}`);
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
  await page.locator("#kit-name").fill("Browser Kit");
  await page.locator("#kit-save-as").click();
  await waitFor("the kit service's answer in the status line",
    async () => (await page.locator("#file-status").textContent()) === "Saved Browser Kit");
  const selected = await page.locator("#kit-list option:checked").textContent();
  if (selected !== "Browser Kit") fail(`the kit list shows ${selected} after saving Browser Kit`);
  const file = join(home, ".local/share/Tarnwick/Vexil/Kits/Browser Kit.kit");
  const kit = JSON.parse(readFileSync(file, "utf8"));
  if (kit.format !== "tarnwick-kit" || kit.name !== "Browser Kit") fail(`${file} holds ${JSON.stringify(kit)}`);
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "vexil-panel-e2e-"));
  const home = join(work, "home");
  const profileDir = join(work, "chromium-profile");
  mkdirSync(home);
  const host = new Host(hostProgram, home);
  let context = null;
  const pageErrors = [];
  let failed = false;
  try {
    const url = await host.pageUrl();
    context = await chromium.launchPersistentContext(profileDir, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"],
      viewport: { width: 1280, height: 900 },
      timeout: STARTUP_TIMEOUT_MS,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(CONDITION_TIMEOUT_MS);
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    page.on("console", (message) => {
      if (message.type() !== "error") return;
      // Chromium asks for a favicon at the server's root, outside the token's path, and is rightly refused.
      const where = message.location().url ?? "";
      if (where && new URL(where).pathname === "/favicon.ico") return;
      pageErrors.push(`${message.text()} ${where}`);
    });

    // The event stream may connect after the page's first call, as it does on a busy machine; the
    // call's answer must not be lost then.
    await page.route(/\/events$/, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await route.continue().catch(() => {});
    });
    await page.goto(url);
    await page.waitForSelector("body[data-ready='true']", { timeout: STARTUP_TIMEOUT_MS });
    if (!host.stderr.includes("panel ready")) {
      await waitFor("the page's first native call to reach the host",
        () => host.stderr.includes("panel ready"));
    }

    await clickStepAndSeeItInThePattern(page, host);
    console.log("step click reached the processor's pattern");
    await turnControlAndSeeTheParameterMove(page, host);
    console.log("control drag moved the processor's parameter");
    await startTransportAndSeeTicksAdvance(page, host);
    console.log("transport ran and tick positions advanced in the page");
    await saveKitAsAndSeeItListed(page, home);
    console.log("a kit saved from the page was written and listed");
    if (pageErrors.length > 0) fail(`the page reported errors:\n${pageErrors.join("\n")}`);
  } catch (error) {
    failed = true;
    console.error(`FAILED: ${error.message}`);
    if (pageErrors.length > 0) console.error(`page errors:\n${pageErrors.join("\n")}`);
    if (host.stderr) console.error(`host errors:\n${host.stderr}`);
  } finally {
    if (context) await context.close().catch(() => {});
    const leftBrowsers = await waitFor("the browser to end",
      () => browserProcesses(profileDir).length === 0, 5000)
      .then(() => [])
      .catch(() => browserProcesses(profileDir));
    for (const pid of leftBrowsers) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    if (leftBrowsers.length > 0) {
      failed = true;
      console.error(`browser processes outlived the browser: ${leftBrowsers.join(" ")}`);
    }
    if (!(await host.stop())) {
      failed = true;
      console.error(`the host did not quit cleanly: ${host.describe()}`);
    }
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

await main();
