// The settings panel in the real shell against the stand-in (through a proxy that watches and can refuse
// the preference writes): each opening event lands on its section and anchor, Escape leaves the panel
// open, and a preference write is sent with its one field mask, survives a reload, and puts the old
// value back when it fails; a shortcut recorded in the shortcut editor holds over a restart; the settings page's fall-back for a non-administrator, and the phone-only
// assistant page going home in the wide main window.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { IncomingMessage } from "node:http";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, type Account } from "../../web/tests/sync/testing/profile";
import { chinese, clickSteady, makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;
let refuseWrites = false;
const writes: { body: string; refused: boolean }[] = [];

const isSettingWrite = (req: IncomingMessage) => (req.url ?? "").includes("UserService/UpdateUserSetting");

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-settings-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, appLock: { secret: "e2e settings app-lock key" } });
  // The first account is the administrator; the panel is looked at as a plain user.
  await createAccount(server.url);
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url, {
    onRequest(req) {
      if (!isSettingWrite(req)) return;
      const entry = { body: "", refused: refuseWrites };
      writes.push(entry);
      req.on("data", (c: Buffer) => (entry.body += c.toString("utf8")));
    },
    refuse: (req) => (isSettingWrite(req) && refuseWrites ? 503 : undefined),
  });
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await chinese(app);
  await signInWithPassword(app, account);
}, 120_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await proxy?.stop();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const dispatch = (name: string) => app.driver.executeScript(`window.dispatchEvent(new CustomEvent(${JSON.stringify(name)}))`);

/** The section the panel shows and where the anchor sits in the panel's content box (null without one). */
async function panelState(anchorId: string | null): Promise<{ section: string | null; anchorTop: number | null; boxHeight: number; atEnd: boolean }> {
  return app.driver.executeScript(
    `const box = document.querySelector("[data-testid=settings-content]");
     if (!box) return { section: null, anchorTop: null, boxHeight: 0, atEnd: false };
     const el = arguments[0] ? document.getElementById(arguments[0]) : null;
     return { section: box.getAttribute("data-section"),
              anchorTop: el ? el.getBoundingClientRect().top - box.getBoundingClientRect().top : null,
              boxHeight: box.clientHeight,
              atEnd: box.scrollTop >= box.scrollHeight - box.clientHeight - 2 };`,
    anchorId,
  );
}

const fontSizeShown = () => app.text("[data-testid=pref-font-size-value]");

describe("settings panel", () => {
  it.each([
    ["open-setting-panel", "preference", null],
    ["open-setting-panel-insight-delivery", "preference", null],
    ["open-setting-panel-daily-review", "daily-review", null],
    ["open-setting-panel-about", "about", "about-contact"],
    ["open-setting-panel-data-export", "data-export", null],
    ["open-setting-panel-import", "data-export", null],
    ["open-setting-panel-keyboard-shortcuts", "keyboard-shortcuts", null],
    // Sent while the panel is open on the preference section of the row before.
    ["open-setting-panel-app-lock", "my-account", "app-lock"],
  ])("%s lands on %s at %s", async (event, section, anchor) => {
    await dispatch(event);
    const state = await waitFor(
      async () => {
        const s = await panelState(anchor);
        if (s.section !== section) return undefined;
        // At its anchor: the group has scrolled to the top of the content box, or as near as the box can
        // scroll (a group near the end of a section).
        if (anchor && (s.anchorTop === null || s.anchorTop < -2 || (s.anchorTop > 40 && !s.atEnd))) return undefined;
        return s;
      },
      20_000,
      `${event} to show ${section}`,
      100,
    ).catch(async (e: unknown) => {
      throw new Error(`${String(e)}; the panel: ${JSON.stringify(await panelState(anchor))}`);
    });
    expect(state.section).toBe(section);
    if (anchor) expect(state.anchorTop).toBeLessThan(state.boxHeight);
  });

  it("stays open on Escape and closes on close-setting-panel", async () => {
    await dispatch("open-setting-panel");
    await app.find("[data-testid=preference-section]", 20_000);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.driver.sleep(300);
    expect((await app.driver.findElements({ css: "[data-testid=settings-panel]" })).length).toBe(1);
    await dispatch("close-setting-panel");
    await waitFor(async () => (await app.driver.findElements({ css: "[data-testid=settings-panel]" })).length === 0, 10_000, "the panel to close");
  });

  it("sends font size 19 with the mask font_size, keeps it over a reload, puts 16 back when the write fails, and sends nothing for the current value", async () => {
    const choose19 = async () => {
      await clickSteady(app, "[data-testid=pref-font-size]");
      await clickSteady(app, "[data-testid=sheet-fontSize] [data-testid=choice-19]");
    };
    await dispatch("open-setting-panel");
    expect(await fontSizeShown()).toBe("标准");

    refuseWrites = true;
    await choose19();
    await waitFor(async () => writes.some((w) => w.refused), 15_000, "the refused write");
    await app.find("[data-testid=toaster] [role=status]", 15_000);
    await waitFor(async () => (await fontSizeShown()) === "标准", 15_000, "16 to come back");
    refuseWrites = false;

    const before = writes.length;
    await choose19();
    await waitFor(async () => writes.length > before, 15_000, "the write");
    const sent = writes[writes.length - 1]!;
    expect(sent.refused).toBe(false);
    const body = JSON.parse(sent.body) as { setting: { generalSetting: Record<string, unknown> }; updateMask: string };
    // The path "font_size", as Connect JSON writes a field mask.
    expect(body.updateMask).toBe("fontSize");
    expect(body.setting.generalSetting).toEqual({ fontSize: "19" });
    await app.find("[data-testid=saved-mark]", 10_000);
    expect(await fontSizeShown()).toBe("大");

    await app.driver.navigate().refresh();
    await app.find("[data-testid=sidebar]", 60_000);
    await dispatch("open-setting-panel");
    await waitFor(async () => (await fontSizeShown()) === "大", 20_000, "19 after the reload");

    const count = writes.length;
    await choose19();
    await app.driver.sleep(800);
    expect(writes.length).toBe(count);
  });

  it("keeps a shortcut recorded in the editor over a restart of the app", async () => {
    const bold = "[data-testid=settings-keyboard-shortcuts] [data-shortcut='editor.bold']";
    const shown = () => app.text(bold);
    await dispatch("open-setting-panel-keyboard-shortcuts");
    await app.find(bold, 20_000);
    const before = await shown();
    const sent = writes.length;
    await clickSteady(app, bold);
    await app.find(`${bold}[data-recording]`, 10_000);
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys("9").keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await waitFor(async () => writes.length > sent, 15_000, "the override's write");
    await waitFor(async () => !(await shown()).includes("B") && (await shown()).includes("9"), 15_000, "the new keys on the button");
    const recorded = await shown();
    expect(recorded).not.toBe(before);
    await app.driver.sleep(500);

    await app.close();
    app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
    await app.find("[data-testid=sidebar]", 60_000);
    await dispatch("open-setting-panel-keyboard-shortcuts");
    await app.find(bold, 20_000);
    await waitFor(async () => (await shown()) === recorded, 20_000, `the recorded keys after the restart (shown: ${await shown()})`);
  });

  it("opens the account section for \"/setting?section=member\" when the user is no administrator", async () => {
    await app.driver.executeScript("location.hash = '#/setting?section=member'");
    const section = await waitFor(
      async () => (await app.driver.executeScript<string | null>("return document.querySelector('[data-testid=settings-page]')?.getAttribute('data-section') ?? null")) ?? undefined,
      20_000,
      "the settings page",
    );
    expect(section).toBe("my-account");
    await app.find("[data-testid=nickname-row]", 20_000);
  });

  it("sends /wechat-assistant, a page of phone layouts, home in the main window", async () => {
    const width = await app.driver.executeScript<number>("return window.innerWidth");
    expect(width).toBeGreaterThanOrEqual(768);
    await app.driver.executeScript("location.hash = '#/wechat-assistant'");
    await waitFor(async () => (await app.driver.executeScript<string>("return location.hash")) === "#/", 20_000, "the page to go home");
    expect((await app.driver.findElements({ css: "[data-testid=assistant-page]" })).length).toBe(0);
  });
});
