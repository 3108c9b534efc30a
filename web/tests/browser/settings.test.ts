// The settings page in headless Chromium against the stand-in: its address (section, anchor and their
// fall-backs), the navigation editor of phone layouts, and the preference rows' writes.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeWechat, startServer, type FakeWechat, type RunningServer } from "@quorvale/server";
import { createClient } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { AuthService, SignInRequest_WechatCredentials_Client, UserService } from "@quorvale/proto";
import { createAccount, directClient, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;
let admin: Account;
let user: Account;
const logs: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-settings-"));
  // With the fake AI: the statistics read its insight overview.
  server = await startServer({
    dataDir,
    port: 0,
    log: (l) => logs.push(l),
    ai: {},
    appLock: { secret: "browser-test-app-lock-key" },
    wechatAssistantUrl: "https://assistant.example/chat",
  });
  process.env.QV_API_BASE = server.url;
  admin = await createAccount(server.url);
  user = await createAccount(server.url);
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const PHONE = { width: 390, height: 844 };

/** A page of the app at `route`, signed in as `account`, in English. */
async function open(route: string, account: Account, viewport = { width: 1280, height: 800 }) {
  const token = await signIn(server.url, account);
  // The account already has this device's time zone: the page's own time-zone write (made when the page is
  // idle, so late on a busy machine) would otherwise land among the writes a case counts.
  await createClient(
    UserService,
    createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [(next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req))] }),
  ).updateUserSetting({
    setting: { name: `${account.user}/settings/GENERAL`, value: { case: "generalSetting", value: { timezone: Intl.DateTimeFormat().resolvedOptions().timeZone } } },
    updateMask: { paths: ["timezone"] },
  });
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport });
  const { page } = opened;
  // The mask as it travels: Connect JSON writes the paths in lower camel case ("font_size" as "fontSize").
  const writes: { mask: string; setting: Record<string, unknown> }[] = [];
  const userUpdates: { mask: string; user: Record<string, unknown> }[] = [];
  page.on("request", (r) => {
    if (r.url().includes("UserService/UpdateUser") && !r.url().includes("UpdateUserSetting")) {
      const body = JSON.parse(r.postData() ?? "{}") as { updateMask?: string; user?: Record<string, unknown> };
      userUpdates.push({ mask: body.updateMask ?? "", user: body.user ?? {} });
    }
    if (!r.url().includes("UserService/UpdateUserSetting")) return;
    const body = JSON.parse(r.postData() ?? "{}") as { updateMask?: string; setting?: { generalSetting?: Record<string, unknown> } };
    writes.push({ mask: body.updateMask ?? "", setting: body.setting?.generalSetting ?? {} });
  });
  await goSignedIn(page, token, route);
  return { ...opened, writes, userUpdates };
}

const sectionOf = (page: Page) => page.getAttribute("[data-testid=settings-page]", "data-section");

describe("settings page", () => {
  it.each([
    ["/setting?section=member", "user", "my-account"],
    ["/setting?section=member", "admin", "member"],
  ] as const)("%s as %s shows %s", async (route, who, section) => {
    const { page, close } = await open(route, who === "admin" ? admin : user);
    await page.waitForSelector("[data-testid=settings-page]", { timeout: 60_000 });
    expect(await sectionOf(page)).toBe(section);
    await close();
  });

  it("scrolls to the navigation editor at phone width; dragging memos does nothing, dragging another entry saves the order", async () => {
    const { page, writes, close } = await open("/setting?section=navigation", user, PHONE);
    await page.waitForSelector("#navigation-settings [data-testid=nav-row-memos]", { timeout: 60_000 });
    expect(await sectionOf(page)).toBe("preference");
    // the scroll there is smooth: the rows are measured for the drags only once it has come to rest
    await page.waitForFunction(() => {
      const w = window as { navTops?: number[] };
      const top = document.getElementById("navigation-settings")!.getBoundingClientRect().top;
      const tops = (w.navTops = [...(w.navTops ?? []), top].slice(-5));
      return top >= -2 && top < 120 && tops.length === 5 && tops.every((t) => t === top);
    }, undefined, { polling: "raf" });
    const order = () => page.$$eval("[data-testid^=nav-row-]", (rows) => rows.map((r) => r.getAttribute("data-testid")!.slice("nav-row-".length)));
    const before = await order();
    expect(before[0]).toBe("memos");
    expect(await page.$("[data-testid=nav-handle-memos]")).toBeNull();

    const drag = async (fromCss: string, toCss: string) => {
      const from = (await page.locator(fromCss).boundingBox())!;
      const to = (await page.locator(toCss).boundingBox())!;
      await page.mouse.move(from.x + 10, from.y + from.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 10, from.y + from.height / 2 + ((to.y - from.y) * i) / 10);
      await page.mouse.up();
    };
    await drag("[data-testid=nav-row-memos]", "[data-testid=nav-row-walk]");
    await page.waitForTimeout(400);
    expect(await order()).toEqual(before);
    expect(writes).toEqual([]);

    // The same gesture on a handle moves the entry and sends the new order alone.
    await drag("[data-testid=nav-handle-walk]", "[data-testid=nav-row-todo]");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid^=nav-row-]")[1]?.getAttribute("data-testid") === "nav-row-walk");
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]!.mask).toBe("navigationOrder");
    expect((writes[0]!.setting.navigationOrder as string[]).slice(0, 3)).toEqual(["memos", "walk", "todo"]);
    expect(await page.getAttribute("[data-testid=nav-row-walk]", "data-status")).toBe("bottom-tab");
    await close();
  });

  it("normalises the reminder time before sending it, and sends nothing when it stays the same", async () => {
    const { page, writes, close } = await open("/setting?section=preference", user);
    await page.waitForSelector("[data-testid=pref-reminder-time]", { timeout: 60_000 });
    expect(await page.innerText("[data-testid=pref-reminder-time-value]")).toBe("08:00");
    await page.click("[data-testid=pref-reminder-time]");
    await page.fill("[data-testid=reminder-time-input]", "07:05");
    await page.click("[data-testid=reminder-time-done]");
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]).toEqual({ mask: "todoReminderTime", setting: { todoReminderTime: "07:05" } });
    await page.waitForSelector("[data-testid=saved-mark]");
    await page.click("[data-testid=pref-reminder-time]");
    await page.click("[data-testid=reminder-time-done]");
    await page.waitForTimeout(400);
    expect(writes).toHaveLength(1);
    await close();
  });
});

const toastText = (page: Page) => page.locator("[data-testid=toaster] [role=status] > span").last().innerText();

describe("account section", () => {
  it("saves a nickname cleaned of the zero-width space and the double space; refuses one letter and punctuation with the rule", async () => {
    const { page, userUpdates, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=nickname-row]", { timeout: 60_000 });
    for (const bad of ["a", "!!"]) {
      await page.fill("[data-testid=nickname-input]", bad);
      expect(await page.getAttribute("[data-testid=nickname-rules]", "data-valid")).toBe("false");
      await page.click("[data-testid=nickname-save]");
      await expect.poll(() => toastText(page)).toBe("2 to 16 characters, with at least one letter or digit");
      expect(await page.isVisible("[data-testid=nickname-editor]")).toBe(true);
    }
    expect(userUpdates).toEqual([]);
    await page.fill("[data-testid=nickname-input]", "Ann  Lee\u200B");
    await page.press("[data-testid=nickname-input]", "Enter");
    await page.waitForSelector("[data-testid=nickname-row]");
    expect(userUpdates).toEqual([{ mask: "displayName", user: expect.objectContaining({ displayName: "Ann Lee" }) }]);
    expect(await page.innerText("[data-testid=nickname-row-value]")).toBe("Ann Lee");
    await close();
  });

  it("binds a phone with the code the stand-in prints, the countdown starting at 60", async () => {
    const { page, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=phone-row]", { timeout: 60_000 });
    const phone = `139${String(Date.now() % 1e8).padStart(8, "0")}`;
    await page.fill("[data-testid=phone-input]", phone.slice(0, 10));
    expect(await page.isDisabled("[data-testid=sms-send]")).toBe(true);
    await page.fill("[data-testid=phone-input]", `${phone}99`);
    expect(await page.inputValue("[data-testid=phone-input]")).toBe(phone);
    await page.click("[data-testid=sms-send]");
    await page.waitForFunction(() => /^(60|59)s$/.test(document.querySelector("[data-testid=sms-send]")!.textContent ?? ""));
    expect(await page.isDisabled("[data-testid=sms-send]")).toBe(true);
    const line = logs.reverse().find((l) => l.includes(`+86${phone} code `));
    logs.reverse();
    const code = line!.slice(-6);
    await page.fill("[data-testid=phone-code]", code === "000000" ? "111111" : "000000");
    await page.click("[data-testid=phone-confirm]");
    await expect.poll(() => toastText(page)).toMatch(/code/i);
    expect(await page.isVisible("[data-testid=phone-dialog]")).toBe(true);
    await page.fill("[data-testid=phone-code]", code);
    await page.click("[data-testid=phone-confirm]");
    await page.waitForSelector("[data-testid=phone-dialog]", { state: "detached" });
    await expect.poll(() => page.innerText("[data-testid=phone-row-value]")).toBe(phone);
    await close();
  });

  it("without a phone asks for the word 注销 (spaces allowed), then signs out by itself", async () => {
    const { page, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=deletion-row]", { timeout: 60_000 });
    expect(await page.isDisabled("[data-testid=deletion-next]")).toBe(true);
    await page.check("[data-testid=deletion-agree]");
    await page.click("[data-testid=deletion-next]");
    for (const word of ["注 销", "delete"]) {
      await page.fill("[data-testid=deletion-word]", word);
      expect(await page.isDisabled("[data-testid=deletion-confirm]")).toBe(true);
    }
    await page.fill("[data-testid=deletion-word]", "  注销 ");
    await page.click("[data-testid=deletion-confirm]");
    await page.waitForSelector("[data-testid=deletion-step][data-step=done]");
    // Not at once: the page signs out on its own a moment later.
    await page.waitForTimeout(1500);
    expect(new URL(page.url()).pathname).toBe("/setting");
    await page.waitForFunction(() => location.pathname === "/auth", undefined, { timeout: 10_000 });
    await close();
  });
});

describe("statistics page", () => {
  it("shows the pulse and the year, and a day with memos leads to the list filtered by that day", async () => {
    const account = await createAccount(server.url);
    const memos = directClient(server.url, await signIn(server.url, account));
    for (const content of ["#work one", "#work two", "#idea three"]) await memos.createMemo({ memo: { content } });
    const { page, close } = await open("/stats", account);
    await page.waitForSelector("[data-testid=stats-pulse]", { timeout: 60_000 });
    // 3 memos in all: the first days of writing.
    expect(await page.getAttribute("[data-testid=stats-pulse]", "data-kind")).toBe("cold");
    expect(await page.innerText("[data-testid=pulse-recent]")).toBe("3");
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    const day = page.locator(`[data-testid=stats-day-${today}]`);
    expect(await day.getAttribute("data-heat")).toBe("2");
    // "work" was used twice in the last 14 days and never before: rising.
    expect(await page.innerText("[data-testid=themes-up]", { timeout: 30_000 })).toContain("#work\n0 → 2");
    await page.screenshot({ path: path.join(os.tmpdir(), "qv-stats-page.png"), fullPage: true });
    await day.click();
    await page.waitForFunction(() => location.pathname === "/");
    expect(new URL(page.url()).searchParams.get("filter")).toBe(`displayTime:${today}`);
    await close();
  });
});

describe("me page", () => {
  it("shows an administrator the nine admin rows in order and the statistics line; a plain user has no admin group", async () => {
    const memos = directClient(server.url, await signIn(server.url, admin));
    for (const content of ["#a one", "#b two"]) await memos.createMemo({ memo: { content } });
    const { page, close } = await open("/me", admin, PHONE);
    await page.waitForSelector("[data-testid=me-page]", { timeout: 60_000 });
    const rows = await page.$$eval("[data-testid=me-admin] [data-testid^=me-admin-]", (els) => els.map((e) => e.getAttribute("data-testid")!.slice("me-admin-".length)));
    expect(rows).toEqual(["member", "ops-stats", "system", "memo-related", "storage", "sso", "ai-tags", "notification", "feedback"]);
    // The account was made today: its first day.
    await expect.poll(() => page.innerText("[data-testid=me-stats-sub]")).toBe("2 memos · 2 tags · 1 day");
    await page.click("[data-testid=me-admin-storage]");
    await page.waitForFunction(() => location.pathname === "/setting" && location.search === "?section=storage");
    await close();

    const plain = await open("/me", user, PHONE);
    await plain.page.waitForSelector("[data-testid=me-page]", { timeout: 60_000 });
    expect(await plain.page.$("[data-testid=me-admin]")).toBeNull();
    // The lock-screen row waits for a PIN.
    expect(await plain.page.$("[data-testid=me-lock-screen]")).toBeNull();
    await plain.close();
  });
});

describe("user profile and its map", () => {
  const at = (latitude: number, longitude: number) => ({ placeholder: "", latitude, longitude });

  it("says a user who does not exist is not found", async () => {
    const { page, close } = await open("/u/no-such-person", user);
    await page.waitForSelector("[data-testid=profile-missing]", { timeout: 60_000 });
    expect(await page.getAttribute("[data-testid=profile-missing]", "data-reason")).toBe("not-found");
    expect(await page.innerText("[data-testid=profile-missing]")).toBe("User not found");
    expect(await page.$("[data-testid=profile-page]")).toBeNull();
    await close();
  });

  it("opens on the map tab from the address: a user without places sees the world at zoom 2 with the overlay", async () => {
    const account = await createAccount(server.url);
    await directClient(server.url, await signIn(server.url, account)).createMemo({ memo: { content: "nowhere in particular" } });
    const { page, close } = await open(`/u/${account.username}?view=map`, account);
    await page.waitForSelector("[data-testid=memo-map][data-state=empty]", { timeout: 60_000 });
    expect(await page.getAttribute("[data-testid=memo-map]", "data-zoom")).toBe("2");
    expect(await page.innerText("[data-testid=memo-map-empty]")).toBe("No location data found");
    expect(await page.$(".leaflet-control-attribution")).toBeNull();
    // The memo tab drops the view from the address and lists the memos.
    await page.click("[data-testid=profile-tab-memos]");
    await page.waitForFunction(() => location.search === "");
    await page.waitForSelector("[data-testid=profile-memos] :text('nowhere in particular')", { timeout: 30_000 });
    await close();
  });

  it("clusters two memos at one place, fits all three, shows snippets as text and 'No content'; every tile comes from the stand-in", async () => {
    const account = await createAccount(server.url);
    const memos = directClient(server.url, await signIn(server.url, account));
    const louvre = at(48.8606, 2.3376);
    await memos.createMemo({ memo: { content: "first at the Louvre", location: louvre } });
    await memos.createMemo({ memo: { content: "<b>bold</b> <img src=x onerror=\"document.title='pwned'\">", location: louvre } });
    await memos.createMemo({ memo: { content: "![](https://img.example/only-a-picture.png)", location: at(45.764, 4.8357) } });
    const { page, close } = await open(`/u/${account.username}?view=map`, account, { width: 1000, height: 900 });
    const tiles: { url: string; status: number }[] = [];
    const failed: string[] = [];
    page.on("response", (r) => {
      if (r.url().includes("/tiles/")) tiles.push({ url: r.url(), status: r.status() });
    });
    // Tiles the map itself gives up on when the view moves are aborted, not failed.
    page.on("requestfailed", (r) => {
      if (r.resourceType() === "image" && r.failure()?.errorText !== "net::ERR_ABORTED") failed.push(r.url());
    });
    await page.waitForSelector("[data-testid=memo-map][data-state=ready][data-markers='3']", { timeout: 60_000 });
    await page.waitForSelector(".custom-marker-cluster");
    await page.waitForTimeout(500);
    expect(await page.$$eval(".custom-marker-cluster", (els) => els.map((e) => e.textContent))).toEqual(["2"]);
    expect(await page.$$eval(".leaflet-marker-pane .memo-map-pin", (els) => els.length)).toBe(1);
    // Fitted: zoomed in from the world view, centred between Paris and Lyon.
    expect(Number(await page.getAttribute("[data-testid=memo-map]", "data-zoom"))).toBeGreaterThanOrEqual(5);
    const [lat, lng] = (await page.getAttribute("[data-testid=memo-map]", "data-center"))!.split(",").map(Number);
    expect(lat).toBeGreaterThan(45.7);
    expect(lat).toBeLessThan(48.9);
    expect(lng).toBeGreaterThan(2.3);
    expect(lng).toBeLessThan(4.9);

    await page.click(".leaflet-marker-pane .memo-map-pin");
    await page.waitForSelector(".memo-map-popup");
    expect(await page.innerText(".memo-map-popup .memo-map-snippet")).toBe("No content");
    expect(await page.$(".leaflet-popup-close-button")).toBeNull();
    expect(await page.getAttribute(".memo-map-popup a", "href")).toMatch(/^\/m\/[A-Za-z0-9-]+$/);
    await page.screenshot({ path: path.join(os.tmpdir(), "qv-memo-map.png") });

    // The cluster of one place opens into its two pins; a snippet with markup shows as text. A click on the
    // bare map closes the open popup first.
    const box = (await page.locator("[data-testid=memo-map]").boundingBox())!;
    await page.mouse.click(box.x + 30, box.y + box.height - 30);
    await page.waitForSelector(".memo-map-popup", { state: "detached" });
    await page.click(".custom-marker-cluster");
    await expect.poll(() => page.$$eval(".leaflet-marker-pane .memo-map-pin", (els) => els.length), { timeout: 10_000 }).toBe(3);
    const texts = new Set<string>();
    for (const pin of await page.$$(".leaflet-marker-pane .memo-map-pin")) {
      // Dispatched on the pin itself: an open popup may lie over the next one.
      await pin.dispatchEvent("click");
      await page.waitForTimeout(300);
      for (const t of await page.$$eval(".memo-map-popup .memo-map-snippet", (els) => els.map((e) => (e as HTMLElement).innerText))) texts.add(t);
    }
    expect([...texts].sort()).toEqual([`<b>bold</b> <img src=x onerror="document.title='pwned'">`, "No content", "first at the Louvre"].sort());
    expect(await page.$(".memo-map-popup b, .memo-map-popup img")).toBeNull();
    expect(await page.title()).not.toBe("pwned");

    expect(tiles.length).toBeGreaterThan(0);
    for (const tile of tiles) {
      expect(tile.url.startsWith(`${server.url}/tiles/light/`)).toBe(true);
      expect(tile.status).toBe(200);
    }
    expect(failed.filter((u) => u.includes("/tiles/"))).toEqual([]);
    await close();
  });
});

describe("semantic index switch", () => {
  it("turns on through the consent sheet and off at once", async () => {
    const { page, close } = await open("/setting?section=preference", await createAccount(server.url));
    const posts: unknown[] = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/api/v1/semantic-index") && r.method() === "POST") posts.push(JSON.parse(r.postData() ?? "null"));
    });
    await page.waitForSelector("[data-testid=pref-semantic-index]", { timeout: 60_000 });
    expect(await page.isChecked("[data-testid=pref-semantic-index]")).toBe(false);
    await page.click("[data-testid=pref-semantic-index]");
    await page.waitForSelector("[data-testid=semantic-index-consent]");
    expect(posts).toEqual([]);
    await page.click("[data-testid=semantic-index-enable]");
    await page.waitForSelector("[data-testid=semantic-index-consent]", { state: "detached" });
    await expect.poll(() => page.isChecked("[data-testid=pref-semantic-index]")).toBe(true);
    await page.click("[data-testid=pref-semantic-index]");
    await expect.poll(() => page.isChecked("[data-testid=pref-semantic-index]")).toBe(false);
    expect(await page.$("[data-testid=semantic-index-consent]")).toBeNull();
    expect(posts).toEqual([{ enabled: true }, { enabled: false }]);
    await close();
  });
});

describe("WeChat assistant page", () => {
  let wechat: FakeWechat;
  beforeAll(async () => {
    wechat = await startFakeWechat();
    server.testing.configureSignIn({
      wechat: { apiOrigin: wechat.apiOrigin },
      identityProviders: [{ name: "identity-providers/3", type: "WECHAT", title: "WeChat", config: { wechatConfig: { webAppId: "wxweb", webAppSecret: "s" } } }],
    });
  });
  afterAll(() => wechat?.close());

  it("a binding whose identity is not ready says so and never opens WeChat; two change pings within a second refresh the status once", async () => {
    const account = await createAccount(server.url);
    const token = await signIn(server.url, account);
    const bearer = createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [(next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req))] });
    wechat.setUser({ unionid: `u-${account.username}`, nickname: "Wen", withoutUnionid: true });
    await createClient(AuthService, bearer).bindWechat({ code: wechat.issueCode(), idpId: 0, client: SignInRequest_WechatCredentials_Client.MP, state: "" });

    const { page, close } = await open("/wechat-assistant", account, PHONE);
    let statusCalls = 0;
    page.on("request", (r) => {
      if (r.url().includes("WechatAssistantService/GetWechatAssistantStatus")) statusCalls++;
    });
    const popups: string[] = [];
    page.on("popup", (p) => popups.push(p.url()));
    await page.waitForSelector("[data-testid=binding-line][data-state=rebind]", { timeout: 60_000 });
    expect(await page.innerText("[data-testid=binding-button]")).toBe("Bind again");
    await page.click("[data-testid=assistant-open]");
    await expect.poll(() => toastText(page)).toBe("Bind your WeChat account again first");
    await page.waitForTimeout(300);
    expect(popups).toEqual([]);

    await page.waitForTimeout(1100);
    const before = statusCalls;
    await page.evaluate(async () => {
      window.dispatchEvent(new CustomEvent("quorvale:server-change-ping"));
      await new Promise((r) => setTimeout(r, 200));
      window.dispatchEvent(new CustomEvent("quorvale:server-change-ping"));
    });
    await page.waitForTimeout(900);
    expect(statusCalls - before).toBe(1);
    // A second later the next ping refreshes again.
    await page.waitForTimeout(300);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("quorvale:server-change-ping")));
    await expect.poll(() => statusCalls - before).toBe(2);
    await close();
  });

  it("is a phone page: at desktop width it goes home", async () => {
    const { page, close } = await open("/wechat-assistant", await createAccount(server.url));
    await page.waitForFunction(() => location.pathname === "/", undefined, { timeout: 60_000 });
    expect(await page.$("[data-testid=assistant-page]")).toBeNull();
    await close();
  });
});

describe("the keyboard shortcut editor", () => {
  /** The overrides the stand-in keeps for the account. */
  async function overridesOnServer(account: Account): Promise<Array<{ id: string; keyCombo: string }>> {
    const token = await signIn(server.url, account);
    const client = createClient(
      UserService,
      createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [(next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req))] }),
    );
    try {
      const setting = await client.getUserSetting({ name: `${account.user}/settings/KEYBOARD_SHORTCUTS` });
      return setting.value.case === "keyboardShortcutsSetting" ? setting.value.value.overrides.map((o) => ({ id: o.id, keyCombo: o.keyCombo })) : [];
    } catch {
      return [];
    }
  }

  it("records combinations, refuses a conflict within the scope and goes back to the default with Backspace", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await open("/", account);
    await page.waitForSelector("[data-testid=sidebar]", { timeout: 60_000 });
    // The section lives in the settings panel, which its own shortcut opens (not from a text field).
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Shift+Slash");
    const bold = "[data-shortcut='editor.bold']";
    await page.waitForSelector(bold, { timeout: 60_000 });
    expect(await page.innerText(bold)).toMatch(/Ctrl\s*B/);

    await page.click(bold);
    expect(await page.innerText(bold)).toBe("Press new keys…");
    await page.keyboard.press("Control+Shift+Equal");
    await page.waitForSelector(`${bold}:not([data-recording])`);
    await expect.poll(() => overridesOnServer(account)).toEqual([{ id: "editor.bold", keyCombo: "mod+=" }]);
    expect(await page.innerText(bold)).toMatch(/Ctrl\s*\+/);

    // Ctrl+I is italic's in the editor scope: refused, recording goes on until Escape.
    await page.click(bold);
    await page.keyboard.press("Control+i");
    expect(await page.innerText("[data-testid=shortcut-message]")).toBe("Already used by “Italic”");
    await page.keyboard.press("k");
    expect(await page.innerText("[data-testid=shortcut-message]")).toBe("Use at least one modifier key");
    await page.keyboard.press("Escape");
    await page.waitForSelector(`${bold}:not([data-recording])`);

    // The global scope has no Ctrl+I.
    await page.click("[data-shortcut='global.new-memo']");
    await page.keyboard.press("Control+i");
    await expect.poll(() => overridesOnServer(account)).toEqual([
      { id: "editor.bold", keyCombo: "mod+=" },
      { id: "global.new-memo", keyCombo: "mod+i" },
    ]);

    await page.click(bold);
    await page.keyboard.press("Backspace");
    await expect.poll(() => overridesOnServer(account)).toEqual([{ id: "global.new-memo", keyCombo: "mod+i" }]);
    await page.waitForFunction((css) => /Ctrl\s*B/.test(document.querySelector(css)?.textContent ?? ""), bold);

    await page.click("[data-testid=shortcuts-reset-all]");
    await expect.poll(() => overridesOnServer(account)).toEqual([]);
    await close();
  });
});
