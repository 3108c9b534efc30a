import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDisposableList, DISPOSABLE_KEY } from "./disposable";
import { createFlushRegistry } from "./registry";
import { persistDraftStep } from "./persistence";
import { judgeDraft, legacyDraftKey, takeStoredDraft } from "./restore";
import { contentSignature, hasMeaningfulContent } from "./signature";
import { createDraftStore, type DraftStorage } from "./store";

/** A Storage with the order of insertion, and a switch that makes writes fail like a full storage. */
class MemoryStorage implements DraftStorage {
  map = new Map<string, string>();
  failOn: (key: string) => boolean = () => false;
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
    if (this.failOn(k)) throw new DOMException("quota exceeded", "QuotaExceededError");
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

let ls: MemoryStorage;
let errors: string[];
const makeStore = () =>
  createDraftStore({ storage: () => ls, now: () => 1234, onError: (k) => errors.push(k) });

beforeEach(() => {
  ls = new MemoryStorage();
  errors = [];
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("content signature and meaningful text", () => {
  it.each([
    ["", "0:ztntfp"],
    ["abc", "3:7aigaz"],
  ])("signature of %j is %s", (text, sig) => {
    expect(contentSignature(text)).toBe(sig);
  });

  it("starts with the length in UTF-16 units, so texts of different length never share one", () => {
    expect(contentSignature("😀")).toMatch(/^2:/);
    expect(contentSignature("ab")).not.toBe(contentSignature("abc"));
    expect(contentSignature("abd")).not.toBe(contentSignature("abc"));
  });

  it.each([
    ["", false],
    ["  \n\t\n", false],
    ["#\n## \n   ###   ", false],
    ["####### ", true],
    ["#tag", true],
    ["# title", true],
    ["\n\nx", true],
  ])("%j meaningful: %s", (text, meaningful) => {
    expect(hasMeaningfulContent(text)).toBe(meaningful);
  });
});

describe("draft store", () => {
  it("builds keys from user, memo name or cache key", () => {
    const s = makeStore();
    expect(s.key("users/7", "inline-memo-editor-memos/abc", "memos/abc")).toBe("users/7-memo-draft:memos/abc");
    expect(s.key("users/7", "home-memo")).toBe("users/7-home-memo");
    expect(s.key("", undefined)).toBe("-");
  });

  it("debounces: only the newest text of a burst is written, 100 ms after the last save", () => {
    const s = makeStore();
    s.save("k", "a");
    vi.advanceTimersByTime(60);
    s.save("k", "ab");
    vi.advanceTimersByTime(99);
    expect(ls.getItem("k")).toBeNull();
    vi.advanceTimersByTime(1);
    expect(ls.getItem("k")).toBe("ab");
    expect(JSON.parse(ls.getItem("k:meta")!)).toEqual({ savedAt: 1234 });
  });

  it("clear between a save and its timer leaves nothing, also after a flush", () => {
    const s = makeStore();
    s.save("k", "text");
    s.clear("k");
    vi.advanceTimersByTime(500);
    s.flush();
    expect(ls.map.size).toBe(0);
  });

  it("removes the draft of a blank new memo, keeps an empty draft when an existing memo is emptied", () => {
    const s = makeStore();
    ls.setItem("new", "old text");
    s.save("new", "## ");
    s.save("memo", "", { blankExisting: true, baseContent: "abc" });
    s.flush();
    expect(ls.getItem("new")).toBeNull();
    expect(ls.getItem("memo")).toBe("");
    expect(s.has("memo")).toBe(true);
    expect(s.loadMeta("memo")).toEqual({ savedAt: 1234, baseSignature: "3:7aigaz" });
  });

  it("counts a meta with a savedAt that is not a number, or that does not parse, as absent", () => {
    const s = makeStore();
    ls.setItem("a:meta", '{"savedAt":"x"}');
    ls.setItem("b:meta", "{");
    ls.setItem("c:meta", '{"savedAt":5,"baseSignature":7}');
    expect(s.loadMeta("a")).toBeNull();
    expect(s.loadMeta("b")).toBeNull();
    expect(s.loadMeta("c")).toEqual({ savedAt: 5 });
    s.copyMeta("a", "d");
    expect(ls.getItem("d:meta")).toBeNull();
  });

  it("clearIfUnchanged clears only when no save came after the given version", () => {
    const s = makeStore();
    s.save("k", "one");
    s.flush();
    const v = s.version("k");
    s.save("k", "one two");
    expect(s.clearIfUnchanged("k", v)).toBe(false);
    s.flush();
    expect(ls.getItem("k")).toBe("one two");
    expect(s.clearIfUnchanged("k", s.version("k"), "one two")).toBe(true);
    expect(ls.getItem("k")).toBeNull();
  });

  it("leaves a newer draft another window wrote under the same key", () => {
    const a = makeStore();
    const b = makeStore();
    a.save("k", "from a");
    a.flush();
    const v = a.version("k");
    b.save("k", "from b, typed later");
    b.flush();
    expect(a.clearIfUnchanged("k", v, "from a")).toBe(false);
    expect(ls.getItem("k")).toBe("from b, typed later");
    // The window that wrote it may clear it after its own save.
    expect(b.clearIfUnchanged("k", b.version("k"), "from b, typed later")).toBe(true);
    expect(ls.getItem("k")).toBeNull();
  });

  it("a storage error on one key neither stops the flush of the others nor loses that draft", () => {
    const s = makeStore();
    ls.failOn = (k) => k.startsWith("big");
    s.save("big", "a long text");
    s.save("small", "short");
    s.save("other", "more");
    s.flush();
    expect(ls.getItem("small")).toBe("short");
    expect(ls.getItem("other")).toBe("more");
    expect(errors).toEqual(["big"]);
    expect(s.failedKeys()).toEqual(["big"]);
    ls.failOn = () => false;
    s.flush();
    expect(ls.getItem("big")).toBe("a long text");
    expect(s.failedKeys()).toEqual([]);
  });

  it("a storage error in a timer write is reported, not thrown", () => {
    const s = makeStore();
    ls.failOn = () => true;
    s.save("k", "text");
    expect(() => vi.advanceTimersByTime(100)).not.toThrow();
    expect(errors).toEqual(["k"]);
  });

  it("dropMemoDrafts removes the memo's drafts of every user, and no other memo's", () => {
    const s = makeStore();
    for (const k of ["users/1-memo-draft:memos/x", "users/1-memo-draft:memos/x:meta", "users/2-memo-draft:memos/x:meta", "users/1-memo-draft:memos/xy", "users/3-memo-draft:memos/x"]) {
      ls.setItem(k, "t");
    }
    s.save("users/3-memo-draft:memos/x", "pending write");
    s.dropMemoDrafts("memos/x");
    vi.advanceTimersByTime(200);
    expect([...ls.map.keys()]).toEqual(["users/1-memo-draft:memos/xy"]);
  });
});

describe("offering a draft back", () => {
  it("moves a meaningful draft from the legacy key to the memo's key, meta included", () => {
    const s = makeStore();
    const key = s.key("users/7", "inline-memo-editor-memos/abc", "memos/abc");
    const legacy = legacyDraftKey(s, "users/7", "inline-memo-editor-memos/abc", "memos/abc")!;
    expect(legacy).toBe("users/7-inline-memo-editor-memos/abc");
    ls.setItem(legacy, "draft text");
    ls.setItem(legacy + ":meta", JSON.stringify({ savedAt: 9, baseSignature: "1:x" }));
    expect(takeStoredDraft(s, key, legacy)).toEqual({ text: "draft text", meta: { savedAt: 9, baseSignature: "1:x" } });
    expect(ls.getItem(key)).toBe("draft text");
    expect(ls.getItem(legacy)).toBeNull();
    expect(ls.getItem(legacy + ":meta")).toBeNull();
  });

  it("clears a blank draft and offers nothing", () => {
    const s = makeStore();
    ls.setItem("k", "#\n");
    expect(takeStoredDraft(s, "k", null)).toBeNull();
    expect(ls.getItem("k")).toBeNull();
  });

  it.each([
    ["same text as the memo", "draft", "S", "draft", undefined, "same"],
    ["written against this version", "draft", "S2", "S2", "draft", "current"],
    ["memo moved on, nothing typed", "draft", "S", "S2", "draft", "outdated"],
    ["memo moved on, nothing typed (no editor text)", "draft", "S", "S2", undefined, "outdated"],
    ["memo moved on, user typed", "draft", "S", "S2", "draft and more", "conflict"],
  ] as const)("%s -> %s", (_label, text, base, server, editor, verdict) => {
    const draft = { text, meta: { savedAt: 1, baseSignature: contentSignature(base) } };
    expect(judgeDraft(draft, server, editor)).toBe(verdict);
  });
});

describe("page flush", () => {
  it("flushAll writes pending drafts and runs every handler, ignoring failures", async () => {
    const s = makeStore();
    const r = createFlushRegistry(s);
    const ran: string[] = [];
    r.registerFlushHandler(async () => {
      ran.push("ok");
    });
    r.registerFlushHandler(() => Promise.reject(new Error("boom")));
    r.registerFlushHandler(() => {
      throw new Error("sync boom");
    });
    const off = r.registerFlushHandler(async () => {
      ran.push("removed");
    });
    off();
    s.save("k", "typed");
    await r.flushAll(800);
    expect(ls.getItem("k")).toBe("typed");
    expect(ran).toEqual(["ok"]);
  });

  it("flushAll resolves after its time-out when a handler never settles, and waits for slower ones until then", async () => {
    const r = createFlushRegistry(makeStore());
    let slowDone = false;
    r.registerFlushHandler(() => new Promise(() => {}));
    r.registerFlushHandler(() => new Promise<void>((res) => setTimeout(() => ((slowDone = true), res()), 500)));
    let settled = false;
    void r.flushAll(800).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(799);
    expect(slowDone).toBe(true);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });
});

describe("draft persistence step", () => {
  const input = { userPrefix: "users/7", cacheKey: "c", memoName: "memos/a", baseContent: "base" };

  it("never writes on open; writes after the first change; leaves an unchanged memo alone", () => {
    const s = makeStore();
    let key = persistDraftStep(s, null, { ...input, content: "base" });
    key = persistDraftStep(s, key, { ...input, content: "base" });
    s.flush();
    expect(ls.map.size).toBe(0);
    ls.setItem(key, "an older draft");
    persistDraftStep(s, key, { ...input, content: "base" });
    s.flush();
    expect(ls.getItem(key)).toBe("an older draft");
    persistDraftStep(s, key, { ...input, content: "" });
    s.flush();
    // Emptying a memo that had text keeps the intent as an empty draft.
    expect(ls.getItem(key)).toBe("");
    expect(s.loadMeta(key)?.baseSignature).toBe(contentSignature("base"));
  });

  it("switching to another memo only remembers the new key", () => {
    const s = makeStore();
    const key = persistDraftStep(s, null, { ...input, content: "x" });
    const next = persistDraftStep(s, key, { ...input, memoName: "memos/b", content: "other" });
    s.flush();
    expect(next).toBe("users/7-memo-draft:memos/b");
    expect(ls.map.size).toBe(0);
  });
});

describe("disposable cards", () => {
  it("keeps the 20 newest; re-adding a name moves it to the end", () => {
    const d = createDisposableList(() => ls);
    for (let i = 0; i < 22; i++) d.add("users/1", `memos/${i}`);
    d.add("users/1", "memos/5");
    const names = d.all().map((e) => e.name);
    expect(names).toHaveLength(20);
    expect(names[0]).toBe("memos/2");
    expect(names.at(-1)).toBe("memos/5");
    expect(names.filter((n) => n === "memos/5")).toHaveLength(1);
  });

  it("take answers whether the entry was there; an empty list removes the entry", () => {
    const d = createDisposableList(() => ls);
    d.add("users/1", "memos/a");
    expect(d.take("memos/b")).toBe(false);
    expect(d.take("memos/a")).toBe(true);
    expect(d.take("memos/a")).toBe(false);
    expect(ls.getItem(DISPOSABLE_KEY)).toBeNull();
  });

  it("reads what another window wrote, drops bad entries and a value that is not a list", () => {
    const a = createDisposableList(() => ls);
    const b = createDisposableList(() => ls);
    a.add("users/1", "memos/a");
    b.add("users/1", "memos/b");
    expect(a.take("memos/b")).toBe(true);
    ls.setItem(DISPOSABLE_KEY, JSON.stringify([{ username: "users/1" }, { username: "users/1", name: "memos/c" }, null]));
    expect(a.all()).toEqual([{ username: "users/1", name: "memos/c" }]);
    ls.setItem(DISPOSABLE_KEY, '{"not":"a list"}');
    expect(a.all()).toEqual([]);
    expect(ls.getItem(DISPOSABLE_KEY)).toBeNull();
  });
});
