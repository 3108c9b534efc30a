// The reading source in the real shell against the stand-in's fake provider: linking shows only the masked
// key, choosing books and starting fills the shelf as the round goes on, a trigger during a round is "already
// running", a book's insights follow their job's stages to the result, one next step added twice is one task
// of the actions memo, the cards' export name, unbinding with the memos, and the key in no log.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, clickSteady, makeProfile, screenshotWindow, signInWithPassword, startDriverSession, standInCall, waitFor, xdotool, type DriverSession, type Profile, closeAll } from "../src/harness";

/** The path of a file of that name in the folder or one level below, else "". */
function findFile(dir: string, name: string): string {
  try {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (e.isFile() && e.name === name) return path.join(dir, e.name);
    }
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (!e.isDirectory()) continue;
      try {
        if (readdirSync(path.join(dir, e.name)).includes(name)) return path.join(dir, e.name, name);
      } catch {
        /* unreadable */
      }
    }
  } catch {
    /* gone */
  }
  return "";
}

const KEY = "wrk-e2e-Reading-Key-91ab";
const KEY_PART = "Reading-Key";

let server: RunningServer;
let dataDir: string;
let account: Account;
let token: string;
let profile: Profile;
let app: DriverSession;
const serverLog: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-reading-"));
  server = await startServer({ dataDir, port: 0, log: (l) => void serverLog.push(l) });
  // Rounds and jobs move only when the test says so.
  server.testing.reading.setOptions({ tickMs: 0, cooldownMs: 0 });
  server.testing.readingAi.setTickMs(0);
  await createAccount(server.url);
  account = await createAccount(server.url);
  token = await signIn(server.url, account);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1300, height: 950 });
  await signInWithPassword(app, account, { english: true });
  // Every console line of the page from here on.
  await app.driver.executeScript(`
    window.__readingConsole = [];
    for (const level of ["log", "info", "warn", "error", "debug"]) {
      const original = console[level].bind(console);
      console[level] = (...args) => { window.__readingConsole.push(args.map((a) => { try { return typeof a === "string" ? a : JSON.stringify(a) ?? String(a); } catch { return String(a); } }).join(" ")); original(...args); };
    }`);
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const go = (hash: string) => app.driver.executeScript("location.hash = arguments[0]", hash);
const bodyText = () => app.driver.executeScript<string>("return document.body.innerText");
const waitText = (text: string, timeoutMs = 20_000) => waitFor(async () => ((await bodyText()).includes(text) ? true : undefined), timeoutMs, `"${text}" on the page`, 200);

async function wereadMemos(): Promise<{ name: string; content: string; source: string }[]> {
  const r = await standInCall<{ memos?: { name: string; content: string; source?: string }[] }>(server.url, "MemoService/ListMemos", { pageSize: 200 }, token);
  return (r.memos ?? []).map((m) => ({ name: m.name, content: m.content, source: m.source ?? "" }));
}

describe("reading source", () => {
  it("links with a typed key and shows only its masked form", async () => {
    await go("#/setting?section=reading-sync");
    await clickSteady(app, "[data-testid=reading-connect]");
    const input = await app.find("[data-testid=reading-key-input]");
    expect(await input.getAttribute("type")).toBe("password");
    await input.sendKeys("abc-nope");
    await app.find("[data-testid=reading-key-prefix-error]");
    expect(await (await app.find("[data-testid=reading-bind-submit]")).isEnabled()).toBe(false);
    await input.clear();
    await input.sendKeys(KEY);
    await (await app.find("[data-testid=reading-bind-submit]")).click();
    const masked = await app.text("[data-testid=reading-masked-credential]", 20_000);
    expect(masked).toBe("wrk-••••••91ab");
    expect(await bodyText()).not.toContain(KEY_PART);
  });

  it("choosing books and starting fills the shelf as the round goes on", async () => {
    await clickSteady(app, "[data-testid=reading-books-row]");
    await app.find("[data-testid=picker-book]", 20_000);
    // Only the first two books (by the picker's order) are kept on.
    const ids: string[] = await app.driver.executeScript(
      "return [...document.querySelectorAll('[data-testid^=picker-toggle-]')].map((e) => e.getAttribute('data-testid').slice('picker-toggle-'.length))",
    );
    for (const id of ids.filter((x) => x !== "wr-101" && x !== "wr-102")) await (await app.find(`[data-testid=picker-toggle-${id}]`)).click();
    await (await app.find("[data-testid=picker-save]")).click();
    await waitFor(async () => ((await app.driver.findElements({ css: "[data-testid=reading-book-picker]" })).length === 0 ? true : undefined), 20_000, "the picker to close");

    await go("#/weread");
    const start = await app.find("[data-testid=weread-found-start]", 20_000);
    await waitFor(async () => ((await start.isEnabled()) ? true : undefined), 20_000, "start enabled");
    await start.click();
    await app.find("[data-testid=weread-syncing-text]", 20_000);

    server.testing.reading.tick();
    await waitFor(async () => ((await app.driver.findElements({ css: "[data-testid=shelf-book]" })).length === 1 ? true : undefined), 30_000, "one book on the shelf");
    await app.find("[data-testid=weread-importing]");
    server.testing.reading.tick();
    await waitFor(async () => ((await app.driver.findElements({ css: "[data-testid=shelf-book]" })).length === 2 ? true : undefined), 30_000, "both books on the shelf");
    await app.screenshot(path.join(OUT_DIR, "reading-shelf.png"));
  });

  it("a trigger during a round shows the already-running toast", async () => {
    await go("#/setting?section=reading-sync");
    const button = await app.find("[data-testid=reading-sync-now]", 20_000);
    await waitFor(async () => ((await button.isEnabled()) ? true : undefined), 20_000, "sync now enabled");
    // A round started elsewhere, which the page has not heard of yet.
    await standInCall(server.url, "ReadingSyncService/TriggerReadingSync", { provider: "weread" }, token);
    await app.screenshot(path.join(OUT_DIR, "reading-settings.png"));
    await button.click();
    await waitText("A sync is already running");
    server.testing.reading.tick();
  });

  it("a book's insights answered with 202 show the stage labels, then the result without a reload", async () => {
    await go("#/weread/book/wr-101/insights");
    await clickSteady(app, "[data-testid=generate-insights]");
    // Until the 202 arrives the kind's own "generating" text shows; then the job's stage.
    await waitFor(async () => ((await (await app.find("[data-testid=job-stage-insights]", 20_000)).getAttribute("data-stage")) === "QUEUED" ? true : undefined), 15_000, "the queued stage");
    expect(await app.text("[data-testid=job-stage-insights]")).toBe("Queued…");
    server.testing.readingAi.advance();
    await waitFor(async () => ((await app.text("[data-testid=job-stage-insights]")) === "Gathering your cards…" ? true : undefined), 15_000, "the next stage label");
    for (let i = 0; i < 4; i++) server.testing.readingAi.advance();
    await app.find("[data-testid=insight]", 30_000);
    expect((await app.driver.findElements({ css: "[data-testid=job-stage-insights]" })).length).toBe(0);
  });

  it("adding one next step twice leaves one task in the actions memo, tag line last", async () => {
    await go("#/weread/book/wr-101");
    await clickSteady(app, "[data-testid=generate-nextSteps]");
    await app.find("[data-testid=job-stage-nextSteps]", 20_000);
    for (let i = 0; i < 5; i++) server.testing.readingAi.advance();
    await app.find("[data-testid=next-add]", 30_000);
    await app.driver.executeScript("const b = document.querySelector('[data-testid=next-add]'); b.click(); b.click();");
    await app.find("[data-testid=next-added]", 20_000);
    await app.screenshot(path.join(OUT_DIR, "reading-book.png"));
    const memo = await waitFor(
      async () => (await standInCall<{ memos?: { content: string }[] }>(server.url, "MemoService/ListMemos", { pageSize: 10, filter: 'tag in ["我的行动"]' }, token)).memos?.[0],
      30_000,
      "the actions memo on the server",
    );
    const lines = memo.content.split("\n");
    expect(lines.filter((l) => l.startsWith("- [ ] "))).toHaveLength(1);
    expect(lines.at(-1)).toBe("#我的行动");
  });

  it("exports a book whose title has a slash and a colon under a name with both made _", async () => {
    await go("#/weread/book/wr-102/cards");
    await app.find("[data-testid=book-card]", 20_000);
    await (await app.find("[data-testid=cards-export]")).click();
    // The system's save dialog opens on the suggested name: a folder is put before it and Return saves.
    const dialog = await waitFor(async () => xdotool(["search", "--onlyvisible", "--name", "^Save$"]).split("\n").filter(Boolean)[0], 20_000, "the save dialog");
    await new Promise((r) => setTimeout(r, 500));
    const folder = mkdtempSync(path.join(tmpdir(), "qv-e2e-export-"));
    xdotool(["windowfocus", "--sync", dialog]);
    xdotool(["key", "--window", dialog, "Home"]);
    xdotool(["type", "--window", dialog, `${folder}/`]);
    xdotool(["key", "--window", dialog, "Return"]);
    const name = "Cards of 设计_结构_ 写作笔记.md";
    const found = await waitFor(async () => findFile(folder, name) || undefined, 15_000, `${name} written`).catch((e: unknown) => {
      screenshotWindow(dialog, path.join(OUT_DIR, "reading-save-dialog.png"));
      throw new Error(`${String(e)}; in the folder: ${JSON.stringify(readdirSync(folder))}`);
    });
    const text = readFileSync(found, "utf8");
    expect(text.startsWith("# Cards of 设计/结构: 写作笔记\n\n> 「")).toBe(true);
    expect(text.endsWith("\n")).toBe(true);
    rmSync(folder, { recursive: true, force: true });
  });

  it("unbinding with the memos check box removes the imported memos", async () => {
    expect((await wereadMemos()).filter((m) => m.source === "weread").length).toBeGreaterThan(0);
    await go("#/setting?section=reading-sync");
    await clickSteady(app, "[data-testid=reading-unbind]");
    const box = await app.find(".unbind-delete-memos");
    expect(await box.isSelected()).toBe(false);
    await box.click();
    await (await app.find("[data-testid=reading-unbind-confirm]")).click();
    await app.find("[data-testid=reading-connect]", 20_000);
    expect((await wereadMemos()).filter((m) => m.source === "weread")).toEqual([]);
  });

  it("leaves the key in none of the shell's output, the page's console or the stand-in's log", async () => {
    await app.driver.executeScript("console.info('[e2e] console capture works')");
    const consoleLines = await app.driver.executeScript<string[]>("return window.__readingConsole");
    expect(consoleLines).toContain("[e2e] console capture works");
    // The shell's own lines are there: a line it is asked to write shows up.
    expect((await app.invoke("qv_test_report", { line: "reading output probe" })).err).toBeUndefined();
    await waitFor(async () => app.output().some((l) => l.includes("[test] reading output probe")) || undefined, 10_000, "the shell's probe line");
    for (const [where, lines] of [
      ["shell output", app.output()],
      ["page console", consoleLines],
      ["stand-in log", serverLog],
    ] as const) {
      expect(lines.filter((l) => l.includes(KEY_PART)), where).toEqual([]);
    }
  });
});
