import { MemoHistory_Source as Source, Visibility } from "@quorvale/proto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());
beforeEach(() => server.testing.setHistoryPolicy({ autoIntervalSeconds: 600 }));

const edit = (name: string, content: string) => alice.memos.updateMemo({ memo: { name, content }, updateMask: { paths: ["content"] } });
const versions = async (name: string) => (await alice.memos.listMemoHistories({ name })).histories.map((h) => [Source[h.source], h.content]);

describe("versions kept on their own", () => {
  it("keeps the text before a change by the policy's interval, never a blank one", async () => {
    const cases: [string, number | null, string[], [string, string][]][] = [
      ["every change (interval 0)", 0, ["b", "c"], [["AUTO", "b"], ["AUTO", "a"]]],
      ["first change only (the newest version is recent)", 600, ["b", "c"], [["AUTO", "a"]]],
      ["off", null, ["b", "c"], []],
    ];
    for (const [what, interval, edits, expected] of cases) {
      server.testing.setHistoryPolicy({ autoIntervalSeconds: interval });
      const m = await alice.memos.createMemo({ memo: { content: "a" } });
      for (const text of edits) await edit(m.name, text);
      expect(await versions(m.name), what).toEqual(expected);
    }
    server.testing.setHistoryPolicy({ autoIntervalSeconds: 0 });
    const blank = await alice.memos.createMemo({ memo: { content: "  " } });
    await edit(blank.name, "now text");
    await alice.memos.updateMemo({ memo: { name: blank.name, pinned: true }, updateMask: { paths: ["pinned"] } });
    expect(await versions(blank.name)).toEqual([]);
  });
});

describe("saving, listing and restoring", () => {
  it("lists the newest first in pages and counts the characters without white space", async () => {
    const m = await alice.memos.createMemo({ memo: { content: "x" } });
    for (const text of ["one", "two 二", "three\n 3"]) await alice.memos.createMemoHistory({ name: m.name, content: text });
    const first = await alice.memos.listMemoHistories({ name: m.name, pageSize: 2 });
    expect(first.histories.map((h) => [h.content, h.characterCount, Source[h.source]])).toEqual([
      ["three\n 3", 6, "MANUAL"],
      ["two 二", 4, "MANUAL"],
    ]);
    expect(first.histories[0]!.creator).toBe(alice.user);
    expect(first.histories[0]!.name).toMatch(new RegExp(`^${m.name}/histories/\\d+$`));
    const second = await alice.memos.listMemoHistories({ name: m.name, pageSize: 2, pageToken: first.nextPageToken });
    expect(second.histories.map((h) => h.content)).toEqual(["one"]);
    expect(second.nextPageToken).toBe("");
    const one = await alice.memos.getMemoHistory({ name: second.histories[0]!.name });
    expect(one.content).toBe("one");
  });

  it("restores a version, keeping the replaced text and the restored one", async () => {
    server.testing.setHistoryPolicy({ autoIntervalSeconds: 0 });
    const m = await alice.memos.createMemo({ memo: { content: "first #old", visibility: Visibility.PRIVATE } });
    await edit(m.name, "second #new");
    const [auto] = (await alice.memos.listMemoHistories({ name: m.name })).histories;
    const restored = await alice.memos.restoreMemoHistory({ name: auto!.name });
    expect([restored.name, restored.content, restored.tags]).toEqual([m.name, "first #old", ["old"]]);
    expect((await alice.memos.getMemo({ name: m.name })).content).toBe("first #old");
    expect(await versions(m.name)).toEqual([
      ["RESTORE", "first #old"],
      ["PRE_RESTORE", "second #new"],
      ["AUTO", "first #old"],
    ]);
  });

  it("answers others, bad names and gone versions with errors and changes nothing", async () => {
    const m = await alice.memos.createMemo({ memo: { content: "mine", visibility: Visibility.PUBLIC } });
    const v = await alice.memos.createMemoHistory({ name: m.name, content: "older" });
    const cases: [string, Promise<unknown>, string][] = [
      ["another user's list", bob.memos.listMemoHistories({ name: m.name }), "PermissionDenied"],
      ["another user's version", bob.memos.getMemoHistory({ name: v.name }), "PermissionDenied"],
      ["another user's restore", bob.memos.restoreMemoHistory({ name: v.name }), "PermissionDenied"],
      ["another user's save", bob.memos.createMemoHistory({ name: m.name, content: "x" }), "PermissionDenied"],
      ["a malformed name", alice.memos.getMemoHistory({ name: `${m.name}/histories/x` }), "InvalidArgument"],
      ["a version of another memo", alice.memos.getMemoHistory({ name: v.name.replace(m.name, "memos/nosuchmemo") }), "NotFound"],
      ["a version that never was", alice.memos.restoreMemoHistory({ name: `${m.name}/histories/999999` }), "NotFound"],
    ];
    for (const [what, call, code] of cases) expect((await codeOf(call)).code, what).toBe(code);
    expect((await alice.memos.getMemo({ name: m.name })).content).toBe("mine");
    expect(await versions(m.name)).toEqual([["MANUAL", "older"]]);
    await alice.memos.deleteMemo({ name: m.name });
    await alice.memos.createMemo({ memoId: m.name.slice("memos/".length), memo: { content: "again" } });
    expect(await versions(m.name)).toEqual([]);
  });
});
