// What the panel's browser tests share: the windowless host that runs the editor's bridge over a real
// processor, the headless Chromium they drive, and polling helpers.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

export const CONDITION_TIMEOUT_MS = 10000;
export const STARTUP_TIMEOUT_MS = 30000;

export function fail(message) {
  throw new Error(message);
}

// Polls until `check` returns a truthy value, which is returned; fails with `what` after the timeout.
export async function waitFor(what, check, timeoutMs = CONDITION_TIMEOUT_MS) {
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
export class Host {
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

export function stepIsSet(state, lane, step) {
  return ((BigInt(`0x${state.steps[lane]}`) >> BigInt(step)) & 1n) === 1n;
}

// Processes whose command line names the browser profile folder: the browser and its helpers.
export function browserProcesses(profileDir) {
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


// Starts the host and a headless Chromium on its page, runs `body`, then ends both and checks that they
// ended cleanly. Exits the process with 0 when everything passed.
export async function runPanelTest(body, { viewport = { width: 1152, height: 720 }, delayEvents = false } = {}) {
  const [hostProgram, resourcesDir] = process.argv.slice(2);
  if (!hostProgram || !resourcesDir) {
    console.error("usage: node <test>.mjs <panel test host> <resources folder>");
    process.exit(2);
  }
  const { chromium } = createRequire(join(resolve(resourcesDir), "package.json"))("playwright-core");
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
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--hide-scrollbars=false"],
      viewport,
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
    if (delayEvents) {
      // The event stream may connect after the page's first call, as it does on a busy machine; the
      // call's answer must not be lost then.
      await page.route(/\/events$/, async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await route.continue().catch(() => {});
      });
    }
    // Opens the page with the given UI settings in place of the host's own.
    const open = async (ui = null) => {
      const address = new URL(url);
      if (ui) address.searchParams.set("ui", JSON.stringify(ui));
      await page.goto(address.toString());
      await page.waitForSelector("body[data-ready='true']", { timeout: STARTUP_TIMEOUT_MS });
    };
    await body({ page, host, home, open, resourcesDir });
    if (pageErrors.length > 0) fail(`the page reported errors:\n${pageErrors.join("\n")}`);
  } catch (error) {
    failed = true;
    console.error(`FAILED: ${error.stack ?? error.message}`);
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
