// Collections: members and titles read from the text, answer labels, and the chat against the stand-in as a
// page of the shell (streamed answers, history, refusals, broken streams, leaving mid-answer).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer, type ScriptedReply } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../tests/fakes/shell";
import { answerLinkLabel, answerParts, collectionMemberUids, collectionTitle, newCollectionContent } from "./model";
import type { ChatState } from "./model";

describe("collection text", () => {
  it.each([
    ["### Trip\n[[memo:a1]]\n[[memo:b2|B]] and [[memo:a1]] again", ["a1", "b2"]],
    ["```\n[[memo:c3]]\n```\n`[[memo:d4]]`", ["c3", "d4"]],
    ["### Empty", []],
    ["[[memo:-bad]] [[memo:ok#^blk|x]]", ["ok"]],
  ])("members of %j", (content, uids) => {
    expect(collectionMemberUids(content)).toEqual(uids);
  });

  it.each([
    ["### Trip to Kyoto\n[[memo:a]]", "Trip to Kyoto"],
    ["\n\n   ##   Spaced  \nrest", "Spaced"],
    ["####### seven", "# seven"],
    ["plain first", "plain first"],
    ["", ""],
  ])("title of %j", (content, title) => {
    expect(collectionTitle(content)).toBe(title);
  });

  it("a new collection is its title line and the first member's link", () => {
    expect(newCollectionContent("  Trip ")).toBe("### Trip");
    expect(newCollectionContent("Trip", "m1")).toBe("### Trip\n[[memo:m1]]");
  });

  it.each<[string | undefined, string, string | null]>([
    ["Rivers rise in spring every year", "", "Rivers rise …"],
    ["See [[memo:x|the dam]] now", "", "See the dam …"],
    ["short", "alias", "short"],
    [undefined, "An alias that is long", "An alias tha…"],
    ["  ", "", null],
  ])("answer label of snippet %j, alias %j", (snippet, alias, label) => {
    expect(answerLinkLabel(snippet, alias)).toBe(label);
  });

  it("answer parts keep text between links and every occurrence", () => {
    expect(answerParts("A [[memo:a1]] and [[memo:a1|x]].")).toEqual([
      { kind: "text", text: "A " },
      { kind: "link", uid: "a1", alias: "" },
      { kind: "text", text: " and " },
      { kind: "link", uid: "a1", alias: "x" },
      { kind: "text", text: "." },
    ]);
  });
});

let server: RunningServer;
let dataDir: string;
let page: ShellPage;
let chat: typeof import("./chat");
let errors: typeof import("../ai/errors");
const uid = (name: string) => name.slice("memos/".length);
let a = "";
let b = "";
let set = "";
let empty = "";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-collections-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  page = await openShellPage(new FakeShell(), { apiBase: server.url });
  const { userServiceClient, authServiceClient, memoServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username: "collector", password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username: "collector", password: "pw-1" } } });
  await page.session.acceptSignInResponse(answer, "/", false, { navigate: () => {}, completeSignIn: async () => {} });
  a = uid((await memoServiceClient.createMemo({ memo: { content: "雨水 rivers rise" } })).name);
  b = uid((await memoServiceClient.createMemo({ memo: { content: "Dams hold water" } })).name);
  set = uid((await memoServiceClient.createMemo({ memo: { content: `### Water\n[[memo:${a}]]\n[[memo:${b}]]`, collection: true } })).name);
  empty = uid((await memoServiceClient.createMemo({ memo: { content: "### Nothing", collection: true } })).name);
  chat = await import("./chat");
  errors = await import("../ai/errors");
}, 60_000);

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const path_ = () => `/api/v1/collections/${set}/chat`;

async function ask(state: ChatState, question: string, signal = new AbortController().signal) {
  const states: ChatState[] = [];
  const deltas: string[] = [];
  const outcome = await chat.runChatQuestion({ state, question, signal, onState: (s) => states.push(s), onDelta: (d) => deltas.push(d) });
  return { outcome, states, deltas, last: states.at(-1)! };
}

describe("collection chat", () => {
  it("streams an answer citing both members; the next question carries the conversation as history", async () => {
    const first = await ask({ uid: set, turns: [], cited: [] }, "What flows?");
    expect(first.outcome).toEqual({ ok: true });
    expect(first.states[0]!.turns).toEqual([{ role: "user", text: "What flows?" }]);
    expect(first.deltas.length).toBeGreaterThan(1);
    expect(first.last.cited).toEqual([a, b]);
    expect(first.last.turns.map((t) => t.role)).toEqual(["user", "assistant"]);
    expect(first.last.turns[1]!.text).toBe(first.deltas.join(""));
    expect(first.last.turns[1]!.text).toContain("(0 earlier turns)");
    const second = await ask(first.last, "And then?");
    expect(second.last.turns[3]!.text).toContain("(2 earlier turns)");
    expect(second.last.turns).toHaveLength(4);
  });

  it.each<[string, () => string, ScriptedReply | null, (e: unknown) => void]>([
    ["422 empty", () => `/api/v1/collections/${empty}/chat`, null, (e) => expect((e as { reason: string }).reason).toBe("collection_empty")],
    ["422 too big", path_, { status: 422, body: { code: "collection_too_big" } }, (e) => expect((e as { reason: string }).reason).toBe("collection_too_big")],
    ["422 unreadable", path_, { status: 422, raw: "<html>" }, (e) => expect((e as { reason: string }).reason).toBe("collection_empty")],
    ["500 with an AI code", path_, { status: 500, body: { code: "ai_timeout" } }, (e) => expect((e as { aiCode: string }).aiCode).toBe("ai_timeout")],
    ["an error event without ai_", path_, { events: [{ event: "delta", data: { text: "x" } }, { event: "error", data: { code: "boom" } }] }, (e) => expect((e as { aiCode: string }).aiCode).toBe("ai_upstream")],
    ["an unknown ai_ code", path_, { events: [{ event: "error", data: { code: "ai_new_thing" } }] }, (e) => expect((e as { aiCode: string }).aiCode).toBe("ai_internal")],
    ["no done", path_, { withoutDone: true }, (e) => expect((e as { aiCode: string }).aiCode).toBe("ai_empty")],
    ["cut inside a character", path_, { cutWithin: 0 }, (e) => expect(e instanceof errors.AINetworkError || (e as { aiCode?: string }).aiCode === "ai_empty").toBe(true)],
    ["cut between events", path_, { cutAfter: 2 }, (e) => expect(e instanceof errors.AINetworkError || (e as { aiCode?: string }).aiCode === "ai_empty").toBe(true)],
  ])("%s fails and restores the turns", async (_, target, script, check) => {
    const uidOf = target().split("/")[4]!;
    if (script) server.testing.ai.next(target(), script);
    const before = { uid: uidOf, turns: [{ role: "user" as const, text: "q0" }, { role: "assistant" as const, text: "a0" }], cited: ["x"] };
    // A question in Chinese: the first delta holds multi-byte characters, so a cut can fall inside one.
    const r = await ask(before, "为什么？");
    expect(r.outcome.ok).toBe(false);
    if (!r.outcome.ok) {
      expect(r.outcome.aborted).toBe(false);
      check(r.outcome.error);
    }
    expect(r.last).toEqual(before);
  });

  it.each([
    ["too big", () => new errors.CollectionChatBlockedError("collection_too_big"), "collection.chat-too-big"],
    ["empty", () => new errors.CollectionChatBlockedError("collection_empty"), "collection.chat-no-members"],
    ["an upstream failure", () => new errors.AIRequestError("ai_upstream", "x", 200), "ai.error.upstream"],
    ["no done", () => new errors.AIRequestError("ai_empty", "x", 200), "ai.error.empty"],
    ["a cut connection", () => new errors.AINetworkError("cut"), "ai.error.network"],
    ["anything else", () => new Error("?"), "collection.chat-failed"],
  ])("the error line of %s", async (_, error, key) => {
    const { chatErrorText } = await import("./ChatView");
    expect(chatErrorText(((k: string) => k) as never, error())).toBe(key);
  });

  it("leaving mid-answer aborts silently and leaves the turns as they were", async () => {
    const ac = new AbortController();
    const states: ChatState[] = [];
    const pending = chat.runChatQuestion({ state: { uid: set, turns: [], cited: [] }, question: "Slow?", signal: ac.signal, onState: (s) => states.push(s), onDelta: () => ac.abort() });
    const outcome = await pending;
    expect(outcome).toMatchObject({ ok: false, aborted: true });
    expect(states.at(-1)).toEqual({ uid: set, turns: [], cited: [] });
  });
});
