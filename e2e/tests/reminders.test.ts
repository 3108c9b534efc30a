// Reminders in the real shell on a private session bus with a fake notification daemon, against the
// stand-in: at the minute of a task's reminder the focused page shows its card (completing from the card
// writes ✅ and ends the task's timer, which a reload did not stop); with another X window focused the
// daemon gets one notification, and focusing the app again selects that task within one poll.
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { ShellProcess, chinese, makeProfile, signInWithPassword, startDriverSession, visibleWindowsOf, standInCall, waitFor, xdotool, type DriverSession, type Profile } from "../src/harness";

const USER = "rita";
const PASSWORD = "rita-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let daemon: ShellProcess;
let daemonPid = 0;
let other: ChildProcess | undefined;
let token = "";

const call = <T>(method: string, body: unknown) => standInCall<T>(server.url, method, body, token);

const pad = (n: number) => String(n).padStart(2, "0");
const stamp = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
const today = () => stamp(new Date()).slice(0, 10);

const memos: Record<string, string> = {};

beforeAll(async () => {
  const fake = path.join(path.dirname(process.env.QV_BINARY ?? path.join(__dirname, "../../build-test/quorvale")), "fake_notification_server");
  daemon = new ShellProcess(spawn("dbus-run-session", ["--", fake], { stdio: ["pipe", "pipe", "pipe"] }));
  const ready = await daemon.waitForLine(/^\[fake-notify\] ready pid=(\d+) bus=(\S+)$/, 20_000);
  daemonPid = Number(ready[1]);

  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-reminders-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await call("UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;

  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url, DBUS_SESSION_BUS_ADDRESS: ready[2] } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD });
  await chinese(app);
}, 180_000);

afterAll(async () => {
  other?.kill("SIGKILL");
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  // the bus ends with its one program
  if (daemonPid) process.kill(daemonPid, "SIGTERM");
  await daemon?.exited;
});

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const press = (el: unknown) => js("arguments[0].click()", el);
const notices = () => daemon.lines.filter((l) => l.startsWith("[fake-notify] notify ")).map((l) => JSON.parse(l.slice(21)) as { summary: string; body: string });
const localContent = async (name: string) => {
  const r = (await app.invoke("plugin:sql|select", { db: "sqlite:quorvale-local.db", query: "SELECT content FROM memo WHERE name = ?", values: [name] })) as {
    ok?: Array<{ content: string }>;
  };
  return r.ok?.[0]?.content;
};
const rowOf = (memo: string) => `[data-testid=todo-row][data-task-key="${memo}:0"]`;

/** Reloads the page and waits until the new page shows `css` (never the old page's copy). */
async function reloadUntil(css: string, hash?: string): Promise<void> {
  await js("window.__qvOldPage = true; if (arguments[0]) location.hash = arguments[0]; location.reload()", hash ?? "");
  await waitFor(
    () => js<boolean>("return !window.__qvOldPage && !!document.querySelector(arguments[0])", css).catch(() => false),
    60_000,
    `${css} after the reload`,
    250,
  );
}

function focus(windowId: string): void {
  execFileSync("xdotool", ["windowfocus", "--sync", windowId]);
}

describe("reminders in the shell", () => {
  it("shows the card in front, notifies behind, and selects the tapped task", async () => {
    const pid = (await app.invoke("qv_test_pid")).ok as number;
    const main = await waitFor(() => visibleWindowsOf(pid)[0], 10_000, "the main window");
    // the first whole minute that leaves the page time to load, and the one after
    const first = new Date();
    first.setSeconds(0, 0);
    first.setMinutes(first.getMinutes() + (new Date().getSeconds() > 20 ? 2 : 1));
    const second = new Date(first.getTime() + 60_000);
    for (const [key, content] of [
      ["front", `Front\n\n- [ ] 交报告 ⏰ ${stamp(first)}`],
      ["back", `Back\n\n- [ ] 交报告 ⏰ ${stamp(second)}`],
    ])
      memos[key] = (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } })).name;
    // the new memos come with the start-up sync
    await reloadUntil(rowOf(memos.front), "#/todo");
    focus(main);

    // a timer started from the detail keeps running across a reload
    await press(await app.find(`${rowOf(memos.front)} [data-testid=todo-text]`));
    await press(await app.find("[data-testid=todo-run-start]"));
    await app.find("[data-testid=todo-run-line]");
    await reloadUntil(rowOf(memos.front));
    await press(await app.find(`${rowOf(memos.front)} [data-testid=todo-text]`));
    expect(await (await app.find("[data-testid=todo-run-line]")).getAttribute("data-running")).toBe("true");
    focus(main);

    // in front at the minute: the card, no notification
    const card = await app.find("[data-testid=todo-reminder-card]", Math.max(first.getTime() - Date.now(), 0) + 30_000);
    expect(await card.getAttribute("aria-label")).toBe("待办提醒");
    expect(await js("return document.querySelector('[data-testid=todo-reminder-card] [data-testid=todo-reminder-text]').textContent")).toBe("交报告");
    await press(await app.find("[data-testid=todo-reminder-complete]"));
    await waitFor(async () => (await localContent(memos.front))?.startsWith("Front\n\n- [x] 交报告 "), 30_000, "the completion");
    expect(await localContent(memos.front)).toContain(`✅ ${today()}`);
    expect(await js("return localStorage.getItem('quorvale.todo.running.v1')")).toBeNull();
    expect(notices()).toEqual([]);

    // behind another window at the next minute: one notification; back in front, the task is selected
    other = spawn("xmessage", ["-name", "qv-other", "-geometry", "+0+0", "another window"], { stdio: "ignore" });
    const otherId = await waitFor(() => xdotool(["search", "--onlyvisible", "--classname", "qv-other"]).split(/\s+/)[0], 10_000, "the other window");
    focus(otherId);
    await waitFor(() => notices().length > 0 && notices(), Math.max(second.getTime() - Date.now(), 0) + 30_000, "the notification");
    await new Promise((r) => setTimeout(r, 4000));
    expect(notices()).toEqual([{ appName: "quorvale", summary: "交报告", body: "待办" }]);
    // the next poll finds the window active (the bound leaves room for a busy machine)
    focus(main);
    await waitFor(async () => (await js<string | null>("return document.querySelector('[data-testid=todo-detail-source]')?.textContent ?? null")) === "Back", 15_000, "the tapped task selected");
  }, 240_000);
});
