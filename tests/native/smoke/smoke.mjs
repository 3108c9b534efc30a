// Smoke test of the real shell under Xvfb: the bridge contract, the reveal, hiding on close, a
// second launch, and the 5-second fallback. Usage: node smoke.mjs <test build of quorvale>
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
if (!binary) throw new Error("usage: node smoke.mjs <quorvale binary>");

function profile() {
  const root = mkdtempSync(path.join(tmpdir(), "qv-smoke-"));
  const env = { HOME: root };
  for (const k of ["CONFIG", "DATA", "CACHE", "STATE", "RUNTIME"]) {
    env[`XDG_${k}_${k === "RUNTIME" ? "DIR" : "HOME"}`] = path.join(root, k.toLowerCase());
    mkdirSync(path.join(root, k.toLowerCase()), { recursive: true, mode: 0o700 });
  }
  return { root, env };
}

function launch(prof, assetDir) {
  const proc = spawn(binary, [], {
    env: { ...process.env, ...prof.env, NO_AT_BRIDGE: "1", QV_TEST_ASSET_DIR: assetDir ?? "" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = [];
  const waiters = [];
  let buf = "";
  const onData = (d) => {
    buf += d.toString("utf8");
    let i;
    while ((i = buf.indexOf("\n")) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      lines.push(line);
      for (const w of [...waiters]) if (w.re.test(line)) (waiters.splice(waiters.indexOf(w), 1), w.resolve(line));
    }
  };
  proc.stdout.on("data", onData);
  proc.stderr.on("data", onData);
  const exited = new Promise((r) => proc.on("exit", (code) => r(code)));
  const waitLine = (re, ms = 15000) => {
    const seen = lines.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error(`no line ${re} in ${ms} ms:\n${lines.join("\n")}`)), ms);
      waiters.push({ re, resolve: (l) => (clearTimeout(t), resolve(l)) });
    });
  };
  return { proc, lines, exited, waitLine, startedAt: Date.now() };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function visibleWindows(pid) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" }).trim().split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}
async function waitFor(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
const jsonLine = async (shell, key) => JSON.parse((await shell.waitLine(new RegExp(`^\\[test\\] \\{"${key}"`))).slice(7));

const cleanups = [];
async function main() {
  // 1. Bridge contract, reveal, screenshot, hide on close.
  const prof = profile();
  cleanups.push(() => rmSync(prof.root, { recursive: true, force: true }));
  const first = launch(prof, path.join(here, "fixture-bridge"));
  cleanups.push(() => first.proc.kill("SIGKILL"));
  assert.deepEqual(visibleWindows(first.proc.pid), [], "the main window starts hidden");
  const { results: r } = await jsonLine(first, "results");
  assert.equal(r.inlineRan, true, "the inline script ran under the served policy");
  assert.equal(r.bridgeFrozen, true);
  assert.equal(r.label, "main");
  assert.equal(r.fetchType, "text/html; charset=utf-8");
  assert.match(r.csp, /^default-src 'self'; img-src .*script-src 'self' 'unsafe-eval' blob: \S+ 'sha256-[^']+' 'nonce-[^']+'; worker-src/);
  const expected = {
    appReady: { ok: true, value: null },
    iosVersion: { ok: true, value: "" },
    notFound: { ok: false, error: "Command run_native_menu_action not found", isError: true },
    caseSensitive: { ok: false, error: "Command App_Ready not found", isError: true },
    missingKey: { ok: false, error: "invalid args `awake` for command `set_screen_awake`: command set_screen_awake missing required key awake", isError: true },
    wrongType: { ok: false, error: 'invalid args `awake` for command `set_screen_awake`: invalid type: string "yes", expected a boolean', isError: true },
    extraKeys: { ok: true, value: null },
    aclDenied: { ok: false, error: "Command plugin:edge-to-edge|enable not allowed by ACL", isError: true },
    aclAllowedNotFound: { ok: false, error: "Command plugin:quorvale-media|pick_images not found", isError: true },
    badgeBad: { ok: false, error: "invalid args `count` for command `set_badge`: invalid value: integer `-1`, expected u32", isError: true },
    bytesPayload: {
      ok: false,
      error: "invalid args `awake` for command `set_screen_awake`: command set_screen_awake expected a value for key awake but the IPC call used a bytes payload",
      isError: true,
    },
    sqlLoad: { ok: true, value: "sqlite:quorvale-local.db" },
    sqlTables: { ok: true, value: [{ name: "attachment" }, { name: "memo" }, { name: "reading_relation" }, { name: "sync_state" }] },
  };
  for (const [k, v] of Object.entries(expected)) assert.deepEqual(r[k], v, k);
  assert.match(r.sqlBadName.error, /only sqlite:quorvale-local\.db can be opened/);
  assert.ok(r.concurrency.slowMs >= 1450, "the slow task took its time");
  assert.ok(r.concurrency.fastMs < 300, `an immediate command answered while a task ran (${r.concurrency.fastMs} ms)`);
  assert.deepEqual(r.event, { event: "open-memo", payload: "abc" });
  assert.equal(r.worker, "worker got ping");
  assert.equal(r.stayedOn, "app://quorvale/index.html", "the page never left the app origin");
  assert.deepEqual(r.bridgeAfterNavigation, { ok: true, value: "" });
  await first.waitLine(/^\[test\] open with the system: https:\/\/example\.invalid\/clicked$/);
  await first.waitLine(/^\[test\] open with the system: https:\/\/example\.invalid\/new-window$/);
  await first.waitLine(/^\[test\] open with the system: mailto:someone@example\.invalid$/);

  await first.waitLine(/^\[main\] revealed by the page$/);
  assert.ok(!first.lines.some((l) => l.includes("did not reveal")), "revealed by the page, not by the fallback");
  await waitFor(() => visibleWindows(first.proc.pid).length, 5000, "the revealed window");
  const { afterClose } = await jsonLine(first, "afterClose");
  assert.deepEqual(afterClose, { exists: true, visible: false, width: afterClose.width, height: afterClose.height });
  assert.ok(afterClose.width >= 900 && afterClose.height >= 800, "never smaller than 900 by 800");
  await waitFor(() => visibleWindows(first.proc.pid).length === 0, 3000, "the window to hide");
  assert.equal(first.proc.exitCode, null, "closing hides, the process lives on");

  // 2. A second launch hands over to the running instance and shows its window.
  const second = launch(prof);
  const code = await Promise.race([second.exited, sleep(10000).then(() => "timeout")]);
  assert.equal(code, 0, "the second launch ends at once");
  await waitFor(() => visibleWindows(first.proc.pid).length, 5000, "the main window to come back");
  assert.ok(!first.lines.some((l) => l.includes("did not reveal")), "the fallback stayed quiet");
  first.proc.kill("SIGTERM");
  assert.equal(await first.exited, 0);

  // 3. A page that never reveals still gets its window after 5 seconds.
  const prof2 = profile();
  cleanups.push(() => rmSync(prof2.root, { recursive: true, force: true }));
  const silent = launch(prof2, path.join(here, "fixture-silent"));
  cleanups.push(() => silent.proc.kill("SIGKILL"));
  await sleep(2500);
  assert.deepEqual(visibleWindows(silent.proc.pid), [], "still hidden before the fallback");
  await silent.waitLine(/^\[main\] the page did not reveal the window; showing it$/, 10000);
  assert.ok(Date.now() - silent.startedAt >= 4900, "the fallback waits 5 seconds");
  const [win] = await waitFor(() => visibleWindows(silent.proc.pid).length && visibleWindows(silent.proc.pid), 3000, "the fallback to show the window");
  // The first frames after mapping may still be blank; a page has many shades once drawn.
  const shot = path.join(prof2.root, "main.png");
  let colours = 0;
  await waitFor(() => {
    execFileSync("import", ["-window", win, shot]);
    colours = Number(execFileSync("convert", [shot, "-format", "%k", "info:"], { encoding: "utf8" }));
    return colours > 20;
  }, 5000, `the revealed window to show the page (last capture: ${colours} colours)`);


  // 4. Local storage and IndexedDB of the app origin survive a restart; WebCrypto is available.
  const prof3 = profile();
  cleanups.push(() => rmSync(prof3.root, { recursive: true, force: true }));
  const runs = [];
  for (let i = 0; i < 2; i++) {
    const s = launch(prof3, path.join(here, "fixture-storage"));
    cleanups.push(() => s.proc.kill("SIGKILL"));
    runs.push((await jsonLine(s, "storage")).storage);
    assert.equal(await s.exited, 0);
  }
  const common = { digest: "ok", secure: true, origin: "app://quorvale" };
  assert.deepEqual(runs[0], { previous: null, indexed: null, ...common });
  assert.deepEqual(runs[1], { previous: "stored", indexed: "stored", ...common });
  console.log("shell smoke test passed");
}

main()
  .catch((e) => {
    console.error(e);
    process.exitCode = 1;
  })
  .finally(() => {
    for (const c of cleanups.reverse()) {
      try {
        c();
      } catch {}
    }
  });
