import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { AttachmentSchema, MemoSchema, State, Visibility, type Memo } from "@quorvale/proto";
import { buildMergedMemo, mergeTitle } from "./mergeText";
import { MERGE_SESSION_KEY, mergeMemos, readMergeSession, resumeMerge, sessionSteps, undoMerge, type MergeDeps, type MergeSession } from "./merge";
import { runPool } from "./pool";

const memo = (uid: string, content: string, at: number, extra: Omit<Partial<Memo>, "$typeName"> = {}): Memo =>
  create(MemoSchema, { name: `memos/${uid}`, content, createTime: timestampFromMs(at), visibility: Visibility.PRIVATE, state: State.NORMAL, ...extra });

describe("merged text", () => {
  it("orders by creation, joins with a rule, and turns links between the sources into titles or aliases", () => {
    const a = memo("a", "# Alpha title\n\nA's text  \n", 1000);
    const b = memo("b", "B refers to [[memo:a]] and [[memo:a|the first]] and [[memo:zz]]", 2000);
    expect(buildMergedMemo([b, a]).content).toBe("# Alpha title\n\nA's text\n\n---\n\nB refers to Alpha title and the first and [[memo:zz]]");
  });

  it("closes a fence left open and falls back to a fixed title when a source has no text line", () => {
    const a = memo("a", "![img](x.png)\n```", 1);
    const b = memo("b", "see [[memo:a]]", 2);
    expect(buildMergedMemo([a, b]).content).toBe("![img](x.png)\n```\n```\n\n---\n\nsee 这条笔记");
  });

  it("takes the most private visibility and the union of attachments with their first source", () => {
    const att = (name: string) => create(AttachmentSchema, { name });
    const a = memo("a", "a", 1, { visibility: Visibility.PUBLIC, attachments: [att("attachments/1"), att("attachments/2")] });
    const b = memo("b", "b", 2, { visibility: Visibility.PROTECTED, attachments: [att("attachments/2"), att("attachments/3")] });
    const c = memo("c", "c", 3, { visibility: Visibility.VISIBILITY_UNSPECIFIED });
    const merged = buildMergedMemo([c, b, a]);
    expect(merged.visibility).toBe(Visibility.PROTECTED);
    expect(merged.attachments).toEqual([
      { name: "attachments/1", origin: "memos/a" },
      { name: "attachments/2", origin: "memos/a" },
      { name: "attachments/3", origin: "memos/b" },
    ]);
    expect(buildMergedMemo([c, memo("d", "d", 4, { visibility: Visibility.VISIBILITY_UNSPECIFIED })]).visibility).toBe(Visibility.PRIVATE);
  });

  it.each([
    ["\n```js\n![pic](p)\n> ## **Head** `x` [y]", "Head x y"],
    ["一二三四五六七八九十一二三四五六七八九十一二三四五", "一二三四五六七八九十一二三四五六七八九十一二三四…"],
    ["", ""],
  ])("title of %j", (content, title) => {
    expect(mergeTitle(content)).toBe(title);
  });
});

function world(memos: Memo[], faults: { read?: string; create?: boolean; archive?: (name: string) => boolean; attach?: boolean } = {}) {
  const state = new Map(memos.map((m) => [m.name, m.state]));
  const saved: Array<MergeSession | null> = [];
  const created: Array<{ content: string }> = [];
  const attached: Array<[string, string[]]> = [];
  const deps: MergeDeps = {
    async read(name) {
      if (faults.read === name) throw new Error("gone");
      return memos.find((m) => m.name === name)!;
    },
    async setState(name, s) {
      if (s === State.ARCHIVED && faults.archive?.(name)) throw new Error("offline");
      state.set(name, s);
    },
    async create(m) {
      if (faults.create) throw new Error("refused");
      created.push(m);
      state.set("memos/merged", State.NORMAL);
      return memo("merged", m.content, 9);
    },
    async moveAttachments(name, names) {
      if (faults.attach) throw new Error("offline");
      attached.push([name, names]);
    },
    refresh() {},
    saveSession: (s) => saved.push(s && structuredClone(s)),
  };
  return { deps, state, saved, created, attached, faults };
}

describe("merge run", () => {
  const a = memo("a", "A", 1, { attachments: [create(AttachmentSchema, { name: "attachments/x" })] });
  const b = memo("b", "B [[memo:a]]", 2);

  it("creates the merged memo, records the session before archiving, archives every source and moves the attachments", async () => {
    const w = world([a, b]);
    const result = await mergeMemos(["memos/a", "memos/b"], w.deps);
    expect(result).toMatchObject({ status: "merged", mergedName: "memos/merged", archivedNames: ["memos/a", "memos/b"], pendingNames: [], session: null });
    expect(w.saved[0]).toMatchObject({ mergedName: "memos/merged", pendingNames: ["memos/a", "memos/b"], archivedNames: [], attachmentNames: ["attachments/x"] });
    expect(w.saved.at(-1)).toBeNull();
    expect(w.state.get("memos/a")).toBe(State.ARCHIVED);
    expect(w.attached).toEqual([["memos/merged", ["attachments/x"]]]);
  });

  it("changes nothing when a source cannot be read or the merged memo cannot be created", async () => {
    for (const faults of [{ read: "memos/b" }, { create: true }]) {
      const w = world([a, b], faults);
      const result = await mergeMemos(["memos/a", "memos/b"], w.deps);
      expect(result.status).toBe(faults.create ? "failed" : "read-failed");
      expect([...w.state.values()]).toEqual([State.NORMAL, State.NORMAL]);
      expect(w.saved).toEqual([]);
    }
  });

  it("refuses fewer than 2 or more than 20 names without touching anything", async () => {
    const many = Array.from({ length: 21 }, (_, i) => memo(`m${i}`, "x", i));
    for (const names of [["memos/a"], many.map((m) => m.name)]) {
      const w = world([a, ...many]);
      expect((await mergeMemos(names, w.deps)).status).toBe("failed");
      expect(w.created).toEqual([]);
    }
  });

  it("a source that will not archive leaves a partial merge whose session continue finishes", async () => {
    const w = world([a, b], { archive: (n) => n === "memos/b", attach: true });
    const result = await mergeMemos(["memos/a", "memos/b"], w.deps);
    expect(result).toMatchObject({ status: "partial", archivedNames: ["memos/a"], pendingNames: ["memos/b"] });
    expect(sessionSteps(result.session)).toBe(2);
    w.faults.archive = undefined;
    w.faults.attach = false;
    expect(await resumeMerge(result.session!, w.deps)).toBeNull();
    expect(w.state.get("memos/b")).toBe(State.ARCHIVED);
    expect(w.attached).toEqual([["memos/merged", ["attachments/x"]]]);
  });

  it("a run cut off at its first archive leaves a stored session naming the merged memo and every source", async () => {
    const w = world([a, b]);
    let store: string | null = null;
    w.deps.saveSession = (s) => (store = s ? JSON.stringify(s) : null);
    w.deps.setState = () => new Promise(() => {}); // the process dies while this write is held
    void mergeMemos(["memos/a", "memos/b"], w.deps);
    await new Promise((r) => setTimeout(r, 10));
    const session = readMergeSession(store);
    expect(session).toMatchObject({ mergedName: "memos/merged", pendingNames: ["memos/a", "memos/b"], archivedNames: [] });
    const after = world([a, b]);
    await resumeMerge(session!, after.deps);
    expect([after.state.get("memos/a"), after.state.get("memos/b")]).toEqual([State.ARCHIVED, State.ARCHIVED]);
    expect(MERGE_SESSION_KEY).toBe("memos-merge-session");
  });

  it("undo restores the sources, returns attachments to their origins and bins the merged memo", async () => {
    const w = world([a, b]);
    const result = await mergeMemos(["memos/a", "memos/b"], w.deps);
    expect(await undoMerge(result, w.deps)).toBe(true);
    expect([w.state.get("memos/a"), w.state.get("memos/b"), w.state.get("memos/merged")]).toEqual([State.NORMAL, State.NORMAL, State.ARCHIVED]);
    expect(w.attached.at(-1)).toEqual(["memos/a", ["attachments/x"]]);
  });

  it("rejects stored sessions that are not whole", () => {
    for (const raw of [null, "", "{", '{"mergedName":""}', '{"mergedName":"memos/m","pendingNames":[1],"archivedNames":[],"attachmentNames":[]}']) {
      expect(readMergeSession(raw)).toBeNull();
    }
  });
});

describe("worker pool", () => {
  it("runs at most four at once in order, tries every item and reports each", async () => {
    let running = 0;
    let peak = 0;
    const started: number[] = [];
    const progress: number[] = [];
    const result = await runPool(
      [1, 2, 3, 4, 5, 6, 7],
      async (n) => {
        started.push(n);
        running++;
        peak = Math.max(peak, running);
        await new Promise((r) => setTimeout(r, 5));
        running--;
        if (n % 3 === 0) throw new Error("no");
      },
      (done) => progress.push(done),
    );
    expect(peak).toBe(4);
    expect(started).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(result).toEqual({ ok: [1, 2, 4, 5, 7], failed: [3, 6] });
    expect(progress).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });
});
