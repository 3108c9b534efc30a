// The split-into-cards dialog in a browser against the stand-in's fake AI: atoms and their tally, choices
// kept on the cached preview across openings, "skip" and "link" of suggestions, the disposition sent with the
// commit, the semantic index prompt and its consent sheet, and no preview or commit while the memo's edits
// are unsent.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { State } from "@quorvale/proto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn } from "../sync/testing/profile";
import { openPage, routeToStandIn, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
let page: Page;
let close: () => Promise<void>;
let memos: ReturnType<typeof directClient>;
const requests: { path: string; body: Record<string, unknown> }[] = [];
const uid = (name: string) => name.slice("memos/".length);
let related = "";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-split-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  const token = await signIn(server.url, await createAccount(server.url));
  memos = directClient(server.url, token);
  await memos.createMemo({ memo: { content: "Compost heat" } });
  related = uid((await memos.createMemo({ memo: { content: "Soil notes #soil" } })).name);

  ({ page, close } = await openPage("tests/browser/pages/split.html"));
  await routeToStandIn(page, /\/api\/v1\/(luhmann-split|semantic-index)/, server.url, token, {
    seen: (request) => {
      const { pathname } = new URL(request.url());
      const name = pathname.startsWith("/api/v1/luhmann-split/") ? pathname.slice("/api/v1/luhmann-split/".length) : request.method() === "POST" ? "index" : "";
      if (name) requests.push({ path: name, body: request.postDataJSON() });
    },
  });
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 120_000);

afterAll(async () => {
  await close?.();
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

beforeEach(async () => {
  requests.length = 0;
  await page.evaluate(() => {
    window.split.close();
    window.split.pushOk = true;
    localStorage.clear();
  });
});

/** A memo on the server and in the page, three paragraphs: the first like an older memo, the second sharing its tag. */
async function memo(content = "Compost heat\nkills seeds\n\nWorms need air #soil\n\nRain washes nitrogen away"): Promise<string> {
  const id = uid((await memos.createMemo({ memo: { content } })).name);
  await page.evaluate(([id, content]) => window.split.seed(id!, content!), [id, content]);
  return id;
}

async function open(id: string): Promise<void> {
  await page.evaluate((id) => window.split.open(id), id);
  await page.waitForSelector("[data-testid=luhmann-tally]");
}

const atomStates = () => page.$$eval("[data-testid=luhmann-atom]", (els) => els.map((e) => (e as HTMLElement).dataset.checked));
const tally = () => page.textContent("[data-testid=luhmann-tally]");
const previews = () => requests.filter((r) => r.path === "preview").length;
const atom = (i: number) => `[data-testid=luhmann-atom][data-index="${i}"]`;

describe("split dialog", () => {
  it("keeps an unchecked atom over closing and reopening; an edited memo gets a fresh preview", async () => {
    const id = await memo();
    await open(id);
    expect(await atomStates()).toEqual(["true", "true", "true"]);
    expect(await tally()).toBe("3 of 3 cards will be created");
    // the atom's text is shown as text
    expect(await page.textContent(`${atom(0)} .whitespace-pre-wrap`)).toBe("Compost heat\nkills seeds");
    await page.click(`${atom(2)} input[type=checkbox]`);
    expect(await tally()).toBe("2 of 3 cards will be created");

    await page.evaluate(() => window.split.close());
    await open(id);
    expect(await atomStates()).toEqual(["true", "true", "false"]);
    expect(previews()).toBe(1);

    await memos.updateMemo({ memo: { name: `memos/${id}`, content: "One idea\n\nAnother idea" }, updateMask: { paths: ["content"] } });
    await page.evaluate((id) => window.split.seed(id, "One idea\n\nAnother idea"), id);
    await page.evaluate(() => window.split.close());
    await open(id);
    expect(await atomStates()).toEqual(["true", "true"]);
    expect(previews()).toBe(2);
  });

  it("skip leaves a same atom out, link sends the related memo, the disposition goes with the commit", async () => {
    const id = await memo();
    await open(id);
    await page.waitForSelector(`${atom(1)} [data-testid=luhmann-suggestion]`);
    expect(await page.getAttribute(`${atom(0)} [data-testid=luhmann-suggestion]`, "data-type")).toBe("same");
    expect(await page.getAttribute(`${atom(1)} [data-testid=luhmann-suggestion]`, "data-type")).toBe("related");
    await page.click(`${atom(0)} [data-testid=luhmann-suggestion-toggle]`);
    await page.click(`${atom(1)} [data-testid=luhmann-suggestion-toggle]`);
    expect(await page.textContent(`${atom(0)} [data-testid=luhmann-suggestion-toggle]`)).toBe("Skipped");
    expect(await page.textContent(`${atom(1)} [data-testid=luhmann-suggestion-toggle]`)).toBe("Linked");
    expect(await atomStates()).toEqual(["false", "true", "true"]);
    await page.screenshot({ path: path.join(os.tmpdir(), "qv-split-dialog.png") });

    await page.click("[data-testid=luhmann-source-row]");
    await page.click("[data-testid=luhmann-disposition] [data-testid=choice-archive]");
    expect(await page.textContent("[data-testid=luhmann-source-row]")).toBe("Original noteArchive the original");
    await page.click("[data-testid=luhmann-submit]");
    await page.waitForSelector("[data-testid=luhmann-dialog]", { state: "detached" });
    await page.waitForFunction(() => window.split.toasts().includes("Created 2 cards"));

    const commit = requests.find((r) => r.path === "commit")!.body as { atoms: { title: string; relatedUid?: string; suggestion?: { type: string } }[]; disposition: string };
    expect(commit.disposition).toBe("archive");
    expect(commit.atoms.map((a) => [a.title, a.relatedUid, a.suggestion?.type])).toEqual([
      ["Worms need air", related, "related"],
      ["Rain washes nitrogen away", undefined, undefined],
    ]);
    expect((await memos.getMemo({ name: `memos/${id}` })).state).toBe(State.ARCHIVED);
    // a new preview after the commit: the memo's cached ones are gone
    await open(id);
    expect(previews()).toBe(2);
  });

  it("no preview and no commit while the memo's edits cannot be sent; retry goes on once they can", async () => {
    const id = await memo();
    await page.evaluate(() => (window.split.pushOk = false));
    await page.evaluate((id) => window.split.open(id), id);
    await page.waitForSelector("[data-testid=luhmann-error]");
    expect(await page.textContent("[data-testid=luhmann-error] span")).toBe("Split failed, please retry");
    expect(previews()).toBe(0);

    await page.evaluate(() => (window.split.pushOk = true));
    await page.click("[data-testid=luhmann-error] button");
    await page.waitForSelector("[data-testid=luhmann-tally]");

    await page.evaluate(() => (window.split.pushOk = false));
    await page.click("[data-testid=luhmann-submit]");
    await page.waitForFunction(() => window.split.toasts().includes("Split failed, please retry"));
    expect(requests.filter((r) => r.path === "commit")).toEqual([]);
    expect(await page.$("[data-testid=luhmann-dialog]")).not.toBeNull();

    await page.evaluate(() => (window.split.pushOk = true));
    await page.evaluate(() => window.split.clickToast("Retry"));
    await page.waitForFunction(() => window.split.toasts().includes("Created 3 cards"));
    expect(requests.filter((r) => r.path === "commit")).toHaveLength(1);
    expect(await page.evaluate(() => window.split.pushes.length)).toBeGreaterThanOrEqual(4);
  });

  it("offers the semantic index for atoms without suggestions; declining hides the offer for good, enabling ends it", async () => {
    const id = await memo("Compost heat\n\nA lone thought today");
    await open(id);
    await page.waitForSelector("[data-testid=semantic-index-prompt]");
    expect(await page.textContent("[data-testid=semantic-index-prompt] span")).toBe("1 card found no related notes. Turn on semantic index to find more.");
    await page.click("[data-testid=semantic-index-prompt] button");
    await page.click("[data-testid=semantic-index-decline]");
    expect(await page.$("[data-testid=semantic-index-prompt]")).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem("semantic-index-prompt-dismissed"))).toBe("1");

    await page.evaluate(() => (localStorage.clear(), window.split.close()));
    await open(id);
    await page.waitForSelector("[data-testid=semantic-index-prompt]");
    await page.click("[data-testid=semantic-index-prompt] button");
    await page.click("[data-testid=semantic-index-enable]");
    await page.waitForSelector("[data-testid=semantic-index-consent]", { state: "detached" });
    expect(await page.$("[data-testid=semantic-index-prompt]")).toBeNull();
    expect(requests.filter((r) => r.path === "index").map((r) => r.body)).toEqual([{ enabled: true }]);
  });
});
