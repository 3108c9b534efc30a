// Scanning text in the real shell: the composer's scan item reads a picture rendered here (two paragraphs)
// with the shell's recognizer, puts the text in at the caret as two paragraphs and the picture in the
// draft; a blank picture leaves the draft as it was; the same picture twice is two scans.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, chinese, makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let pictures: string;
let account: Account;
let profile: Profile;
let app: DriverSession;

const editor = "[data-testid=memo-composer]:not([data-memo])";
const PARAGRAPHS = "Quorvale turns photos into notes.\n\nParagraphs stay apart.";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-scan-"));
  pictures = path.join(dataDir, "pictures");
  mkdirSync(pictures);
  execFileSync("pango-view", ["-q", "--font=Noto Sans CJK SC 36", "--margin=60", "-o", path.join(pictures, "page.png"), `--text=${PARAGRAPHS}`]);
  execFileSync("convert", ["-size", "900x500", "xc:white", path.join(pictures, "blank.png")]);
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await chinese(app);
  await signInWithPassword(app, account);
}, 120_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const editorText = () =>
  app.driver.executeScript<string>(
    `return [...document.querySelectorAll(${JSON.stringify(`${editor} .cm-line`)})].map((l) => l.textContent).join("\\n")`,
  );
const trayPictures = () => app.driver.executeScript<number>(`return document.querySelectorAll(${JSON.stringify(`${editor} [data-tray-item]`)}).length`);
const toasts = () => app.driver.executeScript<string>("return document.querySelector('[data-testid=toaster]')?.textContent ?? ''");

/** Gives the scan item's file input a picture, as the file dialog would. */
async function scan(file: string): Promise<void> {
  await app.driver.executeScript(
    `const i = document.querySelector(${JSON.stringify(`${editor} [data-testid=composer-scan-input]`)}); i.hidden = false; i.style.display = "block";`,
  );
  await (await app.find(`${editor} [data-testid=composer-scan-input]`)).sendKeys(path.join(pictures, file));
}

const idle = () => waitFor(async () => (await app.driver.findElements({ css: `${editor} [data-testid=composer-scan-text]:disabled` })).length === 0, 60_000, "the scan over");

describe("scan text", () => {
  it("puts a picture's paragraphs in at the caret and the picture in the draft; a blank picture changes nothing", async () => {
    await (await app.find(`${editor} .cm-content`, 30_000)).click();
    await app.driver.actions({ async: true }).sendKeys("Start ").perform();
    await waitFor(async () => (await editorText()) === "Start ", 10_000, "the typed text");

    await scan("page.png");
    await waitFor(async () => (await toasts()).includes("文字已插入"), 60_000, "the success toast");
    expect(await editorText()).toBe(`Start ${PARAGRAPHS}`);
    expect(await trayPictures()).toBe(1);
    await app.screenshot(path.join(OUT_DIR, "scan-inserted.png"));

    await scan("blank.png");
    await waitFor(async () => (await toasts()).includes("文字识别失败，请重试"), 60_000, "the failure toast");
    await idle();
    expect(await editorText()).toBe(`Start ${PARAGRAPHS}`);
    expect(await trayPictures()).toBe(1);
    await app.screenshot(path.join(OUT_DIR, "scan-blank.png"));

    // The same picture again is a second scan, at the caret (after the first one's text).
    await (await app.find(`${editor} .cm-content`)).click();
    await app.driver.actions({ async: true }).sendKeys(Key.chord(Key.CONTROL, Key.END)).sendKeys(" ").perform();
    await scan("page.png");
    await waitFor(async () => (await trayPictures()) === 2, 60_000, "the second picture");
    expect(await editorText()).toBe(`Start ${PARAGRAPHS} ${PARAGRAPHS}`);
  }, 240_000);
});
