// The writing desk in the real shell against the stand-in's fake AI: a paper opened from a card's menu lands at
// the desk address, its outline rows, the materials panel (the count, a deleted memo, picks kept on reopening,
// search, sort by source, the 30-card limit) and the selection assists streamed through the shell's fetch.
// Screenshots go to e2e/out.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { clickSteady, OUT_DIR, openInPane, standInCall, waitFor, type DriverSession, type Profile, closeAll, openSignedIn } from "../src/harness";

const USER = "dora";
const PASSWORD = "dora-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token: string;
const uids: Record<string, string> = {};
let paper = "";

const call = <T>(method: string, body: unknown) => standInCall<T>(server.url, method, body, token);
const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);

// The pane's editor, reached through the element CodeMirror keeps on its content node.
const VIEW = "const c = document.querySelector('[data-testid=object-pane] [data-testid=memo-composer]:not([data-loading]) .cm-content'); const v = c && c.cmTile && c.cmTile.root && c.cmTile.root.view;";
const editorText = () => js<string | null>(`${VIEW} return v ? v.state.doc.toString() : null`);
const setEditorText = (text: string) => js(`${VIEW} v.focus(); v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: arguments[0] }, userEvent: "input.paste" })`, text);
const insertAt = (at: number, text: string) => js(`${VIEW} v.dispatch({ changes: { from: arguments[0], insert: arguments[1] }, userEvent: "input.type" })`, at, text);
const caretAt = (at: number) => js(`${VIEW} v.focus(); v.dispatch({ selection: { anchor: arguments[0] } })`, at);
/** Selects [from, to) and ends it with a real Shift release, as a keyboard selection ends. */
async function select(from: number, to: number): Promise<void> {
  await js(`${VIEW} v.focus(); v.dispatch({ selection: { anchor: arguments[0], head: arguments[1] } })`, from, to);
  await app.driver.actions({ async: true }).keyDown(Key.SHIFT).keyUp(Key.SHIFT).perform();
}

/** Where the paper's text stands: the pane's editor, the local row and the stand-in (for a failure's message). */
/** Where the paper stood at earlier steps, for the message of a later failure. */
const seen: string[] = [];

async function paperState(): Promise<string> {
  const local = await app.invoke("plugin:sql|select", {
    db: "sqlite:quorvale-local.db",
    query: "SELECT content, base_content, sync_status, local_update_time, update_time FROM memo WHERE name = ?",
    values: [`memos/${paper}`],
  });
  const remote = (await call<{ content: string; updateTime?: string }>("MemoService/GetMemo", { name: `memos/${paper}` }));
  const page = await js<{ status: string | null; toasts: string[] }>(
    "return { status: document.querySelector('[data-testid=pane-status] [data-testid=composer-status]')?.getAttribute('data-status') ?? null, toasts: [document.querySelector('[data-testid=toaster]')?.textContent ?? ''] }",
  );
  return `editor: ${JSON.stringify(await editorText())}; pane status: ${page.status}; toasts: ${JSON.stringify(page.toasts)}; local: ${JSON.stringify(local)}; stand-in: ${JSON.stringify([remote.content, remote.updateTime])}`;
}

const outlineRows = () => js<string[]>("return [...document.querySelectorAll('[data-testid=object-pane] .cm-paper-outline-item')].map((e) => e.textContent)");
const outlineCurrent = () => js<string[]>("return [...document.querySelectorAll('[data-testid=object-pane] .cm-paper-outline-current')].map((e) => e.textContent)");
const rowUids = () => js<string[]>("return [...document.querySelectorAll('[data-testid=material-row]')].map((e) => e.dataset.uid)");
const count = () => js<string | null>("const e = document.querySelector('[data-testid=materials-count]'); return e ? e.textContent : null");
const pickedOf = (uid: string) => js<boolean>("return document.querySelector(`[data-testid=material-row][data-uid=\"${arguments[0]}\"] input`).checked", uid);
const bodyHas = (text: string) => js<boolean>("return document.body.innerText.includes(arguments[0])", text);

async function atDesk(uid: string): Promise<void> {
  await js("location.hash = arguments[0]", `#/?memo=${uid}&desk=1`);
  await app.find("[data-testid=materials-panel]", 30_000);
  await waitFor(async () => (await editorText()) !== null || undefined, 30_000, "the paper's editor");
}

async function openDraft(sourceUid: string): Promise<string> {
  const r = await fetch(`${server.url}/api/v1/compose/drafts`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ sourceUid }),
  });
  return ((await r.json()) as { uid: string }).uid;
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-desk-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  ({ accessToken: token } = await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } }));
  for (const [key, content] of [
    ["cardA", "Rivers rise\n#water"],
    ["cardB", "Dams hold\n#water"],
    ["gone", "Drained lake\n#lake"],
    ["source", "# On water\nthe source card #water"],
  ]) {
    uids[key] = (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } })).name.slice("memos/".length);
  }
  await call("MemoService/DeleteMemo", { name: `memos/${uids.gone}` });

  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
  await app.find(`[data-testid=page-home] [data-memo-name="memos/${uids.source}"]`, 60_000);
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const PAPER = "# On water\nintro line\n## A\nThe passage sits here.\nNext line.\n\n## B\n```\n## X\n```\n##### Deep\nlast line";

describe("the writing desk in the shell", () => {
  it("the card's menu opens a paper at the desk; its outline lists A and B only, none marked above A", async () => {
    const card = await openInPane(app, `memos/${uids.source}`);
    await clickSteady(app, `${card} [data-testid=memo-action-menu]`);
    await clickSteady(app, "[data-menu-item=compose-article]");
    paper = await waitFor(
      async () => {
        const q = new URLSearchParams((await js<string>("return location.hash")).split("?")[1] ?? "");
        const memo = q.get("memo");
        return q.get("desk") === "1" && memo && memo !== uids.source ? memo : undefined;
      },
      30_000,
      "the desk address",
    );
    await app.find("[data-testid=materials-panel]", 30_000);
    await waitFor(async () => (await editorText())?.startsWith("# On water") || undefined, 30_000, "the paper in the pane's editor");

    // written as soon as the paper shows, while its load may still be under way: the text stays
    await setEditorText(PAPER);
    // the rows are A and B: no row for the title, the fenced "## X" or "##### Deep"
    await waitFor(async () => (await outlineRows()).join("|") === "- A|- B" || undefined, 10_000, "the outline rows A and B");
    await new Promise((r) => setTimeout(r, 1000));
    expect(await editorText()).toBe(PAPER);
    await caretAt(PAPER.indexOf("intro line") + 2);
    await waitFor(async () => (await outlineCurrent()).length === 0 || undefined, 10_000, "no row marked above A");
    await caretAt(PAPER.indexOf("Next line"));
    await waitFor(async () => (await outlineCurrent()).join() === "- A" || undefined, 10_000, "A marked");
    await caretAt(PAPER.indexOf("last line"));
    await waitFor(async () => (await outlineCurrent()).join() === "- B" || undefined, 10_000, "B marked under the fence and the deep heading");
    seen.push(`after the first case: ${await paperState()}`);
  });

  it("lists the paper's materials with their count and keeps picks without asking again on reopening", async () => {
    await waitFor(async () => (await rowUids()).length === 2 || undefined, 30_000, "two material rows");
    expect(await rowUids()).toEqual([uids.cardA, uids.cardB]);
    expect(await count()).toBe("2");
    expect(await pickedOf(uids.cardA)).toBe(true);
    await clickSteady(app, `[data-testid=material-row][data-uid="${uids.cardA}"]`);
    await waitFor(async () => (await pickedOf(uids.cardA)) === false || undefined, 10_000, "card A unpicked");
    await app.screenshot(path.join(OUT_DIR, "desk-materials.png"));

    // A materials request now would answer this list; the reopened paper must not ask.
    server.testing.ai.next("/api/v1/compose/materials", {
      status: 200,
      body: {
        sourceUid: uids.source,
        sourceTitle: "Reservoirs",
        sourceIsCollection: true,
        materials: [
          { uid: uids.cardB, via: "tag", label: "书摘·乙书" },
          { uid: uids.gone, via: "tag", label: "" },
          { uid: uids.cardA, via: "tag", label: "书摘·甲书" },
        ],
      },
    });
    await js("location.hash = '#/'");
    await app.find(`[data-testid=page-home] [data-memo-name="memos/${uids.source}"]`, 30_000);
    await atDesk(paper);
    seen.push(`reopened: ${await paperState()}`);
    await waitFor(async () => (await rowUids()).length === 2 || undefined, 30_000, "the rows again");
    expect(await count()).toBe("2");
    expect(await pickedOf(uids.cardA)).toBe(false);
    expect(await pickedOf(uids.cardB)).toBe(true);
    await clickSteady(app, `[data-testid=material-row][data-uid="${uids.cardA}"]`);
    await waitFor(async () => (await pickedOf(uids.cardA)) || undefined, 10_000, "card A picked again");
  });

  it("counts a deleted memo it cannot show, searches and sorts by source; a paper with 30 materials takes no more", async () => {
    // The list scripted above answers this paper's first request.
    const second = await openDraft(uids.source);
    await atDesk(second);
    await waitFor(async () => (await rowUids()).length === 2 || undefined, 30_000, "the rows the mirror has");
    expect(await count()).toBe("3");
    expect(await rowUids()).toEqual([uids.cardB, uids.cardA]);
    expect(await js<string>("return document.querySelector('[data-testid=materials-source]').textContent")).toBe("from the collection “Reservoirs”");
    await clickSteady(app, "[data-testid=materials-sort]");
    await waitFor(async () => (await rowUids()).join() === [uids.cardA, uids.cardB].join() || undefined, 10_000, "sorted by source");
    await clickSteady(app, "[data-testid=materials-search-toggle]");
    await (await app.find("[data-testid=materials-search]")).sendKeys("dams");
    await waitFor(async () => (await rowUids()).join() === uids.cardB || undefined, 10_000, "the search's one row");
    await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await rowUids()).length === 2 || undefined, 10_000, "the search closed");

    server.testing.ai.next("/api/v1/compose/materials", {
      status: 200,
      body: { sourceUid: uids.source, sourceTitle: "On water", sourceIsCollection: false, materials: Array.from({ length: 30 }, (_, i) => ({ uid: `gone${i}`, via: "tag", label: "" })) },
    });
    const third = await openDraft(uids.source);
    await atDesk(third);
    await waitFor(async () => (await count()) === "30" || undefined, 30_000, "thirty materials");
    expect(await js<boolean>("return document.querySelector('[data-testid=materials-add]').disabled")).toBe(true);
  });

  describe("selection assists", () => {
    const at = PAPER.indexOf("passage");

    it("blank text offers nothing; with no pick only Rephrase; a counterexample streams through the shell and lands under the passage's line", async () => {
      await atDesk(paper);
      await waitFor(async () => (await rowUids()).length === 2 || undefined, 30_000, "the materials");
      try {
        await waitFor(async () => (await editorText()) === PAPER || undefined, 30_000, "the paper");
      } catch (e) {
        throw new Error(`${(e as Error).message}; now ${await paperState()}; earlier: ${seen.join(" | ")}`);
      }
      const blank = PAPER.indexOf("\n\n## B");
      await select(blank, blank + 2);
      await new Promise((r) => setTimeout(r, 300));
      expect(await js<boolean>("return !!document.querySelector('[data-testid=assist-popover]')")).toBe(false);

      for (const u of [uids.cardA, uids.cardB]) await clickSteady(app, `[data-testid=material-row][data-uid="${u}"]`);
      await waitFor(async () => (!(await pickedOf(uids.cardA)) && !(await pickedOf(uids.cardB))) || undefined, 10_000, "nothing picked");
      await select(at, at + "passage".length);
      await app.find("[data-testid=assist-popover]", 10_000);
      const buttons = () => js<string[]>("return [...document.querySelectorAll('[data-testid=assist-popover] button[data-action]')].map((b) => b.dataset.action + ':' + (b.disabled ? 'off' : 'on'))");
      expect(await buttons()).toEqual(["expand:off", "rephrase:on", "counter:off", "cite:off"]);

      for (const u of [uids.cardA, uids.cardB]) await clickSteady(app, `[data-testid=material-row][data-uid="${u}"]`);
      await select(at, at + "passage".length);
      await waitFor(async () => (await buttons()).includes("counter:on") || undefined, 10_000, "the counterexample offered");
      await clickSteady(app, "[data-testid=assist-popover] button[data-action=counter]");
      await app.find("[data-testid=assist-answer][data-status=done]", 30_000);
      expect(await js<string>("return document.querySelector('[data-testid=assist-answer]').innerText")).toBe("Rivers rise\nDams hold");
      // the pane's formatting popover over the same selection leaves the answer uncovered
      const gap = await js<number | null>(
        "const a = document.querySelector('[data-testid=assist-popover]'); const f = document.querySelector('[data-testid=selection-popover]'); return a && f ? a.getBoundingClientRect().top - f.getBoundingClientRect().bottom : null",
      );
      expect(gap).not.toBeNull();
      expect(gap).toBeGreaterThanOrEqual(0);
      expect(await js<boolean>("return !!document.querySelector('[data-testid=assist-popover] [data-testid=ai-generated-notice]')")).toBe(true);
      await app.screenshot(path.join(OUT_DIR, "desk-assist.png"));

      // an edit above the passage moves it before it is adopted
      await insertAt(PAPER.indexOf("intro line"), "More ");
      await clickSteady(app, "[data-testid=assist-adopt]");
      const adopted = PAPER.replace("intro line", "More intro line").replace("The passage sits here.\n", "The passage sits here.\n\n> Rivers rise\n> Dams hold\n");
      await waitFor(async () => (await editorText()) === adopted || undefined, 10_000, "the quote under the passage's line");
      expect(await js<boolean>("return !!document.querySelector('[data-testid=assist-popover]')")).toBe(false);
    });

    it("a passage now there twice is not adopted; a cut stream leaves the text as it was", async () => {
      const base = "# On water\n## A\nThe passage sits here.\n## B\nend";
      await setEditorText(base);
      const p = base.indexOf("passage");
      await select(p, p + "passage".length);
      await clickSteady(app, "[data-testid=assist-popover] button[data-action=counter]");
      await app.find("[data-testid=assist-answer][data-status=done]", 30_000);
      // the recorded range no longer holds it, and it now occurs twice
      await insertAt(base.indexOf("## A"), "passage\n");
      const twice = base.replace("## A", "passage\n## A");
      await clickSteady(app, "[data-testid=assist-adopt]");
      await waitFor(async () => (await bodyHas("That passage changed while this was running. Select it again to adopt.")) || undefined, 10_000, "the stale passage told");
      expect(await editorText()).toBe(twice);

      await setEditorText(base);
      server.testing.ai.next("/api/v1/compose/assist", { cutAfter: 1 });
      await select(p, p + "passage".length);
      await clickSteady(app, "[data-testid=assist-popover] button[data-action=counter]");
      await app.find("[data-testid=assist-answer][data-status=error]", 30_000);
      expect(await js<boolean>("return !!document.querySelector('[data-testid=assist-adopt]')")).toBe(false);
      expect(await editorText()).toBe(base);
      await app.screenshot(path.join(OUT_DIR, "desk-assist-cut.png"));
    });
  });
});
