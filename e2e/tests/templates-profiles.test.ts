// Templates across two application profiles of one account (two data directories, two shells of the test
// build) against one stand-in: app A loses the server and renames a template while app B edits another; back
// online A's queued rename meets the newer revision, the conflict toast offers "Sync mine" (again after a
// restart), and that puts both changes on the server and in both apps' template pickers. Each app reaches
// the server through a forwarding port of its own, closed to take A off the network.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { TemplateService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, chinese, freePort, makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

// The suite reads the simplified Chinese texts ("This template changed on another device. Your local edit is
// kept but not synced." and "Sync mine" in English).
const CONFLICT = "这套模板在别的设备上改过；你的本地改动还在，但还没同步。";
const SYNC_MINE = "同步我的改动";

let server: RunningServer;
let dataDir: string;
let account: Account;

interface App {
  name: string;
  profile: Profile;
  proxy: ForwardingProxy;
  driver: DriverSession;
}
const apps: App[] = [];

type Snapshot = { templates: [string, string, string][]; pending: number; conflict: boolean } | null;
const probe = <T>(app: App, method: string, ...args: unknown[]) => callProbe<T>(app.driver, "__QV_SYNC_PROBE__", method, ...args);
const snapshot = (app: App) => probe<Snapshot>(app, "templates");

async function templateService() {
  const token = await signIn(server.url, account);
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  return createClient(TemplateService, createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] }));
}

async function serverTemplates(): Promise<[string, string][]> {
  return (await (await templateService()).listTemplates({ parent: account.user })).templates.map((t) => [t.title, t.content]);
}

/** The shell on the app's profile, its engine running for the account's user. */
async function launch(app: App): Promise<void> {
  app.driver = await startDriverSession(app.profile, { env: { QV_TEST_API_BASE: app.proxy.base } });
  await app.driver.driver.manage().setTimeouts({ script: 120_000 });
}

async function running(app: App): Promise<void> {
  await waitFor(
    async () => {
      try {
        return (
          (await app.driver.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__")) && (await probe<string>(app, "syncUser")) === account.user
        );
      } catch {
        return false; // the page is loading
      }
    },
    60_000,
    `${app.name}'s sync engine`,
    200,
  );
}

async function openApp(name: string): Promise<App> {
  const proxy = new ForwardingProxy(server.url);
  await proxy.start();
  const app = { name, profile: makeProfile(), proxy } as App;
  apps.push(app);
  await launch(app);
  await chinese(app.driver);
  await signInWithPassword(app.driver, account);
  await running(app);
  return app;
}

/** Cycles until the app's template cache holds these [title, content] pairs with nothing queued. */
async function cacheHolds(app: App, want: [string, string][]): Promise<void> {
  let last: Snapshot = null;
  await waitFor(
    async () => {
      await probe(app, "syncNow");
      last = await snapshot(app);
      return !!last && last.pending === 0 && JSON.stringify(last.templates.map(([, t, c]) => [t, c])) === JSON.stringify(want);
    },
    40_000,
    `${app.name}'s template cache to hold ${JSON.stringify(want)} (last: ${JSON.stringify(last)})`,
    500,
  );
}

/** Texts of the toasts on screen. */
const toasts = (app: App) =>
  app.driver.driver.executeScript<string[]>(
    "return [...document.querySelectorAll('[data-testid=toaster] [role=status] > span:first-child')].map((e) => e.textContent)",
  );

async function conflictToastShown(app: App): Promise<void> {
  try {
    await waitFor(async () => (await toasts(app)).includes(CONFLICT), 40_000, `${app.name}'s template conflict toast`, 300);
  } catch (e) {
    // Say what was there instead.
    (e as Error).message += `; toasts ${JSON.stringify(await toasts(app))}, cache ${JSON.stringify(await snapshot(app))}`;
    throw e;
  }
}

/** The user's own templates as the list's new-memo menu offers them, in order. */
async function pickerTitles(app: App): Promise<string[]> {
  await (await app.driver.find("[data-testid=new-memo-button]", 30_000)).click();
  await (await app.driver.find("[data-testid=new-memo-template]")).click();
  const mine = `[data-testid=new-memo-template-submenu] [data-template-id^="${account.user}/templates/"]`;
  await app.driver.find(mine, 20_000);
  await app.driver.screenshot(path.join(OUT_DIR, `templates-profiles-picker-${app.name}.png`));
  const titles = await app.driver.driver.executeScript<string[]>(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.querySelector('.font-medium').textContent)",
    mine,
  );
  await app.driver.driver.executeScript("document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  await (await app.driver.find("[data-testid=new-memo-button]")).click();
  return titles;
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-templates-profiles-"));
  server = await startServer({ dataDir, port: await freePort(), log: () => {} });
  account = await createAccount(server.url);
  const service = await templateService();
  for (const [id, title, content, order] of [
    ["alpha", "Alpha", "### Alpha", 1],
    ["beta", "Beta", "### Beta", 2],
  ] as const) {
    await service.upsertTemplate({ parent: account.user, template: { name: "", title, content, order, aiSpec: "" }, templateId: id });
  }
  await Promise.all([openApp("a"), openApp("b")]);
}, 240_000);

afterAll(async () => {
  for (const app of apps) {
    await app.driver?.close();
    await app.proxy.stop();
    app.profile.dispose();
  }
  await server?.close().catch(() => {});
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("templates on two profiles of one account", () => {
  it("a rename made offline meets another device's edit: the conflict toast, again after a restart, and Sync mine keeps both", async () => {
    const [a, b] = apps;
    const seeded: [string, string][] = [
      ["Alpha", "### Alpha"],
      ["Beta", "### Beta"],
    ];
    await cacheHolds(a, seeded);
    await cacheHolds(b, seeded);
    const alpha = `${account.user}/templates/alpha`;
    const beta = `${account.user}/templates/beta`;

    // A off the network renames Alpha; its cycles fail and keep the rename queued.
    await a.proxy.stop();
    await probe(a, "saveTemplate", { name: alpha, title: "Alpha renamed", content: "### Alpha", order: 1 });
    await expect(probe(a, "syncNow")).rejects.toThrow(/connect/i);
    expect(await snapshot(a)).toMatchObject({ pending: 1, conflict: false });

    // B meanwhile edits Beta and pushes it: the server's revision moves past the one A's rename names.
    await probe(b, "saveTemplate", { name: beta, title: "Beta", content: "### Beta\n\nedited in b", order: 2 });
    await cacheHolds(b, [seeded[0]!, ["Beta", "### Beta\n\nedited in b"]]);
    expect(await serverTemplates()).toEqual([seeded[0], ["Beta", "### Beta\n\nedited in b"]]);

    // A back online: Aborted, the edit is kept on the device, not sent, and the toast says so.
    await a.proxy.start();
    await probe(a, "syncNow");
    await conflictToastShown(a);
    const conflicted = await snapshot(a);
    expect(conflicted).toMatchObject({ pending: 1, conflict: true });
    expect(conflicted!.templates.map(([, t]) => t)).toContain("Alpha renamed");
    await probe(a, "syncNow");
    expect(await serverTemplates()).toEqual([seeded[0], ["Beta", "### Beta\n\nedited in b"]]);

    // After a restart the first cycle tells again, or "Sync mine" would be out of reach.
    await a.driver.close();
    await launch(a);
    await a.driver.find("[data-testid=sidebar]", 60_000);
    await running(a);
    await probe(a, "syncNow");
    await conflictToastShown(a);
    await a.driver.screenshot(path.join(OUT_DIR, "templates-profiles-conflict.png"));
    expect(await serverTemplates()).toEqual([seeded[0], ["Beta", "### Beta\n\nedited in b"]]);

    // "Sync mine" lays A's rename over the server's list: both changes end on the server and in both apps.
    await a.driver.driver.executeScript(
      `const toast = [...document.querySelectorAll('[data-testid=toaster] [role=status]')].find((t) => t.textContent.includes(arguments[0]));
       [...toast.querySelectorAll('button')].find((x) => x.textContent === arguments[1]).click();`,
      CONFLICT,
      SYNC_MINE,
    );
    const both: [string, string][] = [
      ["Alpha renamed", "### Alpha"],
      ["Beta", "### Beta\n\nedited in b"],
    ];
    await waitFor(async () => JSON.stringify(await serverTemplates()) === JSON.stringify(both), 40_000, "both changes on the server", 300);
    await cacheHolds(a, both);
    await cacheHolds(b, both);
    expect(await snapshot(a)).toMatchObject({ pending: 0, conflict: false });
    for (const app of [a, b]) expect(await pickerTitles(app)).toEqual(["Alpha renamed", "Beta"]);
  }, 600_000);
});
