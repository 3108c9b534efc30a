// End-to-end harness: runs the real shell binary (test build) under the Xvfb display of the run,
// either directly or through WebKitGTK's WebDriver, with a throwaway profile of XDG directories.
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, existsSync, rmSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { Builder, By, until, type WebDriver, type WebElement } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, "../..");

export function shellBinary(): string {
  const bin = process.env.QV_BINARY ?? path.join(REPO_ROOT, "build-test", "quorvale");
  if (!existsSync(bin)) throw new Error(`shell binary not found at ${bin}; build it with scripts/build.sh`);
  return bin;
}

// ---------------------------------------------------------------- profiles

export interface Profile {
  root: string;
  env: Record<string, string>;
  dispose(): void;
}

/** A fresh set of XDG directories, so each test starts like a first run on a new machine. */
export function makeProfile(): Profile {
  const root = mkdtempSync(path.join(tmpdir(), "qv-e2e-"));
  const env: Record<string, string> = {
    HOME: root,
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const dispose = () => {
    // WebKit's helper processes can still be writing caches for a moment after the shell is gone.
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.warn(`[e2e] could not remove ${root}: ${e}`);
    }
  };
  return { root, env, dispose };
}

function childEnv(profile: Profile, extra: Record<string, string | undefined> = {}): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, ...profile.env, NO_AT_BRIDGE: "1" };
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  return env;
}

// ---------------------------------------------------------------- direct spawn

export class ShellProcess {
  readonly lines: string[] = [];
  private waiters: Array<{ re: RegExp; resolve: (m: RegExpMatchArray) => void }> = [];
  readonly exited: Promise<number | null>;
  readonly startedAt = performance.now();

  /** `group`: the process leads a process group of its own (see `spawnShell`), which `stop` ends whole. */
  constructor(
    readonly proc: ChildProcess,
    private readonly group = false,
  ) {
    let buf = "";
    const onData = (chunk: Buffer) => {
      buf += chunk.toString("utf8");
      let i: number;
      while ((i = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        this.lines.push(line);
        if (process.env.QV_E2E_VERBOSE) console.log(`[shell ${proc.pid}] ${line}`);
        this.waiters = this.waiters.filter((w) => {
          const m = line.match(w.re);
          if (m) w.resolve(m);
          return !m;
        });
      }
    };
    proc.stdout?.on("data", onData);
    proc.stderr?.on("data", onData);
    this.exited = new Promise((resolve) => proc.on("exit", (code) => resolve(code)));
  }

  get pid(): number {
    return this.proc.pid!;
  }

  /** Resolves with the first output line (past or future) matching `re`. */
  waitForLine(re: RegExp, timeoutMs = 15_000): Promise<RegExpMatchArray> {
    for (const l of this.lines) {
      const m = l.match(re);
      if (m) return Promise.resolve(m);
    }
    return new Promise((resolve, reject) => {
      const t = setTimeout(
        () => reject(new Error(`no line matching ${re} within ${timeoutMs} ms; output:\n${this.lines.join("\n")}`)),
        timeoutMs,
      );
      this.waiters.push({ re, resolve: (m) => (clearTimeout(t), resolve(m)) });
    });
  }

  async stop(): Promise<void> {
    // A wrapper killed alone leaves the shell under it running, holding its windows and the display's global
    // hotkeys for every later test on that display: the whole group goes, even after the leader is gone.
    if (this.group && this.proc.pid) {
      try {
        process.kill(-this.proc.pid, "SIGKILL");
      } catch {
        /* nothing left in the group */
      }
    }
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    this.proc.kill("SIGKILL");
    await this.exited;
  }
}

export function spawnShell(
  profile: Profile,
  opts: { args?: string[]; assetDir?: string; env?: Record<string, string | undefined>; wrapper?: string[]; cwd?: string } = {},
): ShellProcess {
  // `wrapper`: a command the shell runs under, e.g. a session bus with a stand-in tray host.
  const [command, ...args] = [...(opts.wrapper ?? []), shellBinary(), ...(opts.args ?? [])];
  const proc = spawn(command, args, {
    env: childEnv(profile, { QV_TEST_ASSET_DIR: opts.assetDir ?? process.env.QV_E2E_ASSET_DIR, ...opts.env }),
    stdio: ["ignore", "pipe", "pipe"],
    cwd: opts.cwd,
    detached: true,
  });
  return new ShellProcess(proc, true);
}

// ---------------------------------------------------------------- the stand-in

/** Calls a Connect method of the stand-in at `url` ("MemoService/GetMemo"), as the holder of `token` when given. */
export async function standInCall<T>(url: string, method: string, body: unknown, token?: string): Promise<T> {
  const res = await fetch(`${url}/memos.api.v1.${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

// ---------------------------------------------------------------- X11 windows

/** Runs xdotool and gives its output ("" when it fails, as a search that finds nothing does). */
export function xdotool(args: string[]): string {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
  } catch {
    return ""; // xdotool exits 1 when a search finds nothing
  }
}

/** Visible top-level windows of a process, as X window ids. */
export function visibleWindowsOf(pid: number): string[] {
  const out = xdotool(["search", "--onlyvisible", "--pid", String(pid)]);
  return out ? out.split(/\s+/) : [];
}

export function allWindowsOf(pid: number): string[] {
  const out = xdotool(["search", "--pid", String(pid)]);
  return out ? out.split(/\s+/) : [];
}

export function windowName(id: string): string {
  return xdotool(["getwindowname", id]);
}

export async function waitFor<T>(
  probe: () => T | null | undefined | false | Promise<T | null | undefined | false>,
  timeoutMs: number,
  what: string,
  intervalMs = 50,
): Promise<T> {
  const end = performance.now() + timeoutMs;
  for (;;) {
    let v: T | null | undefined | false;
    try {
      v = await probe();
    } catch (e) {
      // An element that left the page between the driver's lookup and its answer: the page moved on, look again.
      if ((e as Error)?.name !== "StaleElementReferenceError") throw e;
      v = false;
    }
    if (v) return v;
    if (performance.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

/** Resolves once the process `pid` is gone (it need not be our child). */
export async function waitForExit(pid: number, timeoutMs = 15_000): Promise<void> {
  await waitFor(
    () => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    },
    timeoutMs,
    `process ${pid} to end`,
    20,
  );
}

let xcloseBin: string | undefined;
/** Sends WM_DELETE_WINDOW, as the close button of a window manager does. */
export function closeWindow(id: string): void {
  if (!xcloseBin) {
    const dir = mkdtempSync(path.join(tmpdir(), "qv-xclose-"));
    xcloseBin = path.join(dir, "xclose");
    execFileSync("cc", ["-O1", "-o", xcloseBin, path.join(REPO_ROOT, "e2e/tools/xclose.c"), "-lX11"]);
  }
  execFileSync(xcloseBin, [id]);
}

/** PNG of one window as X renders it (chrome and menu bar included). */
export function screenshotWindow(id: string, file: string): void {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("import", ["-window", id, file]);
}

/** Number of distinct colours and the share of the most common one, to tell a blank capture from a page. */
export function imageStats(file: string): { colours: number; dominantShare: number; meanLuma: number } {
  const hist = execFileSync("convert", [file, "-format", "%c", "histogram:info:-"], { encoding: "utf8" });
  let total = 0;
  let top = 0;
  let colours = 0;
  for (const line of hist.split("\n")) {
    const m = line.match(/^\s*(\d+):/);
    if (!m) continue;
    const n = Number(m[1]);
    total += n;
    colours++;
    top = Math.max(top, n);
  }
  const luma = Number(
    execFileSync("convert", [file, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], { encoding: "utf8" }),
  );
  return { colours, dominantShare: total ? top / total : 1, meanLuma: luma };
}

/**
 * Raises window `id` over the others and captures it until it shows a page: a blank view is one flat
 * colour, anti-aliased text brings many shades. Under Xvfb a window covered by another captures black
 * there, hence the raise; on a loaded machine the web process can hand its frame over later: retake.
 */
export async function paintedWindowStats(id: string, file: string): Promise<ReturnType<typeof imageStats>> {
  xdotool(["windowraise", id]);
  let stats = imageStats((screenshotWindow(id, file), file));
  for (let i = 0; i < 40 && stats.colours <= 20; i++) {
    await new Promise((r) => setTimeout(r, 250));
    stats = imageStats((screenshotWindow(id, file), file));
  }
  return stats;
}

export const OUT_DIR = path.join(REPO_ROOT, "e2e", "out");

// ---------------------------------------------------------------- WebDriver

/** A loopback port nobody listens on right now. */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = (s.address() as net.AddressInfo).port;
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

async function waitForPort(port: number, timeoutMs: number): Promise<void> {
  await waitFor(
    () =>
      new Promise<boolean>((resolve) => {
        const c = net.connect(port, "127.0.0.1");
        c.on("connect", () => (c.destroy(), resolve(true)));
        c.on("error", () => resolve(false));
      }),
    timeoutMs,
    `port ${port}`,
  );
}

export interface DriverSession {
  driver: WebDriver;
  /** Calls a shell command through the page's bridge; resolves {ok} or {err} with the error text. */
  invoke(cmd: string, args?: unknown): Promise<{ ok?: unknown; err?: string }>;
  find(css: string, timeoutMs?: number): Promise<WebElement>;
  text(css: string, timeoutMs?: number): Promise<string>;
  /** The driver's capture of the current window; it waits for a compositing frame, so it never returns for
   *  the quick-memo and note windows, which draw without one: capture those through X (`paintedWindowStats`). */
  screenshot(file: string): Promise<void>;
  /** The output lines of the driver and of the shell it started, so far. */
  output(): string[];
  close(): Promise<void>;
}

/** Processes still running on a profile (the shell and its web processes carry its HOME). */
export function processesOn(p: Profile): number[] {
  const needle = `\0HOME=${p.root}\0`;
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (`\0${readFileSync(`/proc/${entry}/environ`, "latin1")}`.includes(needle)) found.push(Number(entry));
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

function childrenOf(parent: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === parent) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function tryKill(pid: number, sig: NodeJS.Signals): void {
  try {
    process.kill(pid, sig);
  } catch {
    // already gone
  }
}

function isZombie(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

/**
 * Launches the shell through WebKitWebDriver. The driver inherits our environment and passes it on to the
 * binary, so the profile's XDG directories (and QV_TEST_ASSET_DIR) reach the shell.
 */
export async function startDriverSession(
  profile: Profile,
  opts: { assetDir?: string; env?: Record<string, string | undefined> } = {},
): Promise<DriverSession> {
  const port = await freePort();
  const driverProc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: childEnv(profile, { QV_TEST_ASSET_DIR: opts.assetDir ?? process.env.QV_E2E_ASSET_DIR, ...opts.env }),
    stdio: ["ignore", "pipe", "pipe"],
  });
  const driverLog = new ShellProcess(driverProc);
  await waitForPort(port, 10_000);
  let driver: WebDriver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "quorvale",
        "webkitgtk:browserOptions": { binary: shellBinary(), args: [] },
      })
      .build();
  } catch (e) {
    driverProc.kill("SIGKILL");
    throw new Error(`WebDriver session failed: ${e}\n${driverLog.lines.join("\n")}`);
  }
  const find = async (css: string, timeoutMs = 10_000) => {
    try {
      return await driver.wait(until.elementLocated(By.css(css)), timeoutMs);
    } catch (e) {
      // Say where the page was, so a time-out can be told apart from a page that went elsewhere.
      const page = await driver
        .executeScript<string>("return location.href + ' | ' + (document.body ? document.body.innerText.slice(0, 600) : '')")
        .catch(() => "(page unreachable)");
      (e as Error).message += `\npage: ${page}`;
      throw e;
    }
  };
  return {
    driver,
    async invoke(cmd, args = {}) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const b = window.__QV_BRIDGE__;
         if (!b) { done({ err: "no bridge" }); return; }
         b.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: v === undefined ? null : v }),
           (e) => done({ err: String((e && e.message) || e) }));`,
        cmd,
        args,
      );
    },
    find,
    async text(css, timeoutMs) {
      return (await find(css, timeoutMs)).getText();
    },
    async screenshot(file) {
      // A capture right after a DOM change can show the previous frame: wait one frame first.
      await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
      const png = await driver.takeScreenshot();
      mkdirSync(path.dirname(file), { recursive: true });
      (await import("node:fs")).writeFileSync(file, Buffer.from(png, "base64"));
    },
    output: () => [...driverLog.lines],
    async close() {
      // The shell the driver started; a driver stopped before it ended the shell leaves it running.
      const shells = driverProc.pid ? childrenOf(driverProc.pid) : [];
      try {
        await driver.quit();
      } catch {
        /* the app may already be gone */
      }
      driverProc.kill("SIGTERM");
      await Promise.race([driverLog.exited, new Promise((r) => setTimeout(r, 3000))]);
      if (driverProc.exitCode === null) driverProc.kill("SIGKILL");
      // Left over: quit it the way the system would (the page still gets to flush), then for good.
      const alive = () => shells.filter((pid) => existsSync(`/proc/${pid}`) && !isZombie(pid));
      const signal = (sig: NodeJS.Signals) => alive().forEach((pid) => void tryKill(pid, sig));
      signal("SIGTERM");
      const end = performance.now() + 10_000;
      while (alive().length && performance.now() < end) await new Promise((r) => setTimeout(r, 100));
      signal("SIGKILL");
    },
  };
}

/**
 * Ticks the terms agreement of the sign-in page and waits until it holds (a submit without the tick opens
 * the agreement dialog instead). The page takes a click at once (session.test.ts checks that without
 * this helper); the second try only keeps a flow test going on a machine too busy to answer in time.
 */
export async function agreeToTerms(app: DriverSession): Promise<void> {
  const css = "[data-testid=agreement-checkbox] input";
  await waitFor(
    async () => {
      try {
        const box = await app.find(css);
        if (await box.isSelected()) return true;
        await box.click();
        await new Promise((r) => setTimeout(r, 300));
        return (await (await app.find(css)).isSelected()) || undefined;
      } catch {
        return undefined; // the page re-rendered under the click: look again
      }
    },
    30_000,
    "the terms agreement ticked",
  );
}

/** A new profile and the app on it in a 1400 x 1000 window, signed in with a password, its texts in English. */
export async function openSignedIn(apiBase: string, account: { username: string; password: string }): Promise<{ profile: Profile; app: DriverSession }> {
  const profile = makeProfile();
  let app: DriverSession | undefined;
  try {
    app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: apiBase } });
    await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
    await signInWithPassword(app, account, { english: true });
    return { profile, app };
  } catch (e) {
    await app?.close();
    profile.dispose();
    throw e;
  }
}

/**
 * The app on a new profile with the composer probe, signed in (English), for dictation cases: Web Audio plays
 * into a fake sink that keeps real time (no sound server here).
 */
export async function openComposerProbeApp(apiBase: string, account: { username: string; password: string }): Promise<{ profile: Profile; app: DriverSession }> {
  const profile = makeProfile();
  let app: DriverSession | undefined;
  try {
    app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: apiBase, GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
    await app.driver.manage().setTimeouts({ script: 60_000 });
    await app.driver.manage().window().setRect({ width: 1200, height: 900 });
    await signInWithPassword(app, account, { english: true });
    const session = app;
    await waitFor(async () => session.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 60_000, "the composer probe");
    return { profile, app };
  } catch (e) {
    await app?.close();
    profile.dispose();
    throw e;
  }
}

/** Ends what a test file started, in order; what a failed set-up never made is skipped. */
export async function closeAll(parts: {
  app?: DriverSession;
  profile?: Profile;
  proxy?: { stop(): Promise<void> };
  server?: { close(): Promise<void> };
  dataDir?: string;
}): Promise<void> {
  await parts.app?.close();
  parts.profile?.dispose();
  await parts.proxy?.stop();
  await parts.server?.close();
  if (parts.dataDir) rmSync(parts.dataDir, { recursive: true, force: true });
}

/**
 * Signs in through the password form of the sign-in page: waits for the page, fills the form, ticks the terms
 * and submits. `english` switches the page's texts first; `ready` is what to wait for after the submit (the
 * sidebar unless given; null waits for nothing, for callers that check the outcome themselves).
 */
export async function signInWithPassword(
  app: DriverSession,
  account: { username: string; password: string },
  opts: { english?: boolean; ready?: string | null; timeoutMs?: number } = {},
): Promise<void> {
  const timeoutMs = opts.timeoutMs ?? 60_000;
  await app.find("[data-testid=page-sign-in]", timeoutMs);
  if (opts.english) await app.driver.executeScript("localStorage.setItem('memos-locale', 'en')");
  await (await app.find("[data-testid=provider-password]", 30_000)).click();
  for (const [css, text] of [
    ["[data-testid=password-username]", account.username],
    ["[data-testid=password-password]", account.password],
  ]) {
    const el = await app.find(css, 30_000);
    await el.clear();
    await el.sendKeys(text);
  }
  await agreeToTerms(app);
  await (await app.find("[data-testid=password-submit]", 30_000)).click();
  const ready = opts.ready === undefined ? "[data-testid=sidebar]" : opts.ready;
  if (ready) await app.find(ready, timeoutMs);
}

/** Clicks `css`, looking again when the page re-rendered under the click (a panel that opens anew). */
export async function clickSteady(app: DriverSession, css: string): Promise<void> {
  await waitFor(async () => {
    try {
      await (await app.find(css, 30_000)).click();
      return true;
    } catch (e) {
      if (String(e).includes("Stale")) return false;
      throw e;
    }
  }, 30_000, `a click on ${css}`, 200);
}

/** Calls `method` of the page's probe object `window[global]` (or reads it when it is no function). */
export async function callProbe<T>(app: DriverSession, global: string, method: string, ...args: unknown[]): Promise<T> {
  const r = await app.driver.executeAsyncScript<{ ok?: T; err?: string }>(
    `const done = arguments[arguments.length - 1];
     const p = window[arguments[0]];
     if (!p) { done({ err: "no " + arguments[0] }); return; }
     const m = p[arguments[1]];
     Promise.resolve()
       .then(() => (typeof m === "function" ? m.apply(p, arguments[2]) : m))
       .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String((e && e.message) || e) }));`,
    global,
    method,
    args,
  );
  if (r.err !== undefined) throw new Error(`${global}.${method}: ${r.err}`);
  return r.ok as T;
}

export type PageResult = { ok?: any; err?: string; name?: string };

/** Runs an async function body in the page; `args` are its arguments, `qv` the page's service wrappers. */
export async function runInPage(s: DriverSession, body: string, ...args: unknown[]): Promise<PageResult> {
  return s.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async function () { const qv = window.qv; ${body} }).apply(null, args).then(
       (v) => done({ ok: v === undefined ? null : v }),
       (e) => done({ err: String((e && e.message) || e), name: e && e.name }));`,
    ...args,
  );
}

/**
 * Runs the mock microphone through an audio graph for two seconds of audio time and closes it. The web
 * process's first graph starts cold (its audio pipeline loads): it renders a catch-up burst in which the
 * microphone could not keep up, padded with silence, which the recogniser would hear as a pause.
 */
export async function warmUpAudio(app: DriverSession): Promise<void> {
  const r = await runInPage(
    app,
    `const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
     const ctx = new AudioContext();
     try {
       await ctx.resume();
       const mute = ctx.createGain();
       mute.gain.value = 0;
       ctx.createMediaStreamSource(stream).connect(mute);
       mute.connect(ctx.destination);
       const t0 = performance.now();
       while (ctx.currentTime < 2 && performance.now() - t0 < 30000) await new Promise((r) => setTimeout(r, 100));
       return ctx.currentTime;
     } finally {
       await ctx.close();
       stream.getTracks().forEach((t) => t.stop());
     }`,
  );
  if (r.err !== undefined || !(r.ok >= 2)) throw new Error(`audio warm-up failed: ${r.err ?? `the graph rendered ${r.ok} s`}`);
}

/**
 * Shows a memo of the home page in the workspace's object pane (by the address, so the row need not be on
 * screen) and waits for its content; answers the selector of the memo's card in the pane.
 */
export async function openInPane(app: DriverSession, name: string, timeoutMs = 30_000): Promise<string> {
  await app.driver.executeScript("location.hash = arguments[0]", `#/?memo=${name.replace(/^memos\//, "")}`);
  const card = `[data-testid=object-pane] [data-memo-name="${name}"]`;
  await app.find(`${card} [data-memo-body]`, timeoutMs);
  return card;
}

/** Switches the driver to the window labelled `label`; "main" is `mainHandle`. */
export async function switchToWindow(app: DriverSession, mainHandle: string, label: string, timeoutMs = 20_000): Promise<void> {
  if (label === "main") return app.driver.switchTo().window(mainHandle);
  await waitFor(
    async () => {
      for (const h of await app.driver.getAllWindowHandles()) {
        await app.driver.switchTo().window(h);
        const l = await app.driver.executeScript<string | null>("return window.__QV_BRIDGE__ ? window.__QV_BRIDGE__.label : null").catch(() => null);
        if (l === label) return true;
      }
      await app.driver.switchTo().window(mainHandle);
      return false;
    },
    timeoutMs,
    `a browsing context for ${label}`,
    250,
  );
}

/** The texts the checks read are the simplified Chinese ones, whatever language the machine has. */
export async function chinese(app: DriverSession): Promise<void> {
  await app.driver.wait(async () => (await app.driver.executeScript("return document.readyState")) === "complete", 30_000);
  if ((await app.driver.executeScript("return localStorage.getItem('memos-locale')")) === "zh-Hans") return;
  await app.driver.executeScript("localStorage.setItem('memos-locale', 'zh-Hans')");
  await app.driver.navigate().refresh();
}
