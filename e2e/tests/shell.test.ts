// The shell's life cycle and command contract, seen from outside: real binary, real X server, real bridge.
import { afterEach, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import path from "node:path";
import {
  OUT_DIR,
  REPO_ROOT,
  closeWindow,
  makeProfile,
  paintedWindowStats,
  shellBinary,
  spawnShell,
  startDriverSession,
  visibleWindowsOf,
  waitFor,
  type Profile,
  type ShellProcess,
} from "../src/harness";

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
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

const visibleMain = (s: ShellProcess) => waitFor(() => visibleWindowsOf(s.pid)[0], 15_000, "a visible main window");

describe("main window life cycle", () => {
  it("is revealed by the page, not by the fallback, and the revealed window is not blank", async () => {
    const s = shell(profile());
    expect(visibleWindowsOf(s.pid)).toEqual([]); // created hidden
    await s.waitForLine(/\[main\] revealed by the page/, 15_000);
    const id = await visibleMain(s);

    // Past the fallback deadline the fallback must not have fired.
    await new Promise((r) => setTimeout(r, Math.max(0, 5_600 - (performance.now() - s.startedAt))));
    expect(s.lines.some((l) => l.includes("did not reveal"))).toBe(false);

    // The sign-in page is mostly background, so the share of other pixels is small but never zero.
    const stats = await paintedWindowStats(id, path.join(OUT_DIR, "shell-main-revealed.png"));
    expect(stats.colours).toBeGreaterThan(20);
    expect(stats.dominantShare).toBeLessThan(0.9995);
  });

  it("shows the window after 5 s when the page never reveals it", async () => {
    const s = shell(profile(), { assetDir: path.join(REPO_ROOT, "e2e/fixtures/no-reveal") });
    await s.waitForLine(/\[main\] the page did not reveal the window/, 12_000);
    const after = performance.now() - s.startedAt;
    expect(after).toBeGreaterThanOrEqual(4_900);
    await visibleMain(s);
  });

  it("hides instead of closing, and a second launch shows it again", async () => {
    const p = profile();
    const first = shell(p);
    const id = await visibleMain(first);
    closeWindow(id);
    await waitFor(() => visibleWindowsOf(first.pid).length === 0, 5_000, "the window to hide");
    expect(first.proc.exitCode).toBeNull();

    const second = shell(p);
    const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r("timeout"), 10_000))]);
    expect(code).toBe(0);
    await visibleMain(first);
  });
});

describe("links of the app's own scheme", () => {
  it("a second launch with links shows the hidden main window and tells its page; other routes do nothing", async () => {
    const p = profile();
    const assetDir = path.join(REPO_ROOT, "e2e/fixtures/links");
    const first = shell(p, { assetDir });
    const id = await visibleMain(first);
    const launch = async (...args: string[]) => {
      const code = await Promise.race([shell(p, { args }).exited, new Promise((r) => setTimeout(() => r("timeout"), 10_000))]);
      expect(code, args.join(" ")).toBe(0);
    };

    closeWindow(id);
    await waitFor(() => visibleWindowsOf(first.pid).length === 0, 5_000, "the window to hide");
    await launch("quorvale://settings", "https://example.com/todo");
    await new Promise((r) => setTimeout(r, 500));
    expect(visibleWindowsOf(first.pid)).toEqual([]);

    // Through the desktop entry, as another program opens a link.
    const env = { ...process.env, ...p.env };
    execFileSync(path.join(REPO_ROOT, "scripts/install-desktop-entry.sh"), [shellBinary()], { env, stdio: "ignore" });
    execFileSync("gio", ["open", "quorvale://memo/abc"], { env, timeout: 10_000 });
    await first.waitForLine(/\[test\] open-memo "abc"/, 10_000);
    await visibleMain(first);

    // One action per batch, by route priority: the memo, whatever the order.
    await launch("quorvale://todo", "quorvale://memo//aB-9/");
    await first.waitForLine(/\[test\] open-memo "aB-9"/, 10_000);
    await launch("quorvale:///todo", "quorvale://voice");
    await first.waitForLine(/\[test\] open-voice-overlay null/, 10_000);
    expect(first.lines.filter((l) => l.includes("[test] open-")).length).toBe(3);
  });

  it("a launch link shows the main window before its page asks", async () => {
    const first = shell(profile(), { args: ["quorvale://quick-memo"], assetDir: path.join(REPO_ROOT, "e2e/fixtures/no-reveal") });
    await visibleMain(first);
    // Shown by the link, so the fallback 5 s after the setup step (it shows only a hidden window) stays
    // silent; a start on a loaded machine can take a few seconds before that step.
    await new Promise((r) => setTimeout(r, Math.max(0, 10_000 - (performance.now() - first.startedAt))));
    expect(first.lines.some((l) => l.includes("did not reveal"))).toBe(false);
  });
});

describe("command registry through the bridge", () => {
  it("answers the contract's errors and never lets a slow task hold up an immediate command", async () => {
    const p = profile();
    const app = await startDriverSession(p);
    cleanups.push(() => app.close());
    await app.find("#root");

    const cases: Array<[string, unknown, { ok?: unknown; err?: string | RegExp }]> = [
      ["no_such_command", {}, { err: "Command no_such_command not found" }],
      ["run_native_menu_action", {}, { err: "Command run_native_menu_action not found" }],
      ["plugin:edge-to-edge|enable", {}, { err: "Command plugin:edge-to-edge|enable not allowed by ACL" }],
      ["ios_system_version", {}, { ok: "" }],
      [
        "plugin:sql|load",
        {},
        { err: "invalid args `db` for command `load`: command load missing required key db" },
      ],
      ["plugin:sql|load", { db: 5 }, { err: /^invalid args `db` for command `load`: invalid type: integer `5`, expected a string/ }],
      ["plugin:sql|load", { db: "sqlite:elsewhere.db" }, { err: /quorvale-local\.db/ }],
    ];
    for (const [cmd, args, want] of cases) {
      const got = await app.invoke(cmd, args);
      if (want.err instanceof RegExp) expect(got.err, cmd).toMatch(want.err);
      else expect(got, cmd).toEqual(want);
    }

    // A 1.5 s task is in flight; an immediate command must still answer at once.
    const timing = (await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const b = window.__QV_BRIDGE__;
      const t0 = performance.now();
      const slow = b.invoke("qv_test_sleep", { ms: 1500 }).then(() => performance.now() - t0);
      const fast = b.invoke("ios_system_version", {}).then(() => performance.now() - t0);
      Promise.all([slow, fast]).then(([s, f]) => done({ slow: s, fast: f }));
    `)) as { slow: number; fast: number };
    // Queued behind the task, the quick answer would come after it; it must come long before.
    expect(timing.slow).toBeGreaterThanOrEqual(1_450);
    expect(timing.fast).toBeLessThan(timing.slow / 2);
  });

  it("opens the local database with the migrated schema through the SQL service", async () => {
    const app = await startDriverSession(profile());
    cleanups.push(() => app.close());
    await app.find("#root");
    const db = "sqlite:quorvale-local.db";
    expect(await app.invoke("plugin:sql|load", { db })).toEqual({ ok: db });
    const tables = await app.invoke("plugin:sql|select", {
      db,
      query: "SELECT name FROM sqlite_master WHERE type = $1 AND name IN ($2, $3, $4, $5) ORDER BY name",
      values: ["table", "memo", "attachment", "sync_state", "reading_relation"],
    });
    expect(tables.ok).toEqual([
      { name: "attachment" },
      { name: "memo" },
      { name: "reading_relation" },
      { name: "sync_state" },
    ]);
    const ins = await app.invoke("plugin:sql|execute", {
      db,
      query: "INSERT INTO memo (name, content) VALUES ($1, $2)",
      values: ["memos/a1", "héllo 'quoted' -- not sql"],
    });
    expect(ins.ok).toMatchObject({ rowsAffected: 1 });
    const row = await app.invoke("plugin:sql|select", {
      db,
      query: "SELECT content, sync_status FROM memo WHERE name = ?",
      values: ["memos/a1"],
    });
    expect(row.ok).toEqual([{ content: "héllo 'quoted' -- not sql", sync_status: "synced" }]);
    const bad = await app.invoke("plugin:sql|execute", { db, query: "INSERT INTO nowhere VALUES (1)", values: [] });
    expect(bad.err).toMatch(/no such table/);
  });
});
