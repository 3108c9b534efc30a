// The compose client against the stand-in's fake compose service, as a page of the shell: materials of a
// paper opened from a card, streamed assists and drafts, and what each failure becomes.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer, type ScriptedReply } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../../tests/fakes/shell";

let server: RunningServer;
let dataDir: string;
let page: ShellPage;
let compose: typeof import("./composeClient");
let errors: typeof import("../../ai/errors");
const uid = (name: string) => name.slice("memos/".length);
let source: string;
let linked: string;
let tagged: string;
let paper: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-compose-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  page = await openShellPage(new FakeShell(), { apiBase: server.url });
  const { userServiceClient, authServiceClient, memoServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username: "composer", password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username: "composer", password: "pw-1" } } });
  await page.session.acceptSignInResponse(answer, "/", false, { navigate: () => {}, completeSignIn: async () => {} });
  tagged = uid((await memoServiceClient.createMemo({ memo: { content: "Rivers flood in spring #water" } })).name);
  linked = uid((await memoServiceClient.createMemo({ memo: { content: "Dams hold water back" } })).name);
  source = uid((await memoServiceClient.createMemo({ memo: { content: `# On water\nsee [[memo:${linked}]] #water` } })).name);
  await memoServiceClient.createMemo({ memo: { content: "unrelated" } });
  compose = await import("./composeClient");
  errors = await import("../../ai/errors");
  paper = uid((await compose.composeClient.openDraft(source)).name);
}, 60_000);

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("paper materials", () => {
  it("are the source's linked and same-tag memos, and name the source", async () => {
    const m = await compose.composeClient.paperMaterials(paper);
    expect([m.sourceUid, m.sourceTitle, m.sourceIsCollection]).toEqual([source, "On water", false]);
    expect(m.materials).toEqual([
      { uid: linked, via: "link", label: "" },
      { uid: tagged, via: "tag", label: "#water" },
    ]);
  });

  it("of a memo that is no paper are empty", async () => {
    expect((await compose.composeClient.paperMaterials(source)).materials).toEqual([]);
  });
});

const ASSIST = "/api/v1/compose/assist";

describe("streamed answers", () => {
  const run = (action: "counter" | "rephrase", materialUids: string[], signal?: AbortSignal) => {
    const deltas: string[] = [];
    return compose.composeClient.assist({ action, selection: "the passage", context: "x the passage y", materialUids }, signal, (d) => deltas.push(d)).then(
      (done) => ({ done, deltas }),
      (error: unknown) => ({ error, deltas }),
    );
  };

  it("stream deltas, then settle with the done event", async () => {
    const r = await run("counter", [tagged, linked]);
    expect(r).toMatchObject({ done: { text: "Rivers flood in spring #water\nDams hold water back", citedUids: [tagged, linked], empty: false } });
    expect(r.deltas.length).toBeGreaterThan(1);
    expect(r.deltas.join("")).toBe("Rivers flood in spring #water\nDams hold water back");
  });

  it.each<[string, ScriptedReply | null, () => string[], (e: unknown) => void]>([
    ["422: no material picked", null, () => [], (e) => expect(e).toBeInstanceOf(compose.ComposeAssistNoMaterialsError)],
    ["a stream without done", { withoutDone: true }, () => [tagged], (e) => expect((e as { aiCode?: string }).aiCode).toBe("ai_empty")],
    ["a stream cut after one event", { cutAfter: 1 }, () => [tagged], (e) => expect(e).toBeInstanceOf(errors.AINetworkError)],
    ["a 500 with an AI code", { status: 500, body: { code: "ai_upstream", message: "down" } }, () => [tagged], (e) => expect((e as { aiCode?: string }).aiCode).toBe("ai_upstream")],
    ["a 429", { status: 429, body: { code: "ai_rate_limited" } }, () => [tagged], (e) => expect((e as { aiCode?: string }).aiCode).toBe("ai_rate_limited")],
  ])("%s", async (_, script, picked, check) => {
    if (script) server.testing.ai.next(ASSIST, script);
    const r = await run("counter", picked());
    expect("error" in r).toBe(true);
    check((r as { error: unknown }).error);
  });

  it("rephrase needs no material", async () => {
    expect(await run("rephrase", [])).toMatchObject({ done: { text: "In other words: the passage", citedUids: [] } });
  });

  it("an abort ends the request", async () => {
    const ac = new AbortController();
    const pending = run("counter", [tagged, linked], ac.signal);
    ac.abort();
    const r = await pending;
    expect((r as { error: Error }).error.name).toBe("AbortError");
  });

  it("a draft streams its content; article_too_long becomes its AI code", async () => {
    server.testing.ai.next("/api/v1/compose/draft", { status: 200, raw: 'event: error\ndata: {"code":"article_too_long"}\n\n' });
    const failed = await compose.composeClient.draft({ memoUid: paper }, undefined, () => {}).catch((e: unknown) => e);
    expect((failed as { aiCode?: string }).aiCode).toBe("ai_article_too_long");
    const done = await compose.composeClient.draft({ memoUid: paper, materialUids: [linked] }, undefined, () => {});
    expect(done).toMatchObject({ content: "Dams hold water back", uncitedParagraphs: [], downgradedQuotes: 0 });
  });
});

describe("split client", () => {
  it("previews atoms, reads failures with the AI error reader", async () => {
    const { luhmannClient } = await import("../../memo/ai/luhmann");
    const two = uid((await page.api.memoServiceClient.createMemo({ memo: { content: "First idea here\n\nSecond idea #water" } })).name);
    const p = await luhmannClient.preview(two);
    expect(p.atoms.map((a) => a.title)).toEqual(["First idea here", "Second idea"]);
    expect(await luhmannClient.suggest(two, p.atoms)).toEqual([null, { type: "related", memoUid: tagged, snippet: expect.any(String) }]);
    server.testing.ai.next("/api/v1/luhmann-split/preview", { status: 500, body: { code: "ai_timeout", message: "slow" } });
    expect(await luhmannClient.preview(two).catch((e: unknown) => (e as { aiCode?: string }).aiCode)).toBe("ai_timeout");
    server.testing.ai.next("/api/v1/luhmann-split/commit", { status: 409, body: { message: "memo changed" } });
    const plain = (await luhmannClient.commit(two, [], "keep").catch((e: unknown) => e)) as Error;
    expect([plain.constructor.name, plain.message]).toEqual(["Error", "memo changed"]);
    const created = await luhmannClient.commit(two, [{ ...p.atoms[1]!, relatedUid: tagged }], "keep");
    expect(created).toHaveLength(1);
  });
});

describe("opening a paper", () => {
  it("opens the new paper at the desk, or tells the failure", async () => {
    const { openPaperFrom } = await import("./openPaper");
    const went: string[] = [];
    expect(await openPaperFrom(source, (to) => went.push(to))).toBe(true);
    expect(went).toHaveLength(1);
    const opened = new URL(went[0]!, "app://quorvale");
    expect([opened.pathname, opened.searchParams.get("desk")]).toEqual(["/", "1"]);
    expect((await compose.composeClient.paperMaterials(opened.searchParams.get("memo")!)).sourceUid).toBe(source);
    expect(await openPaperFrom("not-a-memo", (to) => went.push(to))).toBe(false);
    expect(went).toHaveLength(1);
  });
});
