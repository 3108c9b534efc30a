// The front end's frame in the real shell: the quit handshake, first paint, reveal, gates, layout and
// languages, seen from outside through the real binary under Xvfb.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import {
  OUT_DIR,
  imageStats,
  makeProfile,
  processesOn,
  screenshotWindow,
  spawnShell,
  startDriverSession,
  visibleWindowsOf,
  waitFor,
  type DriverSession,
  type Profile,
  type ShellProcess, signInWithPassword } from "../src/harness";

const WATCHDOG_MS = 1_200;

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

/** The stand-in server with one account (so the guards lead to sign-in, not to the first sign-up). */
let server: RunningServer;
let dataDir: string;
const USER = { username: "frank", password: "frank-password" };

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-frame-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  const created = await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ user: USER }),
  });
  expect(created.status).toBe(200);
});

afterAll(async () => {
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

function profile(): Profile {
  const p = makeProfile();
  cleanups.push(() => p.dispose());
  return p;
}

function shell(p: Profile, opts?: Parameters<typeof spawnShell>[1]): ShellProcess {
  const s = spawnShell(p, opts);
  cleanups.push(() => s.stop());
  return s;
}

/** A page that reveals its window and reports every native event, but never answers the flush. */
function silentPageDir(): string {
  const dir = mkdtempSync(path.join(tmpdir(), "qv-e2e-silent-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(
    path.join(dir, "index.html"),
    `<!doctype html><html><head><meta charset="UTF-8"><title>silent</title><script src="/page.js"></script></head>` +
      `<body><p>This page hears the quit but never answers it.</p></body></html>`,
  );
  writeFileSync(
    path.join(dir, "page.js"),
    `const bridge = window.__QV_BRIDGE__;
     // The hidden quick-memo window loads this page too; only the main window's copy takes part.
     if (bridge.label !== "main") throw new Error("not the main window");
     window.addEventListener("qv-native-event", (e) => {
       bridge.invoke("qv_test_report", { line: "page got " + e.detail.event });
     });
     requestAnimationFrame(() => bridge.invoke("reveal_main_window", {}).then(() =>
       bridge.invoke("qv_test_report", { line: "page listening" })));`,
  );
  return dir;
}

/** Sends `signal` and resolves with the exit code and the time from the signal to the exit. */
async function quitWith(s: ShellProcess, signal: NodeJS.Signals, repeatAfterMs?: number) {
  const sentAt = performance.now();
  s.proc.kill(signal);
  if (repeatAfterMs !== undefined) setTimeout(() => s.proc.exitCode === null && s.proc.kill(signal), repeatAfterMs);
  const code = await Promise.race([s.exited, new Promise<string>((r) => setTimeout(() => r("still running"), 15_000))]);
  return { code, afterMs: performance.now() - sentAt, signalCode: s.proc.signalCode };
}

describe("quit handshake", () => {
  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)(
    "%s: the main page flushes and answers; the quick-memo page never does, so the watchdog exits 0",
    async (signal) => {
      const s = shell(profile());
      await s.waitForLine(/\[main\] revealed by the page/, 20_000);
      const { code, afterMs, signalCode } = await quitWith(s, signal);
      expect(signalCode).toBeNull(); // ended by its own exit, not killed by the signal
      expect(code).toBe(0);
      expect(s.lines.some((l) => l.includes("[test] finish_app_quit from main"))).toBe(true);
      // "quick-memo" is pending in every handshake and never answers: the watchdog releases the exit.
      expect(afterMs).toBeGreaterThanOrEqual(WATCHDOG_MS);
      expect(s.lines.some((l) => l.includes("[quit] failed"))).toBe(false);
    },
  );

  it("a page that never answers: the event arrives once, a second request is held, the watchdog exits 0", async () => {
    const s = shell(profile(), { assetDir: silentPageDir() });
    await s.waitForLine(/\[test\] page listening/, 20_000);
    const { code, afterMs } = await quitWith(s, "SIGTERM", 300);
    expect(code).toBe(0);
    expect(afterMs).toBeGreaterThanOrEqual(WATCHDOG_MS);
    expect(s.lines.filter((l) => l.includes("[test] page got app-exit-flush"))).toHaveLength(1);
    expect(s.lines.some((l) => l.includes("finish_app_quit"))).toBe(false);
  });
});

// ---------------------------------------------------------------- the frame through WebDriver

async function launch(p: Profile, apiBase = server.url): Promise<DriverSession> {
  const app = await startDriverSession(p, { env: { QV_TEST_API_BASE: apiBase } });
  cleanups.push(() => app.close());
  await app.find("#root");
  return app;
}

const script = <T>(app: DriverSession, code: string, ...args: unknown[]) => app.driver.executeScript<T>(code, ...args);
const hashOf = (app: DriverSession) => script<string>(app, "return location.hash");
const exists = (app: DriverSession, css: string) =>
  script<boolean>(app, "return !!document.querySelector(arguments[0])", css);
const textOf = (app: DriverSession, css: string) =>
  script<string | null>(app, "return document.querySelector(arguments[0])?.textContent ?? null", css);

async function waitForHash(app: DriverSession, hash: string, timeoutMs = 20_000): Promise<void> {
  await waitFor(async () => (await hashOf(app)).split("?")[0] === hash, timeoutMs, `the route ${hash}`);
}


/** Closes a session and waits until its shell has really gone, so a restart does not meet the old one. */
async function closeFully(app: DriverSession, p: Profile): Promise<void> {
  await app.close();
  const left = () =>
    processesOn(p)
      .map((pid) => {
        try {
          return `${pid} ${readFileSync(`/proc/${pid}/cmdline`, "latin1").replace(/\0/g, " ")}`;
        } catch {
          return `${pid}`;
        }
      })
      .join("; ");
  await waitFor(() => processesOn(p).length === 0, 20_000, "the previous shell to end").catch((e: Error) => {
    throw new Error(`${e.message}; still running: ${left()}`);
  });
}

/** Stores local-storage values of the app origin; they reach the disk before the shell goes away. */
async function store(app: DriverSession, values: Record<string, string>): Promise<void> {
  await script(app, "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)", values);
}

async function signIn(app: DriverSession): Promise<void> {
  await signInWithPassword(app, USER, { timeoutMs: 30_000 });
}

/** Applies a stored theme by reloading, as a restart would. */
async function reloadWithTheme(app: DriverSession, theme: string, ready: string): Promise<void> {
  await store(app, { "memos-theme": theme, "memos-appearance": theme.endsWith("-dark") ? "dark" : "light" });
  await script(app, "location.reload()");
  await waitFor(async () => (await script<string | null>(app, "return document.documentElement.getAttribute('data-theme')")) === theme, 20_000, `theme ${theme}`);
  await app.find(ready, 30_000);
}

/** Mean luminance of a page screenshot, looked at by the person running the suite too. */
async function shot(app: DriverSession, name: string): Promise<number> {
  const file = path.join(OUT_DIR, `frame-${name}.png`);
  // A capture right after a navigation can come before the page has drawn: take it again until it has.
  let stats = imageStats((await app.screenshot(file), file));
  for (let i = 0; i < 20 && stats.colours <= 20; i++) {
    await new Promise((r) => setTimeout(r, 250));
    stats = imageStats((await app.screenshot(file), file));
  }
  expect(stats.colours, `${name} is not a flat colour`).toBeGreaterThan(20);
  return stats.meanLuma;
}

describe("first frame and reveal", () => {
  it.each([
    ["forest-moss-dark", "dark"],
    ["paper", "light"],
  ] as const)("stored theme %s: the first capture of the window is already %s", async (theme, kind) => {
    const p = profile();
    const first = await launch(p);
    await store(first, { "memos-theme": theme });
    await closeFully(first, p);

    const s = shell(p, { env: { QV_TEST_API_BASE: server.url } });
    const id = await waitFor(() => visibleWindowsOf(s.pid)[0], 20_000, "the window", 5);
    const file = path.join(OUT_DIR, `frame-first-capture-${theme}.png`);
    screenshotWindow(id, file);
    const { meanLuma } = imageStats(file);
    const log = `shell output:\n${s.lines.join("\n")}`;
    if (kind === "dark") expect(meanLuma, log).toBeLessThan(0.25);
    else expect(meanLuma, log).toBeGreaterThan(0.75);
    await s.waitForLine(/\[main\] revealed by the page/, 5_000);
    expect(s.lines.some((l) => l.includes("did not reveal")), log).toBe(false);
  });

  it("the page asks for the reveal itself, long before the shell's fallback", async () => {
    const app = await launch(profile());
    const marks = await waitFor(
      () =>
        script<Record<string, number> | null>(
          app,
          `const at = (n) => performance.getEntriesByName(n)[0]?.startTime;
           return at("qv-revealed") === undefined ? null
             : { boot: at("qv-boot-start"), asked: at("qv-reveal-requested"), revealed: at("qv-revealed") };`,
        ),
      20_000,
      "the reveal marks",
    );
    // The step runs once the first render has committed (a hidden view draws no frames) or on a 300 ms
    // timer; how long that takes on a busy machine is measured by bench/startup, not here.
    expect(marks.asked).toBeGreaterThan(marks.boot);
    expect(marks.asked - marks.boot).toBeLessThan(5_000);
    expect(marks.revealed).toBeGreaterThanOrEqual(marks.asked);
    expect(await script<boolean>(app, "return document.visibilityState === 'visible'")).toBe(true);
  });
});

describe("gates, layout and navigation against the stand-in server", () => {
  const guarded = ["#/", "#/todo", "#/random-review", "#/setting", "#/attachments", "#/memos/abc", "#/u/frank", "#/weread/book/1/cards"];

  it("signed out, every guarded route leads to sign-in; light and dark sign-in pages look right", async () => {
    const app = await launch(profile());
    await app.find("[data-testid=page-sign-in]", 30_000);
    for (const route of guarded) {
      await script(app, "location.hash = arguments[0]", route);
      await waitForHash(app, "#/auth");
      await app.find("[data-testid=page-sign-in]");
      expect(await exists(app, "[data-testid=sidebar]"), route).toBe(false);
    }
    await reloadWithTheme(app, "default", "[data-testid=page-sign-in]");
    const light = await shot(app, "signed-out-light");
    await reloadWithTheme(app, "default-dark", "[data-testid=page-sign-in]");
    const dark = await shot(app, "signed-out-dark");
    expect(light).toBeGreaterThan(0.75);
    expect(dark).toBeLessThan(0.25);
  });

  it("signed in, the root layout renders and its sidebar navigates; light and dark layouts look right", async () => {
    const app = await launch(profile());
    await signIn(app);
    expect(await textOf(app, "[data-testid=sidebar-user-row]")).toContain(USER.username);
    const steps: [string, string][] = [
      ["header-todo", "#/todo"],
      ["header-random-review", "#/random-review"],
      ["header-random-walk", "#/random-walk"],
      ["header-weekly-report", "#/insight"],
      ["header-attachments", "#/attachments"],
      ["header-memos", "#/"],
    ];
    for (const [entry, hash] of steps) {
      await (await app.find(`[data-testid=sidebar-${entry}]`)).click();
      await waitForHash(app, hash);
      await app.find(`[data-testid=sidebar-${entry}][aria-current=page]`);
      expect(await script<number>(app, "return document.querySelectorAll('[data-testid=sidebar] [aria-current=page]').length")).toBe(1);
      expect(await exists(app, "[data-testid=main-content]"), entry).toBe(true);
    }
    // The home page's own chunk comes after the layout: wait for it, so the captures show the page.
    await reloadWithTheme(app, "default", "[data-testid=memo-list-bar]");
    const light = await shot(app, "signed-in-light");
    await reloadWithTheme(app, "default-dark", "[data-testid=memo-list-bar]");
    const dark = await shot(app, "signed-in-dark");
    expect(light).toBeGreaterThan(0.75);
    expect(dark).toBeLessThan(0.25);
  });
});

describe("languages", () => {
  it("switching changes the texts at once without a reload, and the choice survives a restart", async () => {
    // An empty server: the app opens on the first sign-up, whose footer has the language picker.
    const emptyDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-frame-empty-"));
    const empty = await startServer({ dataDir: emptyDir, port: 0, log: () => {} });
    cleanups.push(async () => {
      await empty.close();
      rmSync(emptyDir, { recursive: true, force: true });
    });
    const p = profile();
    const first = await launch(p, empty.url);
    await first.find("[data-testid=page-sign-up]", 30_000);
    const zh = await textOf(first, "[data-testid=sign-up-submit]");
    expect(await script<string>(first, "return document.documentElement.lang")).toBe("zh-Hans");
    await script(first, "window.__sameDocument = true");

    const pick = async (code: string) => {
      await script(
        first,
        `const s = document.querySelector("[data-testid=auth-language]");
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, arguments[0]);
         s.dispatchEvent(new Event("change", { bubbles: true }));`,
        code,
      );
      await waitFor(async () => (await script<string>(first, "return document.documentElement.lang")) === code, 10_000, `lang ${code}`);
    };
    await pick("en");
    const en = await textOf(first, "[data-testid=sign-up-submit]");
    expect(en).not.toBe(zh);
    expect(en).toMatch(/[A-Za-z]/);
    await pick("zh-Hant");
    const hant = await textOf(first, "[data-testid=sign-up-submit]");
    expect([zh, en]).not.toContain(hant);
    expect(await script<boolean>(first, "return window.__sameDocument === true")).toBe(true);
    await closeFully(first, p);

    const second = await launch(p, empty.url);
    await second.find("[data-testid=page-sign-up]", 30_000);
    expect(await script<string>(second, "return document.documentElement.lang")).toBe("zh-Hant");
    expect(await textOf(second, "[data-testid=sign-up-submit]")).toBe(hant);
  });
});
