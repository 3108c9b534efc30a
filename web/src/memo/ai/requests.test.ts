import { beforeEach, describe, expect, it, vi } from "vitest";
import { create, type MessageInitShape } from "@bufbuild/protobuf";
import { Memo_ArticleSchema, MemoSchema, type Memo } from "@quorvale/proto";

const toasts: string[] = [];
vi.mock("../../frame/toast", () => ({ toast: (message: string) => toasts.push(message) }));

const { finishMemoAi, memoAiMenuSlot, pendingMemoAi } = await import("./requests");

const t = (k: string) => k;
const ctx = { readonly: false, hostPage: "list" as const, t };
const memo = (over: MessageInitShape<typeof MemoSchema> = {}) => create(MemoSchema, { name: "memos/m1", content: "eight ch", ...over });
const ids = (m: Memo, readonly = false) => memoAiMenuSlot(m, { ...ctx, readonly }).map((e) => e.id);
const run = (m: Memo, id: string) => memoAiMenuSlot(m, ctx).find((e) => e.id === id)!.run(m);

beforeEach(() => {
  toasts.length = 0;
  finishMemoAi();
});

describe("the memo menu's AI entries", () => {
  it.each([
    ["an ordinary memo", memo(), ["recommend-tags", "compose-article", "luhmann-card"]],
    ["an article", memo({ article: create(Memo_ArticleSchema, {}) }), ["recommend-tags"]],
    ["a collection", memo({ collection: true }), ["recommend-tags", "luhmann-card"]],
    ["a card a split made", memo({ source: "luhmann_split" }), ["recommend-tags", "compose-article"]],
    ["a card from elsewhere", memo({ source: "weread" }), ["recommend-tags", "compose-article", "luhmann-card"]],
  ])("%s", (_, m, want) => {
    expect(ids(m)).toEqual(want);
  });

  it("offers nothing on a memo the user may not change", () => {
    expect(ids(memo(), true)).toEqual([]);
  });

  it.each([
    ["seven characters and spaces", " abc d e fg \n", null],
    ["eight characters", "abcd\nefgh", { kind: "split", memoName: "memos/m1" }],
  ])("the split of %s", (_, content, want) => {
    run(memo({ content }), "luhmann-card");
    expect(pendingMemoAi()).toEqual(want === null ? null : expect.objectContaining(want));
    expect(toasts).toEqual(want === null ? ["memo.luhmann-card-no-body"] : []);
  });

  it("each request is a new one, so the same memo opens a fresh dialog", () => {
    const m = memo();
    run(m, "recommend-tags");
    const first = pendingMemoAi();
    run(m, "recommend-tags");
    expect(pendingMemoAi()).toMatchObject({ kind: "tags", memo: m });
    expect(pendingMemoAi()!.seq).not.toBe(first!.seq);
    run(m, "compose-article");
    expect(pendingMemoAi()).toMatchObject({ kind: "article", memoName: "memos/m1" });
  });
});
