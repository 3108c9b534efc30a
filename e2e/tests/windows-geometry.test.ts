// The main window reopens where the user left it: moved and resized under X, then ended by SIGTERM (the
// quit handshake, then the loop's exit), the next start opens at the same place and size.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { afterEach, describe, expect, it } from "vitest";
import { makeProfile, spawnShell, visibleWindowsOf, waitFor, type Profile, type ShellProcess } from "../src/harness";

let profile: Profile | undefined;
let shell: ShellProcess | undefined;

afterEach(async () => {
  await shell?.stop();
  profile?.dispose();
  shell = profile = undefined;
});

function geometryOf(id: string): { x: number; y: number; width: number; height: number } {
  const out = execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" });
  const v = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)`, "m").exec(out)![1]);
  return { x: v("X"), y: v("Y"), width: v("WIDTH"), height: v("HEIGHT") };
}

async function startAndFindMain(p: Profile): Promise<{ shell: ShellProcess; id: string }> {
  const s = spawnShell(p);
  shell = s;
  await s.waitForLine(/\[main\] (revealed by the page|the page did not reveal)/, 30_000);
  const id = await waitFor(() => visibleWindowsOf(s.pid)[0], 10_000, "the main window");
  return { shell: s, id };
}

describe("main window geometry", () => {
  it("keeps the moved and resized window across a SIGTERM and opens there next time", async () => {
    profile = makeProfile();
    const first = await startAndFindMain(profile);
    execFileSync("xdotool", ["windowsize", first.id, "1000", "850"]);
    execFileSync("xdotool", ["windowmove", first.id, "123", "45"]);
    await waitFor(() => {
      const g = geometryOf(first.id);
      return g.x === 123 && g.y === 45 && g.width === 1000 && g.height === 850;
    }, 5_000, "the window to move and resize");
    const sent = performance.now();
    first.shell.proc.kill("SIGTERM");
    expect(await first.shell.exited).toBe(0);
    // The page acknowledges; the quick-memo window never does, so the watchdog ends the wait.
    expect(performance.now() - sent).toBeGreaterThan(1_100);
    const file = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop", "main-window-geometry.json");
    expect(existsSync(file)).toBe(true);
    expect(JSON.parse(readFileSync(file, "utf8"))).toEqual({ x: 123, y: 45, width: 1000, height: 850 });
    expect(readFileSync(file, "utf8")).toBe('{"x":123.0,"y":45.0,"width":1000.0,"height":850.0}');

    const second = await startAndFindMain(profile);
    expect(geometryOf(second.id)).toEqual({ x: 123, y: 45, width: 1000, height: 850 });
  }, 90_000);

  it("ignores a malformed file: the configured 1200 by 800, centred", async () => {
    profile = makeProfile();
    const dir = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop");
    execFileSync("mkdir", ["-p", dir]);
    execFileSync("sh", ["-c", `printf '{"x":10,"y":10,"width":0,"height":800}' > "${dir}/main-window-geometry.json"`]);
    const { id } = await startAndFindMain(profile);
    const g = geometryOf(id);
    expect([g.width, g.height]).toEqual([1200, 800]);
    const screen = execFileSync("xdotool", ["getdisplaygeometry"], { encoding: "utf8" }).trim().split(" ").map(Number);
    expect(Math.abs(g.x - (screen[0] - 1200) / 2)).toBeLessThanOrEqual(1);
  }, 60_000);
});
