// The workspace's memo actions in the real shell against the stand-in: restoring an older version from the
// history panel, saving the share card as a picture through the save dialog, formatting from the selection
// popover in the pane's editor, and tagging two memos at once from the selection dock.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { callProbe, clickSteady, makeProfile, OUT_DIR, openInPane, signInWithPassword, standInCall, startDriverSession, waitFor, xdotool, type DriverSession, type Profile, closeAll } from "../src/harness";

const USER = "vera";
const PASSWORD = "vera-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let downloads: string;
let app: DriverSession;
let token: string;
const names: Record<string, string> = {};

const call = <T>(method: string, body: unknown) => standInCall<T>(server.url, method, body, token);
// JSON leaves out an empty tag list.
const serverMemo = async (name: string) => {
  const memo = await call<{ content: string; tags?: string[] }>("MemoService/GetMemo", { name });
  return { content: memo.content, tags: memo.tags ?? [] };
};
const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const textOf = (css: string) => js<string | null>("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", css);
const row = (key: string) => `[data-testid=page-home] [data-memo-name="${names[key]}"]`;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-ws-actions-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  ({ accessToken: token } = await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } }));
  for (const [key, content] of [
    ["versioned", "Versioned memo\n\nthe original wording"],
    ["shared", "Shared memo\n\na card to keep as a picture\n\n> see [[A page to write]] next"],
    ["tagA", "Tag me first"],
    ["tagB", "Tag me second #old\nbody"],
    ["untouched", "Left alone"],
    ["formatted", "Format me\n\nmake this word stand out"],
  ]) {
    names[key] = (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } })).name;
  }
  // The content change keeps the original wording as an automatic version.
  await call("MemoService/UpdateMemo", { memo: { name: names.versioned, content: "Versioned memo\n\nthe rewritten wording" }, updateMask: "content" });

  profile = makeProfile();
  // The save dialog starts in the user's downloads folder.
  downloads = path.join(profile.root, "Downloads");
  mkdirSync(downloads);
  writeFileSync(path.join(profile.env.XDG_CONFIG_HOME!, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
  await app.find(row("versioned"), 60_000);
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

async function paneMenu(item: string): Promise<void> {
  await clickSteady(app, "[data-testid=object-pane] [data-testid=pane-more] > button");
  await clickSteady(app, `[data-testid=object-pane] [data-testid=${item}]`);
}

describe("workspace memo actions in the shell", () => {
  it("restoring an older version puts its text back in the pane, the list and on the server, and it stays after a sync", async () => {
    const card = await openInPane(app, names.versioned);
    expect(await textOf(`${card} [data-memo-body]`)).toContain("the rewritten wording");
    await paneMenu("pane-menu-history");
    await clickSteady(app, "[data-testid=history-panel] [data-history-version]");
    await app.find("[data-testid=history-comparison]", 20_000);
    await clickSteady(app, "[data-testid=history-restore]");
    await clickSteady(app, "[data-testid=history-restore-confirm-action]");

    await waitFor(async () => (await textOf(`${card} [data-memo-body]`))?.includes("the original wording") || undefined, 20_000, "the old text in the pane");
    await waitFor(async () => (await textOf(row("versioned")))?.includes("the original wording") || undefined, 20_000, "the old text in the list");
    expect((await serverMemo(names.versioned)).content).toBe("Versioned memo\n\nthe original wording");

    // The local copy holds the restored text as synchronised, so no push brings the replaced one back.
    const synced = await callProbe<number | null>(app, "__QV_SYNC_PROBE__", "waitForContent", names.versioned, "Versioned memo\n\nthe original wording", 20_000);
    expect(synced).not.toBeNull();
    await app.driver.navigate().refresh();
    await app.find(row("versioned"), 60_000);
    expect(await textOf(row("versioned"))).toContain("the original wording");
    expect((await serverMemo(names.versioned)).content).toBe("Versioned memo\n\nthe original wording");
    await app.screenshot(path.join(OUT_DIR, "workspace-restored.png"));
  });

  it("sharing a memo as a picture saves a PNG of the card at twice its width into the downloads folder, a title link drawn where the card shows it", async () => {
    await openInPane(app, names.shared);
    await paneMenu("pane-menu-share");
    await app.find("[data-testid=share-dialog] .share-card-mount .card-body", 20_000);
    await app.screenshot(path.join(OUT_DIR, "workspace-share-dialog.png"));
    // where the title link stands in the card (it sits in a part of its own, positioned relative)
    const link = await js<{ x: number; y: number; w: number; h: number; card: number }>(
      `const card = document.querySelector("[data-testid=share-dialog] .share-card").getBoundingClientRect();
       const r = document.querySelector("[data-testid=share-dialog] .share-card .wiki-link-new").getBoundingClientRect();
       return { x: r.left - card.left, y: r.top - card.top, w: r.width, h: r.height, card: card.width };`,
    );
    await clickSteady(app, "[data-testid=share-save]");
    // The suggested name is taken as it stands.
    await waitFor(() => Promise.resolve(xdotool(["search", "--name", "^Save$"]) || undefined), 30_000, "the save dialog", 300);
    await waitFor(
      () => Promise.resolve(xdotool(["search", "--name", "^Save$", "windowfocus", "--sync", "key", "--delay", "50", "Return"]) !== "" || readdirSync(downloads).length > 0 || undefined),
      15_000,
      "the dialog answered",
      500,
    );
    const expected = `${names.shared.replace("/", "_")}.png`;
    await waitFor(() => Promise.resolve(readdirSync(downloads).includes(expected) || undefined), 30_000, "the picture in the downloads folder");
    const png = await waitFor(() => {
      const bytes = readFileSync(path.join(downloads, expected));
      return Promise.resolve(bytes.length > 1000 ? bytes : undefined);
    }, 10_000, "the picture written");
    writeFileSync(path.join(OUT_DIR, "workspace-share-card.png"), png);
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // IHDR: a 540 px card exported at scale 2
    expect(png.readUInt32BE(16)).toBe(1080);
    expect(png.readUInt32BE(20)).toBeGreaterThan(200);
    // The link's text is drawn where the card shows it: many shades of anti-aliased glyphs, not one flat colour.
    const scale = 1080 / link.card;
    const crop = `${Math.round(link.w * scale)}x${Math.round(link.h * scale)}+${Math.round(link.x * scale)}+${Math.round(link.y * scale)}`;
    const file = path.join(OUT_DIR, "workspace-share-card.png");
    const shades = execFileSync("convert", [file, "-crop", crop, "+repage", "-format", "%k", "info:"], { encoding: "utf8" });
    expect(Number(shades), crop).toBeGreaterThan(10);
    await waitFor(async () => (await js<number>("return document.querySelectorAll('[data-testid=share-dialog]').length")) === 0 || undefined, 10_000, "the dialog closed");
  });

  it("the selection popover's Bold wraps the word selected in the pane's editor", async () => {
    await openInPane(app, names.formatted!);
    await app.driver.actions({ async: true }).doubleClick(await app.find(row("formatted"))).perform();
    const content = "[data-testid=object-pane] [data-testid=memo-composer]:not([data-loading]) .cm-content";
    await app.find(content, 30_000);
    // the keyboard selects the last word, as a user would
    await (await app.find(content)).click();
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys(Key.END).keyDown(Key.SHIFT).sendKeys(Key.ARROW_LEFT).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await clickSteady(app, '[data-testid=selection-popover][data-formats] [data-format="editor.format-bold"]');
    await waitFor(async () => (await textOf(content))?.includes("make this word stand **out**") || undefined, 10_000, "the word in bold marks");
    await app.screenshot(path.join(OUT_DIR, "workspace-popover-format.png"));
    await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
  });

  it("the selection dock adds a tag to the two picked memos and to no other", async () => {
    await js("location.hash = '#/'");
    await clickSteady(app, "[data-testid=view-menu] > button");
    await waitFor(
      async () =>
        (await js<boolean>(
          "const b = [...document.querySelectorAll('[data-testid=view-menu] [role=menuitemcheckbox]')].find((e) => e.textContent.includes('Select memos')); if (!b) return false; b.click(); return true",
        )) || undefined,
      10_000,
      "the select entry",
    );
    await app.find("[data-testid=selection-dock]", 20_000);
    await clickSteady(app, row("tagA"));
    await clickSteady(app, row("tagB"));
    await clickSteady(app, "[data-testid=dock-tags]");
    const search = await app.find("[data-testid=add-tags-search]", 20_000);
    await search.sendKeys("batchtag");
    await clickSteady(app, "[data-testid=add-tags-dialog] [data-tag-row=batchtag]");
    await clickSteady(app, "[data-testid=add-tags-save]");

    for (const key of ["tagA", "tagB"])
      await waitFor(async () => (await serverMemo(names[key]!)).tags.includes("batchtag") || undefined, 30_000, `the tag on ${key}`);
    // a new first line, or the end of a first line that already holds a tag
    expect((await serverMemo(names.tagA)).content).toBe("#batchtag\nTag me first");
    expect((await serverMemo(names.tagB)).content).toBe("Tag me second #old #batchtag\nbody");
    expect((await serverMemo(names.untouched)).tags).not.toContain("batchtag");
    await waitFor(async () => (await js<number>("return document.querySelectorAll('[data-testid=selection-dock]').length")) === 0 || undefined, 10_000, "selection mode over");
  });
});
