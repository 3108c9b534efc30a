// One signed-in start of the real shell against the stand-in: the sidebar's user and memo total come from
// the user service, a font picked in the settings is downloaded through the shell from the font host and
// set, and a title link whose lookup fails or a task box whose save fails tells the user. Inside the shell
// both go to the local mirror, so the faults are made there: the memo table moved aside for the lookup, a
// trigger refusing writes for the save. The font screenshot goes to e2e/out/fonts-applied.png.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, makeProfile, openInPane, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile, closeAll } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

const USER = "mira";
const PASSWORD = "mira-password";
const DISPLAY_NAME = "Mira Lindqvist";
const LOCAL_DB = "sqlite:quorvale-local.db";

let server: RunningServer;
let dataDir: string;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;
/** What reached the proxy: the path and whether the request carried a page origin. */
const seen: Array<{ path: string; origin?: string }> = [];
const memos = { link: "", task: "" };

async function call<T>(method: string, body: unknown, token?: string): Promise<T> {
  const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-profile-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await call("UserService/CreateUser", { user: { username: USER, password: PASSWORD, displayName: DISPLAY_NAME } });
  const { accessToken } = await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } });
  const make = async (content: string) => (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, accessToken)).name;
  await make("Groceries\n\nbread, apples");
  memos.task = await make("Garden\n\n- [ ] water the plants");
  memos.link = await make("Plans\n\nnext: [[Roadmap]]");

  proxy = new ForwardingProxy(server.url, { onRequest: (req) => void seen.push({ path: req.url ?? "", origin: req.headers.origin }) });
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base, QV_TEST_FONT_HOST: proxy.base } });
  await app.driver.manage().window().setRect({ width: 1200, height: 900 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
}, 180_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const errorToasts = () => js<string[]>("return [...document.querySelectorAll('[role=status][data-toast-kind=error] > span')].map((e) => e.textContent)");
const card = (name: string) => `[data-memo-name="${name}"]`;

async function sql(query: string): Promise<void> {
  const res = await app.invoke("plugin:sql|execute", { db: LOCAL_DB, query, values: [] });
  if (res.err) throw new Error(`${query}: ${res.err}`);
}

describe("signed in against the stand-in", () => {
  it("shows the user's name and memo total from the user service in the sidebar", async () => {
    const shown = () => js<[string, string]>("return ['sidebar-user-name', 'sidebar-memo-total'].map((id) => document.querySelector(`[data-testid=${id}]`)?.textContent ?? '')");
    let last: [string, string] = ["", ""];
    await waitFor(async () => ((last = await shown())[0] === DISPLAY_NAME && last[1] === "3") || undefined, 30_000, "the name and total in the sidebar").catch((e) => {
      throw new Error(`${(e as Error).message}; shown: ${JSON.stringify(last)}`);
    });
    expect(seen.some((r) => r.path.endsWith("/memos.api.v1.UserService/GetUserStats"))).toBe(true);
  });

  it("downloads a font picked in the settings through the shell and sets memo text in it", async () => {
    // what the settings do when a font is picked: the new general setting goes to the page at once
    await js("window.dispatchEvent(new CustomEvent('auth-general-setting-updated', { detail: { fontFamily: 'lxgw' } }))");
    const applied = () =>
      js<boolean>(
        "return [...document.fonts].some((f) => f.family.replace(/\"/g, '') === 'Quorvale Kai' && f.status === 'loaded') && getComputedStyle(document.documentElement).getPropertyValue('--font-sans').includes('Quorvale Kai')",
      );
    await waitFor(async () => (await applied()) || undefined, 60_000, "the downloaded font set");
    const asked = seen.filter((r) => r.path === "/fonts/lxgw-a8f84610bcd9.woff2");
    expect(asked).toHaveLength(1);
    // the shell's HTTP service asked, not the page (a page's request carries the app origin)
    expect(asked[0].origin).toBeUndefined();
    const taskCard = await openInPane(app, memos.task);
    const family = await js<string>(`return getComputedStyle(document.querySelector('${taskCard} .memo-markdown') ?? document.body).fontFamily`);
    expect(family).toContain("Quorvale Kai");
    await app.screenshot(path.join(OUT_DIR, "fonts-applied.png"));
  });

  it("tells the user when the lookup of a title link fails", async () => {
    const link = await app.find(`${await openInPane(app, memos.link)} .wiki-link-new`, 30_000);
    await sql("ALTER TABLE memo RENAME TO memo_aside");
    try {
      await link.click();
      await waitFor(async () => (await errorToasts()).includes("Could not look up memos") || undefined, 15_000, "the lookup failure shown");
    } finally {
      await sql("ALTER TABLE memo_aside RENAME TO memo");
    }
    // nothing was created or linked
    expect(await app.text(`[data-testid=object-pane] ${card(memos.link)} .wiki-link-new`)).toBe("Roadmap");
  });

  it("returns a task box whose save failed and says so", async () => {
    const box = await app.find(`${await openInPane(app, memos.task)} input.task-checkbox`, 30_000);
    await sql("CREATE TRIGGER e2e_refuse_writes BEFORE UPDATE ON memo BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END");
    try {
      await box.click();
      await waitFor(async () => (await errorToasts()).includes("Could not save the task; it is back as it was") || undefined, 15_000, "the save failure shown");
      await waitFor(async () => !(await box.isSelected()) || undefined, 5_000, "the box back to open");
    } finally {
      await sql("DROP TRIGGER e2e_refuse_writes");
    }
  });
});
