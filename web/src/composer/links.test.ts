// Following links clicked in the composer: which memo a title link names, what gets created, how the text
// is rewritten, and what the user is told when it goes wrong.
import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { createTitleResolver, followTitleLink, oneAtATime, type OpenLinkOptions, type TitleResolution } from "./links";

const memo = (name: string, content: string) => create(MemoSchema, { name, content });

function resolverOver(pages: Memo[][], opts: { fail?: boolean; pick?: (memos: Memo[]) => Memo | null } = {}) {
  const requests: Array<{ filter: string; pageToken?: string }> = [];
  const log: string[] = [];
  const resolve = createTitleResolver({
    listMemos: async (req) => {
      requests.push({ filter: req.filter, pageToken: req.pageToken });
      if (opts.fail) throw new Error("offline");
      const i = req.pageToken ? Number(req.pageToken) : 0;
      return { memos: pages[i] ?? [], nextPageToken: i + 1 < pages.length ? String(i + 1) : "" };
    },
    userName: () => "users/42",
    choose: async (_t, memos) => {
      log.push(`choose ${memos.map((m) => m.name).join(",")}`);
      return opts.pick ? opts.pick(memos) : null;
    },
    searchFailed: () => log.push("search failed"),
  });
  return { resolve, requests, log };
}

describe("title resolver", () => {
  it.each<[string, Memo[][], string | undefined, string]>([
    ["no memo of that title", [[memo("memos/a", "Other\nPlans")]], undefined, "create"],
    ["one memo whose first line matches, ignoring case and spacing", [[memo("memos/a", "  trip   PLANS \nbody")]], undefined, "link memos/a"],
    ["the match is the memo being edited", [[memo("memos/self", "Trip plans")]], "memos/self", "create"],
    ["a title only further down the text does not count", [[memo("memos/a", "Notes\nTrip plans")]], undefined, "create"],
    ["the match is on a later page", [[memo("memos/a", "x")], [memo("memos/b", "Trip plans")]], undefined, "link memos/b"],
    ["the same memo twice on two pages is one match", [[memo("memos/a", "Trip plans")], [memo("memos/a", "Trip plans")]], undefined, "link memos/a"],
  ])("%s", async (_label, pages, exclude, expected) => {
    const { resolve, requests } = resolverOver(pages);
    const r = await resolve("Trip plans", { excludeMemoName: exclude });
    expect(r.kind === "link" ? `link ${r.memo.name}` : r.kind).toBe(expected);
    expect(requests[0].filter).toBe('creator_id == 42 && content.contains("Trip plans")');
  });

  it("asks the user when several memos carry the title, and cancels when the user does", async () => {
    const pages = [[memo("memos/a", "Trip plans"), memo("memos/b", "trip plans")]];
    const cancelled = resolverOver(pages);
    expect(await cancelled.resolve("Trip plans")).toEqual({ kind: "cancel" });
    expect(cancelled.log).toEqual(["choose memos/a,memos/b"]);
    const picked = resolverOver(pages, { pick: (m) => m[1] });
    expect(await picked.resolve("Trip plans")).toMatchObject({ kind: "link", memo: { name: "memos/b" } });
  });

  it("reads at most four pages", async () => {
    const pages = Array.from({ length: 6 }, (_, i) => [memo(`memos/${i}`, "unrelated")]);
    const { resolve, requests } = resolverOver(pages);
    expect(await resolve("Trip plans")).toEqual({ kind: "create" });
    expect(requests.map((r) => r.pageToken)).toEqual([undefined, "1", "2", "3"]);
  });

  it("a failed search tells the user and cancels; a title without words needs no search", async () => {
    const failing = resolverOver([], { fail: true });
    expect(await failing.resolve("Trip plans")).toEqual({ kind: "cancel" });
    expect(failing.log).toEqual(["search failed"]);
    const blank = resolverOver([[memo("memos/a", "")]]);
    expect(await blank.resolve("  ")).toEqual({ kind: "create" });
    expect(blank.requests).toEqual([]);
  });
});

function follower(resolution: TitleResolution | Error, text: string, opts: { createFails?: boolean; visibility?: Visibility } = {}) {
  const log: string[] = [];
  let current = text;
  const created: Array<[string, Visibility]> = [];
  const opened: Array<[string, OpenLinkOptions]> = [];
  const deps = {
    resolve: async () => {
      if (resolution instanceof Error) throw resolution;
      return resolution;
    },
    createMemo: async (content: string, visibility: Visibility) => {
      if (opts.createFails) throw new Error("refused");
      created.push([content, visibility]);
      return memo("memos/new1", content);
    },
    defaultVisibility: () => opts.visibility,
    memoName: "memos/self",
    getText: () => current,
    setText: (t: string) => {
      current = t;
      log.push("set");
    },
    invalidateLists: () => log.push("lists"),
    open: (id: string, o: OpenLinkOptions) => opened.push([id, o]),
    failed: (key: string) => log.push(key),
  };
  return { deps, log, created, opened, text: () => current };
}

describe("following a title link", () => {
  const text = "See [[Trip plans]] and [[new:Trip plans|the trip]], not `[[Trip plans]]` or [[Other]].";

  it("links to the memo found and opens it for reading", async () => {
    const f = follower({ kind: "link", memo: memo("memos/abc", "Trip plans") }, text);
    expect(await followTitleLink("Trip plans", f.deps)).toBe(true);
    expect(f.text()).toBe("See [[memo:abc]] and [[memo:abc|the trip]], not `[[Trip plans]]` or [[Other]].");
    expect(f.created).toEqual([]);
    expect(f.opened).toEqual([["abc", {}]]);
    expect(f.log).toEqual(["set", "lists"]);
  });

  it.each<[string, Visibility | undefined, Visibility]>([
    ["the user's default visibility", Visibility.PROTECTED, Visibility.PROTECTED],
    ["private without a default", undefined, Visibility.PRIVATE],
  ])("creates a missing memo from the title with %s and opens it for editing", async (_l, given, expected) => {
    const f = follower({ kind: "create" }, text, { visibility: given });
    expect(await followTitleLink("Trip plans", f.deps)).toBe(true);
    expect(f.created).toEqual([["Trip plans", expected]]);
    expect(f.text()).toContain("See [[memo:new1]] and [[memo:new1|the trip]]");
    expect(f.opened).toEqual([["new1", { created: true }]]);
  });

  it.each<[string, TitleResolution | Error, { createFails?: boolean }, string[]]>([
    ["cancelled", { kind: "cancel" }, {}, []],
    ["the creation fails", { kind: "create" }, { createFails: true }, ["editor.link-create-failed"]],
    ["the lookup throws", new Error("boom"), {}, ["editor.link-create-failed"]],
  ])("changes nothing when %s", async (_l, resolution, opts, log) => {
    const f = follower(resolution, text, opts);
    expect(await followTitleLink("Trip plans", f.deps)).toBe(false);
    expect(f.text()).toBe(text);
    expect(f.opened).toEqual([]);
    expect(f.log).toEqual(log);
  });
});

describe("link actions", () => {
  it("follows one link at a time", async () => {
    let release!: () => void;
    const runs: string[] = [];
    const run = oneAtATime(async (t: string) => {
      runs.push(t);
      await new Promise<void>((r) => (release = r));
    });
    const first = run("a");
    await run("b");
    release();
    await first;
    const third = run("c");
    release();
    await third;
    expect(runs).toEqual(["a", "c"]);
  });
});
