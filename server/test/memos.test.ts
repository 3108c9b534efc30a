import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { State, Visibility } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codeOf, localId, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

const seconds = (t: { seconds: bigint } | undefined) => Number(t?.seconds ?? 0);

describe("create and update", () => {
  it("keeps the client's id and reports a repeated create with 'already exists'", async () => {
    const id = localId();
    const m = await alice.memos.createMemo({ memoId: id, memo: { content: "first #idea/sub", visibility: Visibility.PRIVATE } });
    expect(m.name).toBe(`memos/${id}`);
    expect(m.creator).toBe(alice.user);
    expect(m.tags).toEqual(["idea/sub"]);
    const again = await codeOf(alice.memos.createMemo({ memoId: id, memo: { content: "first" } }));
    expect(again.code).toBe("AlreadyExists");
    expect(again.message.toLowerCase()).toContain("already exists");
    // Another user cannot take the id either.
    expect((await codeOf(bob.memos.createMemo({ memoId: id, memo: { content: "x" } }))).message).toContain("already exists");
    expect((await codeOf(alice.memos.createMemo({ memoId: "bad_id!", memo: { content: "x" } }))).code).toBe("InvalidArgument");
  });

  it("keeps the creation and display time a memo written offline brings, and otherwise takes the clock", async () => {
    const written = 1_700_000_000;
    const shown = 1_700_000_500;
    const ts = (sec: number) => ({ seconds: BigInt(sec), nanos: 0 });
    const sec = (t: { seconds: bigint } | undefined) => Number(t?.seconds);
    const before = Math.floor(Date.now() / 1000);
    const cases: [string, object, (now: number) => [number, number]][] = [
      ["both given", { createTime: ts(written), displayTime: ts(shown) }, () => [written, shown]],
      ["only the creation time: it is shown by it", { createTime: ts(written) }, () => [written, written]],
      ["neither", {}, (now) => [now, now]],
    ];
    for (const [what, times, expected] of cases) {
      const m = await alice.memos.createMemo({ memoId: localId(), memo: { content: what, ...times } });
      const [create, display] = expected(sec(m.updateTime));
      expect([sec(m.createTime), sec(m.displayTime)], what).toEqual([create, display]);
      expect(sec(m.updateTime), what).toBeGreaterThanOrEqual(before);
      const got = await alice.memos.getMemo({ name: m.name });
      expect([sec(got.createTime), sec(got.displayTime)], what).toEqual([create, display]);
    }
    for (const bad of [{ createTime: ts(-5) }, { displayTime: ts(0) }]) {
      expect((await codeOf(alice.memos.createMemo({ memo: { content: "x", ...bad } }))).code).toBe("InvalidArgument");
    }
  });

  it("applies only the masked fields and refuses a stale expected update time", async () => {
    const m = await alice.memos.createMemo({ memo: { content: "v1", visibility: Visibility.PRIVATE } });
    const base = m.updateTime!;
    const u1 = await alice.memos.updateMemo({
      memo: { name: m.name, content: "v2", visibility: Visibility.PUBLIC, pinned: true },
      updateMask: { paths: ["content"] },
      expectedUpdateTime: { seconds: base.seconds, nanos: 0 },
    });
    expect(u1.content).toBe("v2");
    expect(u1.visibility).toBe(Visibility.PRIVATE);
    expect(u1.pinned).toBe(false);
    // A second writer holding the same base, even within the same second, is refused.
    const stale = await codeOf(
      alice.memos.updateMemo({
        memo: { name: m.name, content: "other" },
        updateMask: { paths: ["content"] },
        expectedUpdateTime: { seconds: base.seconds, nanos: 0 },
      }),
    );
    expect(stale.code).toBe("FailedPrecondition");
    expect((await alice.memos.getMemo({ name: m.name })).content).toBe("v2");
    // Without expected_update_time there is no check.
    const u2 = await alice.memos.updateMemo({ memo: { name: m.name, pinned: true }, updateMask: { paths: ["pinned"] } });
    expect(u2.pinned).toBe(true);
    expect(seconds(u2.updateTime)).toBeGreaterThan(seconds(u1.updateTime));
    expect(seconds(u1.updateTime)).toBeGreaterThan(seconds(base));
  });

  it("refuses bad masks, content and times", async () => {
    const m = await alice.memos.createMemo({ memo: { content: "x" } });
    const cases: [string[], object, string][] = [
      [[], { content: "y" }, "InvalidArgument"],
      [["tags"], { tags: ["a"] }, "InvalidArgument"],
      [["state"], { state: State.STATE_UNSPECIFIED }, "InvalidArgument"],
      [["visibility"], { visibility: Visibility.VISIBILITY_UNSPECIFIED }, "InvalidArgument"],
      [["display_time"], {}, "InvalidArgument"],
      [["content"], { content: "x".repeat((1 << 20) + 1) }, "InvalidArgument"],
    ];
    for (const [paths, fields, code] of cases) {
      const err = await codeOf(alice.memos.updateMemo({ memo: { name: m.name, ...fields }, updateMask: { paths } }));
      expect(err.code, JSON.stringify(paths)).toBe(code);
    }
    expect((await codeOf(alice.memos.updateMemo({ memo: { name: "memos/missing", content: "y" }, updateMask: { paths: ["content"] } }))).code).toBe("NotFound");
    const moved = await alice.memos.updateMemo({
      memo: { name: m.name, displayTime: timestampFromMs(1_600_000_000_000), state: State.ARCHIVED },
      updateMask: { paths: ["display_time", "state"] },
    });
    expect(seconds(moved.displayTime)).toBe(1_600_000_000);
    expect(moved.state).toBe(State.ARCHIVED);
  });

  it("links, lists and unlinks comments, references and reactions", async () => {
    const target = await alice.memos.createMemo({ memo: { content: "target", visibility: Visibility.PROTECTED } });
    const uid = target.name.slice("memos/".length);
    const source = await alice.memos.createMemo({ memo: { content: `see [[memo:${uid}#^b1|there]]\n\n\`[[memo:${uid}]]\`` } });
    const rels = await alice.memos.listMemoRelations({ name: target.name });
    expect(rels.relations).toHaveLength(1);
    expect(rels.relations[0]!.memo?.name).toBe(source.name);
    expect(rels.relations[0]!.targetAnchor).toBe("^b1");
    const comment = await bob.memos.createMemoComment({ name: target.name, comment: { content: "nice" }, targetAnchor: "" });
    expect(comment.parent).toBe(target.name);
    const listed = await alice.memos.listMemoComments({ name: target.name });
    expect(listed.memos.map((c) => c.name)).toEqual([comment.name]);
    const withComment = await alice.memos.getMemo({ name: target.name });
    expect(withComment.relations.some((r) => r.type === 2 && r.relatedMemo?.name === target.name)).toBe(true);
    const reaction = await bob.memos.upsertMemoReaction({ name: target.name, reaction: { reactionType: "👍" } });
    expect((await alice.memos.getMemo({ name: target.name })).reactions.map((r) => r.name)).toEqual([reaction.name]);
    expect((await codeOf(bob.memos.upsertMemoReaction({ name: target.name, reaction: { reactionType: "🦄" } }))).code).toBe("InvalidArgument");
    expect((await codeOf(alice.memos.deleteMemoReaction({ name: reaction.name }))).code).toBe("PermissionDenied");
    await bob.memos.deleteMemoReaction({ name: reaction.name });
    // Deleting the memo takes its comments along.
    await alice.memos.deleteMemo({ name: target.name });
    expect((await codeOf(bob.memos.getMemo({ name: comment.name }))).code).toBe("NotFound");
  });
});

describe("ownership and visibility", () => {
  it("never serves another user's private memo and refuses writes to visible ones", async () => {
    const secret = await alice.memos.createMemo({ memo: { content: "secret", visibility: Visibility.PRIVATE } });
    const shared = await alice.memos.createMemo({ memo: { content: "shared", visibility: Visibility.PROTECTED } });
    expect((await codeOf(bob.memos.getMemo({ name: secret.name }))).code).toBe("NotFound");
    expect((await codeOf(bob.memos.listMemoComments({ name: secret.name }))).code).toBe("NotFound");
    expect((await codeOf(bob.memos.updateMemo({ memo: { name: secret.name, content: "x" }, updateMask: { paths: ["content"] } }))).code).toBe("NotFound");
    expect((await codeOf(bob.memos.deleteMemo({ name: secret.name }))).code).toBe("NotFound");
    expect((await bob.memos.getMemo({ name: shared.name })).content).toBe("shared");
    expect((await codeOf(bob.memos.updateMemo({ memo: { name: shared.name, content: "x" }, updateMask: { paths: ["content"] } }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.memos.deleteMemo({ name: shared.name }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.memos.setMemoAttachments({ name: shared.name, attachments: [] }))).code).toBe("PermissionDenied");
    const bobSees = (await bob.memos.listMemos({ pageSize: 1000 })).memos.map((m) => m.name);
    expect(bobSees).toContain(shared.name);
    expect(bobSees).not.toContain(secret.name);
    expect((await bob.memos.syncMemos({})).memos.every((m) => m.creator === bob.user)).toBe(true);
  });
});

describe("ListMemos", () => {
  let carol: Session;
  const names: Record<string, string> = {};
  beforeAll(async () => {
    carol = await signUp(server.url, "carol");
    const make = async (key: string, content: string, extra: object = {}) => {
      names[key] = (await carol.memos.createMemo({ memo: { content, ...extra } })).name;
    };
    await make("link", "a [link](https://example.org) #work");
    await make("task", "- [ ] open task #work/plan");
    await make("done", "- [x] done task");
    await make("code", "some `code` here #home");
    await make("quote", 'He said "hi" \\ bye');
    await make("pinned", "pinned one", { pinned: true });
    await make("public", "public one", { visibility: Visibility.PUBLIC });
    await make("collection", "a collection", { collection: true });
    const ref = names.link!.slice("memos/".length);
    await make("ref", `points to [[memo:${ref}]]`);
  });

  // Scoped to carol's memos: other users' shared memos are listed too.
  const list = async (filter: string, extra: object = {}) => {
    const own = `creator_id == ${carol.user.slice(6)}`;
    const res = await carol.memos.listMemos({ filter: filter ? `${own} && (${filter})` : own, pageSize: 100, ...extra });
    return res.memos.map((m) => Object.keys(names).find((k) => names[k] === m.name) ?? m.name).sort();
  };

  it("evaluates the filter fragments the client sends", async () => {
    const table: [string, string[]][] = [
      ["", ["code", "done", "link", "pinned", "public", "quote", "ref", "task"]],
      ["pinned", ["pinned"]],
      ["has_link == true", ["link"]],
      ["has_link == false && has_task_list", ["done", "task"]],
      ["has_incomplete_tasks", ["task"]],
      ["has_code", ["code"]],
      ["has_relation", ["link", "ref"]],
      ['tag in ["work"]', ["link", "task"]],
      ['tag in ["work/plan", "home"]', ["code", "task"]],
      ["size(tags) == 0", ["done", "pinned", "public", "quote", "ref"]],
      ['content.contains("task")', ["done", "task"]],
      ['content.contains("said \\"hi\\" \\\\")', ["quote"]],
      ['visibility in ["PUBLIC"]', ["public"]],
      ["!pinned && !has_task_list && !has_code && !has_relation && !has_link", ["public", "quote"]],
      ["(pinned || has_code) && !has_article", ["code", "pinned"]],
      [`uid in ["${names.link!.slice(6)}", "${names.code!.slice(6)}"]`, ["code", "link"]],
      ["collection", ["collection"]],
      [`creator_id == ${carol.user.slice(6)} && created_ts >= 1 && updated_ts < 99999999999`, ["code", "done", "link", "pinned", "public", "quote", "ref", "task"]],
      ["creator_id == 999999", []],
    ];
    for (const [filter, expected] of table) expect(await list(filter), filter).toEqual(expected);
    expect(await list("", { onlyCollections: true })).toEqual(["collection"]);
  });

  it("refuses malformed filters and orders with invalid_argument, binding every value", async () => {
    for (const filter of [
      "pinned &&",
      "unknown_flag",
      "tag in [1]",
      'visibility in ["SECRET"]',
      'uid in ["x\\" OR 1=1"]',
      'uid in ["a b"]',
      "content.contains(x)",
      "created_ts >= \"1\"",
      "pinned == 1",
      "1 == 1",
      "pinned; DROP TABLE memo",
      'content.contains("a") OR 1=1',
      "(".repeat(40) + "pinned" + ")".repeat(40),
    ]) {
      const err = await codeOf(carol.memos.listMemos({ filter }));
      expect(err.code, filter).toBe("InvalidArgument");
      expect(err.message, filter).toMatch(/^invalid filter/);
    }
    expect(await list(`content.contains("') OR 1=1 --")`)).toEqual([]);
    for (const orderBy of ["id desc", "display_time sideways", "pinned desc; DROP TABLE memo"]) {
      expect((await codeOf(carol.memos.listMemos({ orderBy }))).code, orderBy).toBe("InvalidArgument");
    }
    expect((await codeOf(carol.memos.listMemos({ pageToken: "garbage" }))).code).toBe("InvalidArgument");
  });

  it("checks the grammar's limits before any SQL runs: at the limit a filter works, past it invalid_argument", async () => {
    const own = `creator_id == ${carol.user.slice(6)}`;
    const terms = (n: number, term: string, join = " && ") => Array.from({ length: n - 1 }, () => term).concat(own).join(join);
    const tags = (n: number) => `tag in [${["work", ...Array.from({ length: n - 1 }, (_, i) => `z${i.toString(36)}`)].map((t) => `"${t}"`).join(", ")}]`;
    const names_ = (memos: { name: string }[]) => memos.map((m) => Object.keys(names).find((k) => names[k] === m.name)).sort();
    const ok: [string, string, string[]][] = [
      ["100 terms joined by &&", terms(100, "!pinned"), ["code", "done", "link", "public", "quote", "ref", "task"]],
      ["a tag list of 1,000 values", `${own} && ${tags(1000)}`, ["link", "task"]],
      ["!-nested 32 deep", `${own} && ${"!".repeat(32)}pinned`, ["pinned"]],
    ];
    for (const [what, filter, expected] of ok) {
      expect(names_((await carol.memos.listMemos({ filter, pageSize: 100 })).memos), what).toEqual(expected);
    }
    const refused: [string, string, RegExp][] = [
      ["996 terms joined by &&", terms(996, "pinned", "&&"), /more than 100 terms/],
      ["101 terms joined by ||", terms(101, "pinned", "||"), /more than 100 terms/],
      ["494 tag lists of one value", terms(494, 'tag in["w"]', "&&"), /more than 100 terms/],
      ["a tag list of 1,001 values", tags(1001), /more than 1000 values/],
      ["!-nested 40 deep", `${"!".repeat(40)}pinned`, /nested more than 32 deep/],
    ];
    for (const [what, filter, message] of refused) {
      const err = await codeOf(carol.memos.listMemos({ filter }));
      expect(err.code, what).toBe("InvalidArgument");
      expect(err.message, what).toMatch(message);
    }
  });

  it("pages with opaque tokens until an empty token, in the asked order", async () => {
    const seen: string[] = [];
    let pageToken = "";
    let pages = 0;
    do {
      const filter = `creator_id == ${carol.user.slice(6)}`;
      const page = await carol.memos.listMemos({ filter, pageSize: 3, pageToken, orderBy: "update_time asc" });
      seen.push(...page.memos.map((m) => m.name));
      pageToken = page.nextPageToken;
      pages++;
    } while (pageToken !== "");
    expect(pages).toBe(3);
    const expected = ["link", "task", "done", "code", "quote", "pinned", "public", "ref"].map((k) => names[k]);
    expect(seen).toEqual(expected);
    const pinnedFirst = await carol.memos.listMemos({ orderBy: "pinned desc, display_time desc" });
    expect(pinnedFirst.memos[0]!.name).toBe(names.pinned);
  });

  it("keeps a memo's location through create, a masked update and the list; clearing it leaves none", async () => {
    const dora = await signUp(server.url, "dora");
    const at = { placeholder: "Louvre", latitude: 48.8606, longitude: 2.3376 };
    const memo = await dora.memos.createMemo({ memo: { content: "here", location: at } });
    const listed = async () => (await dora.memos.listMemos({ filter: `creator_id == ${dora.user.slice(6)}`, pageSize: 1000 })).memos.find((m) => m.name === memo.name)!;
    expect((await listed()).location).toMatchObject(at);
    await dora.memos.updateMemo({ memo: { name: memo.name, location: { placeholder: "Lyon", latitude: 45.764, longitude: 4.8357 } }, updateMask: { paths: ["location"] } });
    expect((await listed()).location).toMatchObject({ latitude: 45.764, longitude: 4.8357 });
    // A content edit leaves the place alone; an update of the location without one clears it.
    await dora.memos.updateMemo({ memo: { name: memo.name, content: "moved" }, updateMask: { paths: ["content"] } });
    expect((await listed()).location?.latitude).toBe(45.764);
    await dora.memos.updateMemo({ memo: { name: memo.name }, updateMask: { paths: ["location"] } });
    expect((await listed()).location).toBeUndefined();
  });
});

describe("tag rename and removal", () => {
  const make = async (s: Session, content: string) => (await s.memos.createMemo({ memoId: localId(), memo: { content, visibility: Visibility.PUBLIC } })).name;
  const content = async (s: Session, name: string) => (await s.memos.getMemo({ name })).content;

  it("renames a tag and its child tags in the caller's memos only, with the text rule of the mirror", async () => {
    const mine = await make(alice, "#work and #work/plan and #workshop");
    const listOnly = await make(alice, "plain");
    const theirs = await make(bob, "#work of bob");
    const before = await alice.memos.getMemo({ name: mine });
    await alice.memos.renameMemoTag({ parent: "memos/-", oldTag: "work", newTag: "job" });
    const after = await alice.memos.getMemo({ name: mine });
    expect(after.content).toBe("#job and #job/plan and #workshop");
    expect(after.tags).toEqual(["job", "job/plan", "workshop"]);
    expect(seconds(after.updateTime)).toBeGreaterThan(seconds(before.updateTime));
    expect(await content(alice, listOnly)).toBe("plain");
    expect(await content(bob, theirs)).toBe("#work of bob");
    // The change reaches the caller's other devices through the pull.
    const page = await alice.memos.syncMemos({ cursor: "", pageSize: 1000 });
    expect(page.memos.find((m) => m.name === mine)?.content).toBe("#job and #job/plan and #workshop");
  });

  it("removes a tag with one blank, or deletes its memos with their comments as tombstones", async () => {
    const kept = await make(alice, "x #gone y\n#gone/sub\nz #gonezo");
    await alice.memos.deleteMemoTag({ parent: "memos/-", tag: "gone", deleteRelatedMemos: false });
    expect(await content(alice, kept)).toBe("x y\n\nz #gonezo");

    const doomed = await make(alice, "#bye now");
    const comment = await alice.memos.createMemoComment({ name: doomed, comment: { content: "a comment" } });
    const stays = await make(alice, "#byebye stays");
    await alice.memos.deleteMemoTag({ parent: "memos/-", tag: "bye", deleteRelatedMemos: true });
    expect((await codeOf(alice.memos.getMemo({ name: doomed }))).code).toBe("NotFound");
    expect((await codeOf(alice.memos.getMemo({ name: comment.name }))).code).toBe("NotFound");
    expect(await content(alice, stays)).toBe("#byebye stays");
    const page = await alice.memos.syncMemos({ cursor: "", pageSize: 1000 });
    expect(page.tombstones.map((t) => t.name)).toEqual(expect.arrayContaining([doomed, comment.name]));
  });

  it.each([
    ["another parent", { parent: "memos/x", oldTag: "a", newTag: "b" }],
    ["an empty new tag", { parent: "memos/-", oldTag: "a", newTag: "" }],
    ["white space", { parent: "memos/-", oldTag: "a", newTag: "b c" }],
    ["a leading slash", { parent: "memos/-", oldTag: "a", newTag: "/b" }],
  ])("refuses a rename with %s", async (_what, req) => {
    expect((await codeOf(alice.memos.renameMemoTag(req))).code).toBe("InvalidArgument");
  });
});
