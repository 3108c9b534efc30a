// Scanning text in the real shell: the composer's scan item reads a picture rendered here (two paragraphs)
// with the shell's recognizer, puts the text in at the caret as two paragraphs and the picture in the
// draft; a blank picture leaves the draft as it was; the same picture twice is two scans. The list's new-memo
// menu makes a new memo of a scanned picture: its text, and the picture attached.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Memo } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, chinese, clickSteady, makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile, closeAll } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let pictureDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;

const editor = "[data-testid=probe-composer]";
const PARAGRAPHS = "Quorvale turns photos into notes.\n\nParagraphs stay apart.";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-scan-"));
  pictureDir = path.join(dataDir, "pictures");
  mkdirSync(pictureDir);
  execFileSync("pango-view", ["-q", "--font=Noto Sans CJK SC 36", "--margin=60", "-o", path.join(pictureDir, "page.png"), `--text=${PARAGRAPHS}`]);
  execFileSync("convert", ["-size", "900x500", "xc:white", path.join(pictureDir, "blank.png")]);
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await chinese(app);
  await signInWithPassword(app, account);
}, 120_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const probe = <T>(method: string, ...args: unknown[]) => callProbe<T>(app, "__QV_COMPOSER_PROBE__", method, ...args);
const editorText = async () => (await probe<string | null>("editorText")) ?? "";
/** Pictures in the draft: the composer anchors each kept picture in the text. */
const pictures = async () => ((await editorText()).match(/<!--img:/g) ?? []).length;
const toasts = () => app.driver.executeScript<string>("return document.querySelector('[data-testid=toaster]')?.textContent ?? ''");

/** Gives the scan item's file input a picture, as the file dialog would. */
async function scan(file: string): Promise<void> {
  await app.driver.executeScript(
    `const i = document.querySelector(${JSON.stringify(`${editor} [data-testid=composer-scan-input]`)}); i.hidden = false; i.style.display = "block";`,
  );
  await (await app.find(`${editor} [data-testid=composer-scan-input]`)).sendKeys(path.join(pictureDir, file));
}

// the scan item may sit on the bar or in "More"; its input, always there, tells a running scan
const idle = () => waitFor(async () => (await app.driver.findElements({ css: `${editor} [data-testid=composer-scan-input][data-scanning]` })).length === 0, 60_000, "the scan over");

describe("scan text", () => {
  it("puts a picture's paragraphs in at the caret and the picture in the draft; a blank picture changes nothing", async () => {
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 60_000, "the composer probe");
    await probe("mount", { cacheKey: "scan-e2e" });
    await (await app.find(`${editor} .cm-content`, 30_000)).click();
    await app.driver.actions({ async: true }).sendKeys("Start ").perform();
    await waitFor(async () => (await editorText()) === "Start ", 10_000, "the typed text");

    await scan("page.png");
    await waitFor(async () => (await toasts()).includes("文字已插入"), 60_000, "the success toast");
    await waitFor(async () => (await pictures()) === 1, 10_000, "the picture in the draft");
    const after = await editorText();
    expect(after.startsWith(`Start ${PARAGRAPHS}`), after).toBe(true);
    await app.screenshot(path.join(OUT_DIR, "scan-inserted.png"));

    await scan("blank.png");
    await waitFor(async () => (await toasts()).includes("文字识别失败，请重试"), 60_000, "the failure toast");
    await idle();
    expect(await editorText()).toBe(after);
    await app.screenshot(path.join(OUT_DIR, "scan-blank.png"));

    // The same picture again is a second scan.
    await (await app.find(`${editor} .cm-content`)).click();
    await scan("page.png");
    await waitFor(async () => (await pictures()) === 2, 60_000, "the second picture");
    expect((await editorText()).split(PARAGRAPHS).length - 1).toBe(2);
  }, 240_000);

  it("the list's new-memo menu makes a memo of the picture's text with the picture attached", async () => {
    await probe("unmount");
    await app.driver.executeScript("location.hash = '#/'");
    // The file dialog cannot be driven: the picker's input is shown instead of opened, and given the file.
    await app.driver.executeScript(`
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        if (this.type !== "file") return click.call(this);
        this.style.display = "block";
        this.dataset.testid = "e2e-picked-input";
      };`);
    await clickSteady(app, "[data-testid=new-memo-button]");
    await clickSteady(app, "[data-testid=new-memo-scan]");
    await (await app.find("[data-testid=e2e-picked-input]", 10_000)).sendKeys(path.join(pictureDir, "page.png"));
    const pane = "[data-testid=object-pane] [data-testid=memo-composer] .cm-content";
    await waitFor(async () => ((await app.driver.executeScript<string>(`return document.querySelector(${JSON.stringify(pane)})?.textContent ?? ""`)).includes("Paragraphs stay apart") ? true : undefined), 60_000, "the new memo in the pane");
    await app.screenshot(path.join(OUT_DIR, "scan-new-memo.png"));
    const client = directClient(server.url, await signIn(server.url, account));
    const created = await waitFor(async () => {
      const { memos } = await client.listMemos({ pageSize: 10 });
      return memos.find((m: Memo) => m.content.includes("Paragraphs stay apart") && m.attachments.length === 1);
    }, 60_000, "the memo with its picture on the server");
    expect(created.content).toBe(PARAGRAPHS);
    expect(created.attachments[0].type).toBe("image/png");
  }, 240_000);
});
