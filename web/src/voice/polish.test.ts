// Voice polish as a page of the shell: the stand-in's streamed answer, answers cut anywhere in their bytes,
// the failures each answer becomes, and the memo text a result gives per style.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../tests/fakes/shell";
import { MemoryStorage } from "../../tests/fakes/browser";

let server: RunningServer;
let dataDir: string;
let page: ShellPage;
let polish: typeof import("./polish");
/** The next answer of the polish address, instead of the stand-in's. */
let canned: (() => Response) | null = null;

const POLISH = "/api/v1/ai/voice/polish";

function chunked(chunks: Uint8Array[], init: ResponseInit = { status: 200, headers: { "Content-Type": "text/event-stream" } }): Response {
  return new Response(
    new ReadableStream<Uint8Array>({
      start(c) {
        for (const chunk of chunks) c.enqueue(chunk);
        c.close();
      },
    }),
    init,
  );
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-polish-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  page = await openShellPage(new FakeShell(), {
    apiBase: server.url,
    intercept: (url) => {
      if (!url.endsWith(POLISH) || !canned) return undefined;
      const answer = canned();
      canned = null;
      return answer;
    },
  });
  const { userServiceClient, authServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username: "speaker", password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username: "speaker", password: "pw-1" } } });
  await page.session.acceptSignInResponse(answer, "/", false, { navigate: () => {}, completeSignIn: async () => {} });
  polish = await import("./polish");
}, 60_000);

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function collect(text = "x") {
  const seen: { event: string; data: unknown }[] = [];
  await polish.polishVoiceTranscript({ text }, { onStage1: (d) => seen.push({ event: "stage1", data: d }), onDone: (d) => seen.push({ event: "done", data: d }) });
  return seen;
}

async function failure(run: () => Promise<unknown>): Promise<unknown> {
  try {
    await run();
  } catch (e) {
    return e;
  }
  throw new Error("no failure");
}

describe("the stream", () => {
  const stage1 = { commandTags: [{ name: "周报" }], commandTodos: ["订 会议室 😀"] };
  const done = { title: "周五发布", note: "周五发布，带电脑。", inferredTags: [{ name: "发布" }], inferredTodos: [] };
  const text = `event: stage1\ndata: ${JSON.stringify(stage1)}\n\nevent: ping\ndata: {}\n\nevent: done\ndata: ${JSON.stringify(done)}\n\n`;
  const bytes = new TextEncoder().encode(text);

  it("yields each event once, complete, wherever the bytes are cut (mid-character too)", async () => {
    for (let cut = 0; cut <= bytes.length; cut++) {
      canned = () => chunked([bytes.slice(0, cut), bytes.slice(cut)]);
      expect(await collect(), `cut at ${cut}`).toEqual([
        { event: "stage1", data: stage1 },
        { event: "done", data: done },
      ]);
    }
    canned = () => chunked([...bytes].map((b) => Uint8Array.of(b)));
    expect((await collect()).map((e) => e.event)).toEqual(["stage1", "done"]);
  });

  it("asks the stand-in with the token and reads its two stages", async () => {
    const seen = await collect("嗯 周五的发布会，标签周报，待办 订会议室");
    expect(seen).toEqual([
      { event: "stage1", data: { commandTags: [{ name: "周报" }], commandTodos: ["订会议室"] } },
      { event: "done", data: { title: "周五的发布会", note: "周五的发布会。", inferredTags: [], inferredTodos: [] } },
    ]);
    const sent = page.sent.filter((r) => r.url.endsWith(POLISH)).at(-1)!;
    expect([sent.method, sent.headers["content-type"], /^Bearer .+/.test(sent.headers.authorization ?? "")]).toEqual(["POST", "application/json", true]);
  });

  it.each([
    ["a 400 with a JSON code", () => new Response(JSON.stringify({ code: "text_too_long" }), { status: 400 }), "text_too_long"],
    ["a 400 whose body is not JSON", () => new Response("<html>bad</html>", { status: 400 }), "ai_upstream"],
    ["a 400 with an empty code", () => new Response(JSON.stringify({ code: "" }), { status: 400 }), "ai_upstream"],
    ["a 502", () => new Response(JSON.stringify({ code: "ai_timeout" }), { status: 502 }), "ai_upstream"],
    ["an error event", () => chunked([new TextEncoder().encode('event: error\ndata: {"code":"ai_rate_limited"}\n\n')]), "ai_rate_limited"],
    ["an error event without a code", () => chunked([new TextEncoder().encode("event: error\ndata: {}\n\n")]), "ai_upstream"],
  ])("%s fails with its code", async (_, answer, code) => {
    canned = answer;
    const e = await failure(() => collect());
    expect([e instanceof polish.PolishFailedError, (e as { code?: string }).code, (e as Error).message]).toEqual([true, code, code]);
  });

  it("an event with bad JSON fails; a stream without done is no draft; an abort is the abort error", async () => {
    canned = () => chunked([new TextEncoder().encode("event: done\ndata: {not json\n\n")]);
    expect(await failure(() => collect())).toBeInstanceOf(SyntaxError);
    server.testing.ai.next(POLISH, { withoutDone: true });
    expect(await polish.composeVoicePolishDraft(" 你好 ")).toEqual({ raw: "你好", draft: null });
    const abort = new AbortController();
    abort.abort();
    const e = await failure(() => polish.polishVoiceTranscript({ text: "x", signal: abort.signal }));
    expect((e as Error).name).toBe("AbortError");
  });

  it("offline, the call fails as network", async () => {
    page.setOffline(true);
    try {
      const e = await failure(() => collect());
      expect((e as { code?: string }).code).toBe("network");
    } finally {
      page.setOffline(false);
    }
  });
});

describe("the draft", () => {
  it.each([
    [
      "stage1 tags A, B and done tags B, C give A, B, C; a todo in both stages appears once",
      { commandTags: [{ name: "A" }, { name: "B" }], commandTodos: ["买牛奶"] },
      { title: "T", note: "N", inferredTags: [{ name: "B" }, { name: "C" }], inferredTodos: [" 买牛奶  ", "寄信"] },
      { title: "T", note: "N", tags: ["A", "B", "C"], todos: ["买牛奶", "寄信"] },
    ],
    [
      "blank entries are dropped",
      { commandTags: [{ name: " " }], commandTodos: [""] },
      { title: "", note: "N", inferredTags: [{ name: "" }], inferredTodos: ["  "] },
      { title: "", note: "N", tags: [], todos: [] },
    ],
  ])("%s", (_, stage1, done, draft) => {
    expect(polish.draftOf(stage1, done)).toEqual(draft);
  });

  it("comes from the stand-in's stages; an empty transcript asks nothing", async () => {
    const before = page.sent.length;
    expect(await polish.composeVoicePolishDraft("   ")).toEqual({ raw: "", draft: null });
    expect(page.sent.length).toBe(before);
    expect(await polish.composeVoicePolishDraft("标签A，标签B，今天讨论 #B #C 的事，待办 买牛奶，记得 买牛奶")).toEqual({
      raw: "标签A，标签B，今天讨论 #B #C 的事，待办 买牛奶，记得 买牛奶",
      draft: { title: "今天讨论 的事", note: "今天讨论 的事，记得 买牛奶。", tags: ["A", "B", "C"], todos: ["买牛奶"] },
    });
  });

  it("a draft that renders blank is no draft", async () => {
    canned = () => chunked([new TextEncoder().encode('event: done\ndata: {"title":" ","note":"","inferredTags":[],"inferredTodos":[]}\n\n')]);
    expect(await polish.composeVoicePolishDraft("嗯")).toEqual({ raw: "嗯", draft: null });
  });
});

describe("rendering", () => {
  const draft = { title: " 周会 ", note: " 讨论发布。 ", tags: ["工作", " ", "发布 "], todos: ["订会议室", ""] };
  const result = { raw: "嗯 周会 讨论发布", draft };

  it.each([
    ["the whole draft", draft, "### 周会\n\n#工作 #发布\n\n讨论发布。\n\n- [ ] 订会议室"],
    ["an empty title, no tags, a note and no todos is the note alone", { title: "", note: "只有正文", tags: [], todos: [] }, "只有正文"],
    ["todos only", { title: "", note: " ", tags: [], todos: ["a", "b"] }, "- [ ] a\n- [ ] b"],
  ])("%s", (_, d, text) => {
    expect(polish.renderVoicePolishDraft(d)).toBe(text);
  });

  it.each([
    ["verbatim keeps the transcript", result, "verbatim", true, "嗯 周会 讨论发布"],
    ["note, standalone: everything", result, "note", true, "### 周会\n\n#工作 #发布\n\n讨论发布。\n\n- [ ] 订会议室"],
    ["note, appended: no title, no tags", result, "note", false, "讨论发布。\n\n- [ ] 订会议室"],
    ["no draft: the transcript", { raw: "原话", draft: null }, "note", true, "原话"],
    ["appended, a draft of only title and tags: the transcript", { raw: "原话", draft: { title: "T", note: "", tags: ["x"], todos: [] } }, "note", false, "原话"],
  ] as const)("%s", (_, r, style, standalone, text) => {
    expect(polish.voicePolishText(r as import("./polish").PolishResult, style, standalone)).toBe(text);
  });

  it.each([
    [null, "note"],
    ["verbatim", "verbatim"],
    ["note", "note"],
    ["raw", "note"],
  ])("a stored style %s reads as %s, and writing stores it", (stored, style) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem(polish.POLISH_STYLE_KEY, stored);
    expect(polish.readPolishStyle(storage)).toBe(style);
    polish.writePolishStyle("verbatim", storage);
    expect(storage.getItem("memos.voicePolish.style")).toBe("verbatim");
  });
});

describe("the voice note's polish", () => {
  it("takes the note of done; without done there is none", async () => {
    const abort = new AbortController();
    expect(await polish.polishForCapture("今天 嗯 很好", abort.signal)).toEqual({ done: true, note: "今天 很好。" });
    server.testing.ai.next(POLISH, { withoutDone: true });
    expect(await polish.polishForCapture("今天很好", abort.signal)).toEqual({ done: false, note: "" });
  });
});
