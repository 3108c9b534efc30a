import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import { serverAttachment, serverMemo, ts } from "../../../tests/store/suites/harness";
import { createDisposableList } from "../drafts/disposable";
import { persistDrafts } from "../drafts/persistence";
import { createFlushRegistry } from "../drafts/registry";
import { contentSignature } from "../drafts/signature";
import { createDraftStore, type DraftStorage } from "../drafts/store";
import type { MemoEditorState } from "../state/types";
import { ComposerController, TAKE_TEXT_DELAY_MS, type ComposerConfig, type InvalidateTarget } from "./controller";
import { planUpdate } from "./fields";
import { mapMemoToEditorState, type MemoService, type SaveOptions, type SaveResult } from "./savePipeline";

class MemoryStorage implements DraftStorage {
  map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

/** A memo service over one in-memory memo, merging like the real one, with switches for failures and delays. */
class FakeService implements MemoService {
  stored = new Map<string, string>();
  saves: { content: string; options: SaveOptions }[] = [];
  fail: unknown = null;
  delayMs = 0;
  created = 0;
  mapMemoToEditorState = mapMemoToEditorState;

  async load(name: string) {
    const content = this.stored.get(name);
    if (content === undefined) throw new ConnectError("memo not found", Code.NotFound);
    return mapMemoToEditorState(serverMemo({ name, content, updateTime: ts(1000), createTime: ts(1000) }));
  }

  async save(state: MemoEditorState, options: SaveOptions = {}): Promise<SaveResult> {
    this.saves.push({ content: state.content, options });
    if (this.delayMs) await new Promise((r) => setTimeout(r, this.delayMs));
    if (this.fail) throw this.fail;
    if (!options.memoName) {
      const name = `memos/new${++this.created}`;
      this.stored.set(name, state.content);
      return { memoName: name, hasChanges: true, content: state.content, merged: false, conflict: false };
    }
    const current = this.stored.get(options.memoName);
    if (current === undefined) throw new ConnectError("memo not found", Code.NotFound);
    const plan = planUpdate(serverMemo({ name: options.memoName, content: current }), state, state.metadata.attachments, new Date());
    if (plan.mask.length) this.stored.set(options.memoName, plan.content);
    return { memoName: options.memoName, hasChanges: plan.mask.length > 0, content: plan.content, merged: plan.merged, conflict: plan.conflict };
  }
}

let ls: MemoryStorage;
let service: FakeService;
let messages: string[];
let invalidated: InvalidateTarget[];
let confirmed: string[];
let actionLabel: string | undefined;
let runAction: (() => void) | undefined;
let editorText: string | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  ls = new MemoryStorage();
  service = new FakeService();
  messages = [];
  invalidated = [];
  confirmed = [];
  actionLabel = undefined;
  runAction = undefined;
  editorText = undefined;
});
afterEach(() => vi.useRealTimers());

/** A controller over a fake editor: typing changes `editorText` and tells the controller, as the host does. */
function makeComposer(config: Partial<ComposerConfig> = {}) {
  const drafts = createDraftStore({ storage: () => ls, now: () => 1 });
  const c: ComposerController = new ComposerController(
    { autosave: false, userPrefix: () => "users/7", contentLengthLimit: () => undefined, onConfirm: (n) => confirmed.push(n), ...config },
    {
      service,
      drafts,
      disposable: createDisposableList(() => ls),
      messages: {
        error: (k, p) => messages.push(p ? `${k} ${JSON.stringify(p)}` : k),
        success: (k) => messages.push(k),
        warn: (k, action) => {
          messages.push(k);
          actionLabel = action?.labelKey;
          runAction = action?.run;
        },
        failure: (e, _ctx, fallback) => messages.push(`failure ${fallback} ${(e as Error).message}`),
      },
      invalidate: (t) => invalidated.push(t),
      editorText: () => editorText,
    },
  );
  // Like the host, the editor shows every outside write of the text.
  let shown = c.getView().contentVersion;
  c.subscribe(() => {
    const v = c.getView();
    if (v.contentVersion === shown) return;
    shown = v.contentVersion;
    editorText = v.content;
  });
  /** The user typing in the editor. */
  const type = (text: string) => {
    editorText = text;
    c.editorChanged();
  };
  return { c, drafts, type, view: () => c.current };
}

describe("autosave of an existing memo", () => {
  const memo = "memos/m";
  const setup = async () => {
    service.stored.set(memo, "one\ntwo\nthree");
    const composer = makeComposer({ memoName: memo, autosave: true });
    await composer.c.initialize();
    return composer;
  };

  it("saves 1.5 s after the last change and then counts as clean", async () => {
    const { c, type } = await setup();
    type("one\ntwo\nthree\nfour");
    await vi.advanceTimersByTimeAsync(1000);
    type("one\ntwo\nthree\nfour five");
    await vi.advanceTimersByTimeAsync(1499);
    expect(service.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await c.settled();
    expect(service.stored.get(memo)).toBe("one\ntwo\nthree\nfour five");
    expect(c.isDirty()).toBe(false);
    expect(invalidated).toContainEqual({ kind: "lists" });
  });

  it("after a merge the editor shows the merged text, and the next save keeps the other side's edit", async () => {
    const { c, type, view } = await setup();
    type("one\ntwo\nthree\nlocal");
    service.stored.set(memo, "REMOTE\ntwo\nthree"); // another device, meanwhile
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(service.stored.get(memo)).toBe("REMOTE\ntwo\nthree\nlocal");
    expect(view().content).toBe("REMOTE\ntwo\nthree\nlocal");
    expect(view().base.content).toBe("REMOTE\ntwo\nthree\nlocal");
    const version = view().contentVersion;
    type("REMOTE\ntwo\nthree\nlocal\nagain");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(service.stored.get(memo)).toBe("REMOTE\ntwo\nthree\nlocal\nagain");
    expect(view().contentVersion).toBe(version);
  });

  it("typing during a merging save keeps both the typing and the other side's edit", async () => {
    const { c, type, view } = await setup();
    service.delayMs = 300;
    type("one\ntwo\nthree\nlocal");
    service.stored.set(memo, "REMOTE\ntwo\nthree");
    await vi.advanceTimersByTimeAsync(1600); // the save is running
    type("one\ntwo\nthree\nlocal\ntyped meanwhile");
    await vi.advanceTimersByTimeAsync(300);
    await c.settled();
    expect(view().content).toBe("one\ntwo\nthree\nlocal\ntyped meanwhile");
    await vi.advanceTimersByTimeAsync(1500 + 300);
    await c.settled();
    expect(service.stored.get(memo)).toBe("REMOTE\ntwo\nthree\nlocal\ntyped meanwhile");
  });

  it("a failed save is not retried while nothing changes, and is once the text changes", async () => {
    const { c, type } = await setup();
    service.fail = new Error("server down");
    type("one\ntwo\nthree\nx");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(messages).toEqual(["failure message.save-failed server down"]);
    c.editorChanged(); // a document change that leaves the text as it was does not retry
    await vi.advanceTimersByTimeAsync(10_000);
    expect(service.saves).toHaveLength(1);
    service.fail = null;
    type("one\ntwo\nthree\nxy");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(service.saves).toHaveLength(2);
    expect(service.stored.get(memo)).toBe("one\ntwo\nthree\nxy");
  });

  it("a memo deleted elsewhere: one message, autosave stops, the draft stays", async () => {
    const { c, type, drafts } = await setup();
    service.stored.delete(memo);
    type("one\ntwo\nthree\nkept");
    drafts.save(c.draftKey(), "one\ntwo\nthree\nkept");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    type("one\ntwo\nthree\nkept more");
    await vi.advanceTimersByTimeAsync(3000);
    await c.settled();
    expect(messages).toEqual(["memo.not-found-title"]);
    expect(service.saves).toHaveLength(1);
    expect(c.gone).toBe(true);
    expect(invalidated).toContainEqual({ kind: "detail", name: memo });
    drafts.flush();
    expect(ls.getItem(c.draftKey())).toBe("one\ntwo\nthree\nkept");
  });

  it("text over the limit: the only autosave message, and the save is marked failed", async () => {
    service.stored.set(memo, "abc");
    const { c, type } = makeComposer({ memoName: memo, autosave: true, contentLengthLimit: () => 5 });
    await c.initialize();
    type("abcdefg");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(messages).toEqual(['editor.content-too-long {"limit":5}']);
    expect(c.failed).toBe(true);
    type("");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(messages).toHaveLength(1);
    expect(service.saves).toEqual([]);
  });

  it("a keystroke during the save keeps the newer draft", async () => {
    const { c, type, drafts } = await setup();
    service.delayMs = 200;
    type("one\ntwo\nthree\nfirst");
    drafts.save(c.draftKey(), "one\ntwo\nthree\nfirst");
    await vi.advanceTimersByTimeAsync(1600);
    drafts.save(c.draftKey(), "one\ntwo\nthree\nfirst second");
    type("one\ntwo\nthree\nfirst second");
    await vi.advanceTimersByTimeAsync(200);
    await c.settled();
    expect(ls.getItem(c.draftKey())).toBe("one\ntwo\nthree\nfirst second");
  });

  it("flushForHost saves the editor's newest text at once; an unmount does too", async () => {
    const { c } = await setup();
    editorText = "one\ntwo\nthree\nlast keystroke";
    await c.flushForHost();
    expect(service.stored.get(memo)).toBe("one\ntwo\nthree\nlast keystroke");
    editorText = "one\ntwo\nthree\nleaving";
    await c.unmount();
    expect(service.stored.get(memo)).toBe("one\ntwo\nthree\nleaving");
    expect(service.saves.at(-1)?.options.keepDetached).toBe(false);
  });

  it("a composer opening the memo while one that closed still saves it opens the saved text", async () => {
    const { c } = await setup();
    service.delayMs = 1000;
    editorText = "one\ntwo\nthree\nleaving";
    const closing = c.unmount();
    const next = makeComposer({ memoName: memo, autosave: true });
    const opened = next.c.initialize();
    await vi.advanceTimersByTimeAsync(1000);
    await Promise.all([closing, opened]);
    expect(next.view().content).toBe("one\ntwo\nthree\nleaving");
    expect(next.c.isDirty()).toBe(false);
  });

  it("closing lets a detached picture go with one last save, even with nothing else to save", async () => {
    const pic = serverAttachment({ name: "attachments/p", type: "image/png" });
    service.load = async () => mapMemoToEditorState(serverMemo({ name: memo, content: "t\n<!--img:attachments/p-->", attachments: [pic] }));
    const { c, type } = makeComposer({ memoName: memo, autosave: true });
    service.stored.set(memo, "t\n<!--img:attachments/p-->");
    await c.initialize();
    type("t");
    await vi.advanceTimersByTimeAsync(1500);
    await c.settled();
    expect(service.saves.map((s) => s.options.keepDetached)).toEqual([true]);
    await c.unmount();
    expect(service.saves.map((s) => s.options.keepDetached)).toEqual([true, false]);
  });

  it("flushForHost rejects when the save fails", async () => {
    const { c } = await setup();
    service.fail = new Error("no");
    editorText = "changed";
    await expect(c.flushForHost()).rejects.toThrow("flush-for-host-failed");
  });

  it("becoming dirty removes the memo from the disposable cards", async () => {
    const { c, type } = await setup();
    createDisposableList(() => ls).add("users/7", memo);
    type("something");
    expect(createDisposableList(() => ls).all()).toEqual([]);
    c.cancelPending();
  });
});

describe("send mode", () => {
  it("a new memo: saved, announced, draft cleared, host told the name", async () => {
    const { c, type, drafts } = makeComposer({ cacheKey: "home-memo" });
    await c.initialize();
    type("hello");
    drafts.save(c.draftKey(), "hello");
    drafts.flush();
    expect(await c.submit()).toBe(true);
    expect(service.stored.get("memos/new1")).toBe("hello");
    expect(messages).toEqual(["memo.saved"]);
    expect(confirmed).toEqual(["memos/new1"]);
    expect(ls.getItem("users/7-home-memo")).toBeNull();
    expect(invalidated).toEqual(expect.arrayContaining([{ kind: "lists" }, { kind: "stats" }, { kind: "backlinks" }]));
  });

  it("without onConfirm the composer resets itself", async () => {
    const { c, type, view } = makeComposer({ cacheKey: "home-memo", onConfirm: undefined });
    await c.initialize();
    type("hello");
    await c.submit();
    expect(view().content).toBe("");
  });

  it.each([
    ["blank", "## \n", "editor.enter-content-first"],
    ["heading then words is fine", "#\nwords", "memo.saved"],
  ])("%s", async (_l, text, message) => {
    const { c, type } = makeComposer({ cacheKey: "home-memo" });
    await c.initialize();
    type(text);
    await c.submit();
    expect(messages).toEqual([message]);
    if (message === "memo.saved") expect(service.stored.get("memos/new1")).toBe("words");
  });

  it("nothing changed: 'no changes' and onCancel, or onConfirm with the empty string", async () => {
    service.stored.set("memos/m", "same");
    const a = makeComposer({ memoName: "memos/m" });
    await a.c.initialize();
    await a.c.submit();
    expect(messages).toEqual(["editor.no-changes-detected"]);
    expect(confirmed).toEqual([""]);
    let cancelled = false;
    const b = makeComposer({ memoName: "memos/m", onCancel: () => (cancelled = true) });
    await b.c.initialize();
    await b.c.submit();
    expect(cancelled).toBe(true);
    expect(confirmed).toEqual([""]);
  });

  it("a send while a save runs is refused", async () => {
    service.delayMs = 100;
    const { c, type } = makeComposer({ cacheKey: "k" });
    await c.initialize();
    type("x");
    const first = c.submit();
    await vi.advanceTimersByTimeAsync(10);
    expect(await c.submit()).toBe(false);
    expect(messages).toEqual(["editor.save-in-progress"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(await first).toBe(true);
    expect(service.saves).toHaveLength(1);
  });
});

describe("opening with a stored draft", () => {
  const memo = "memos/m";
  const key = "users/7-memo-draft:memos/m";
  const store = (text: string, base: string) => {
    ls.setItem(key, text);
    ls.setItem(key + ":meta", JSON.stringify({ savedAt: 1, baseSignature: contentSignature(base) }));
  };

  it("written against the memo as it still is: restored silently", async () => {
    service.stored.set(memo, "S");
    store("S plus draft", "S");
    const { c, view } = makeComposer({ memoName: memo, autosave: true });
    await c.initialize();
    expect(view().content).toBe("S plus draft");
    expect(view().base.content).toBe("S");
    expect(messages).toEqual([]);
    expect(c.isDirty()).toBe(true);
  });

  it("the memo changed since: the memo is shown and the draft offered back", async () => {
    service.stored.set(memo, "S2");
    store("S plus draft", "S");
    const { c, view } = makeComposer({ memoName: memo, autosave: true });
    await c.initialize();
    expect(view().content).toBe("S2");
    expect(messages).toEqual(["editor.draft-outdated"]);
    expect(actionLabel).toBe("editor.draft-load-local");
    expect(ls.getItem(key)).toBe("S plus draft");
    runAction!();
    expect(view().content).toBe("S plus draft");
  });

  it("the draft equals the memo: cleared", async () => {
    service.stored.set(memo, "same");
    store("same", "older");
    const { c } = makeComposer({ memoName: memo });
    await c.initialize();
    expect(ls.getItem(key)).toBeNull();
    expect(messages).toEqual([]);
  });

  it("a draft that lost an inline picture starts with that attachment detached", async () => {
    const a1 = serverAttachment({ name: "attachments/a1", type: "image/png" });
    const withPic = "pic\n<!--img:attachments/a1-->";
    service.load = async () => mapMemoToEditorState(serverMemo({ name: memo, content: withPic, attachments: [a1] }));
    store("pic", withPic);
    const { c, view } = makeComposer({ memoName: memo });
    await c.initialize();
    expect(view().metadata.attachments).toEqual([]);
    expect(view().detachedInlineAttachments.map((a) => a.name)).toEqual(["attachments/a1"]);
  });

  it.each([
    ["the server has a newer text", "server text"],
    ["the server has the snapshot's text", "snapshot text"],
  ])("a snapshot from the host shows at once; typing during the load is kept: %s", async (_, server) => {
    service.stored.set(memo, server);
    let release!: () => void;
    const original = service.load.bind(service);
    service.load = (name) => new Promise((r) => (release = () => r(original(name))));
    const snapshot = mapMemoToEditorState(serverMemo({ name: memo, content: "snapshot text" }));
    const { c, view, type } = makeComposer({ memoName: memo });
    const opening = c.initialize({ snapshot });
    await vi.advanceTimersByTimeAsync(0);
    expect(view().content).toBe("snapshot text");
    type("snapshot text, typed");
    editorText = "snapshot text, typed";
    release();
    await opening;
    expect(view().content).toBe("snapshot text, typed");
    expect(view().base.content).toBe(server);
  });

  it("a new memo opens with the seed text, else its draft", async () => {
    ls.setItem("users/7-home-memo", "draft of a new memo");
    const a = makeComposer({ cacheKey: "home-memo" });
    await a.c.initialize();
    expect(a.view().content).toBe("draft of a new memo");
    const b = makeComposer({ cacheKey: "home-memo" });
    await b.c.initialize({ initialContent: "template text" });
    expect(b.view().content).toBe("template text");
  });
});

describe("the controller as the one store of the text", () => {
  const memo = "memos/m";
  const open = async (config: Partial<ComposerConfig> = {}) => {
    service.stored.set(memo, "one");
    const composer = makeComposer({ memoName: memo, ...config });
    const unsubscribe = persistDrafts(composer.c, composer.drafts);
    await composer.c.initialize();
    return { ...composer, unsubscribe };
  };

  it("typing leaves the drawn view alone until the text is taken; then the autosave status turns unsaved", async () => {
    const { c, type } = await open({ autosave: true });
    const before = c.getView();
    type("one two");
    expect(c.getView()).toBe(before);
    await vi.advanceTimersByTimeAsync(TAKE_TEXT_DELAY_MS);
    expect(c.getView()).toMatchObject({ status: "unsaved", content: "one", contentVersion: before.contentVersion });
    c.cancelPending();
  });

  it("a flush right after a keystroke writes the editor's text as the draft", async () => {
    const { c, type, drafts } = await open();
    const registry = createFlushRegistry(drafts);
    registry.registerTextSource(() => c.takeEditorText());
    type("one, typed just before the quit");
    await registry.flushAll(800);
    expect(ls.getItem(c.draftKey())).toBe("one, typed just before the quit");
  });

  it("without a flush the draft is written once the typing pauses; a save clears it", async () => {
    const { c, type } = await open();
    type("one more");
    await vi.advanceTimersByTimeAsync(TAKE_TEXT_DELAY_MS + 100);
    expect(ls.getItem(c.draftKey())).toBe("one more");
    // The save's own flags are no change of the text: the draft's version stays and the save clears it.
    expect(await c.submit()).toBe(true);
    expect(ls.getItem(c.draftKey())).toBeNull();
  });

  it("a new memo sent while its host keeps the composer: the draft stays cleared", async () => {
    const { c, type, drafts } = makeComposer({ cacheKey: "home-memo" });
    persistDrafts(c, drafts);
    await c.initialize();
    type("a new thought");
    await vi.advanceTimersByTimeAsync(TAKE_TEXT_DELAY_MS + 100);
    expect(ls.getItem("users/7-home-memo")).toBe("a new thought");
    expect(await c.submit()).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(confirmed).toEqual(["memos/new1"]);
    expect(ls.getItem("users/7-home-memo")).toBeNull();
  });

  it("keystrokes not yet taken when a merging save ends are kept, not overwritten by the merge", async () => {
    const { c, type } = await open({ autosave: true });
    service.delayMs = 300;
    type("one\nlocal");
    service.stored.set(memo, "REMOTE\none");
    await vi.advanceTimersByTimeAsync(1500 + 250);
    type("one\nlocal and more"); // 50 ms before the save ends: not taken yet
    await vi.advanceTimersByTimeAsync(60);
    await c.settled();
    expect(c.current.content).toBe("one\nlocal and more");
    await vi.advanceTimersByTimeAsync(1500 + 300);
    await c.settled();
    expect(service.stored.get(memo)).toBe("REMOTE\none\nlocal and more");
  });
});
