// The front end's frame in the real shell: the quit handshake, first paint, reveal, gates, layout and
// languages, seen from outside through the real binary under Xvfb.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { makeProfile, spawnShell, type Profile, type ShellProcess } from "../src/harness";

const WATCHDOG_MS = 1_200;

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
    "%s: the main page flushes and answers, and the process exits 0 before the watchdog",
    async (signal) => {
      const s = shell(profile());
      await s.waitForLine(/\[main\] revealed by the page/, 20_000);
      const { code, afterMs, signalCode } = await quitWith(s, signal);
      expect(signalCode).toBeNull(); // ended by its own exit, not killed by the signal
      expect(code).toBe(0);
      expect(s.lines.some((l) => l.includes("[test] finish_app_quit from main"))).toBe(true);
      expect(afterMs).toBeLessThan(WATCHDOG_MS); // released by the answer, not by the watchdog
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
