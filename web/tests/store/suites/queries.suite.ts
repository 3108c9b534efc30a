import { describe, expect, it } from "vitest";
import { State } from "@quorvale/proto";
import type { SqlDriverFactory } from "../../../src/store/db";
import { FilterLimitError, UnsupportedFilterError, withDefaultListFilter } from "../../../src/store/filter";
import { setLocalStoreUser, takeEarlyReadFlag } from "../../../src/store/localStore";
import { upsertServerMemo } from "../../../src/store/rowExec";
import {
  findReadingProgressMemo,
  getMemoSource,
  listMemoCommentsSource,
  listMemoRelationsSource,
  listMemosSource,
  listWalkCorpusSource,
  repoListMemos,
} from "../../../src/store/queries";
import { OTHER_USER, putAttachment, putRow, serverMemo, ts, useStoreDriver } from "./harness";

const JAN_5 = Math.floor(new Date(2024, 0, 5, 12).getTime() / 1000);
const MAR_9 = Math.floor(new Date(2024, 2, 9, 12).getTime() / 1000);
const JUN_15 = Math.floor(new Date(2024, 5, 15, 12).getTime() / 1000);

async function fixture(): Promise<void> {
  const rows = [
    { name: "memos/n01", content: "plain note #work", tags: '["work"]', display_time: 100, create_time: JAN_5, update_time: 100 },
    { name: "memos/n02", content: "see [site](http://x.y)", tags: '["work/a"]', pinned: 1, display_time: 90, update_time: 300 },
    { name: "memos/n03", content: "a collection", payload: '{"collection":true}', display_time: 80 },
    { name: "memos/n04", content: "an article", payload: '{"article":{"style":"long"}}', display_time: 70 },
    { name: "memos/n05", content: "http://example.com", payload: '{"property":{"hasLink":false}}', display_time: 60 },
    { name: "memos/n06", content: "no address", payload: '{"property":{"hasLink":true}}', display_time: 50 },
    { name: "memos/n07", content: "> - [ ] open task", visibility: "PUBLIC", display_time: 40, create_time: MAR_9 },
    { name: "memos/n08", content: 'she said "hi" and `code`', tags: '["workshop"]', display_time: 30 },
    { name: "memos/n09", content: "reading", payload: '{"source":"weread","reading":{"itemType":"progress"}}', display_time: 20 },
    { name: "memos/n10", content: "refers", payload: '{"relations":[{"type":"REFERENCE","relatedMemo":{"name":"memos/n01"}}]}', display_time: 10 },
    { name: "memos/n11", content: "- [x] done photo", tags: "[oops", payload: "{oops", display_time: 5 },
    { name: "memos/n12", content: "a comment", parent: "memos/n01", display_time: 200 },
    { name: "memos/n13", content: "someone else's", creator: OTHER_USER, display_time: 200 },
    { name: "memos/n14", content: "deleted", sync_status: "deleted", display_time: 200 },
    { name: "memos/n15", content: "archived", state: "ARCHIVED", display_time: 200 },
  ];
  for (const r of rows) await putRow({ create_time: JUN_15, update_time: 100, ...r });
  await putAttachment({ name: "attachments/img", memo_name: "memos/n11", type: "image/png", sync_status: "synced" });
  await putAttachment({ name: "attachments/gone", memo_name: "memos/n10", type: "audio/mp4", sync_status: "pending_delete" });
}

async function names(filter: string, orderBy?: string): Promise<string[]> {
  const res = await repoListMemos({ filter, pageSize: 100, orderBy });
  return res.memos.map((m) => m.name.slice("memos/".length));
}

export function queriesSuite(makeDriver: SqlDriverFactory): void {
  describe("offline queries and the filter grammar", () => {
    const ctx = useStoreDriver(makeDriver);

    const ALL = ["n01", "n02", "n03", "n04", "n05", "n06", "n07", "n08", "n09", "n10", "n11"];
    const cases: [string, string[]][] = [
      ["", ALL],
      ["pinned", ["n02"]],
      ["pinned == false", ALL.filter((n) => n !== "n02")],
      ["collection", ["n03"]],
      ["!collection && !has_article", ALL.filter((n) => n !== "n03" && n !== "n04")],
      ["has_article == true", ["n04"]],
      ["has_link", ["n02", "n06"]],
      ["!has_link", ALL.filter((n) => n !== "n02" && n !== "n06")],
      ["has_task_list", ["n07", "n11"]],
      ["has_incomplete_tasks", ["n07"]],
      ["has_code", ["n08"]],
      ["has_image", ["n11"]],
      ["has_audio", []],
      ["has_relation", ["n10"]],
      ["has_reading", ["n09"]],
      ["size(tags) == 0", ALL.filter((n) => !["n01", "n02", "n08"].includes(n))],
      ['content.contains("said \\"hi\\"")', ["n08"]],
      ['content.contains("PLAIN")', []],
      ['tag in ["work"]', ["n01", "n02"]],
      ['tag in ["nothing", "workshop"]', ["n08"]],
      ['visibility in ["PUBLIC"]', ["n07"]],
      ['uid in ["n01", "n07"]', ["n01", "n07"]],
      ['uid in [""]', []],
      ["uid in []", []],
      ["created_month == 1", ["n01"]],
      ["created_day == 9", ["n07"]],
      ["updated_ts >= 300", ["n02"]],
      ["updated_ts < 300 && pinned", []],
      ["creator_id == 7", ALL],
      ["!!pinned", ["n02"]],
    ];

    it.each(cases)("filter %j", async (filter, expected) => {
      await fixture();
      expect((await names(filter)).sort()).toEqual(expected);
      // The in-memory path (forced by an order field SQL does not know) gives the same rows.
      expect((await names(filter, "unknown desc")).sort()).toEqual(expected);
    });

    it("narrows task flags in SQL without changing what they match", async () => {
      await putRow({ name: "memos/p1", content: "no box here", payload: '{"property":{"hasTaskList":true,"hasIncompleteTasks":true}}' });
      await putRow({ name: "memos/p2", content: "- [ ] box but told otherwise", payload: '{"property":{"hasTaskList":false,"hasIncompleteTasks":false}}' });
      await putRow({ name: "memos/p3", content: "* [X] shouted", payload: "{oops" });
      await putRow({ name: "memos/p4", content: "[ ] not a list item" });
      for (const order of [undefined, "unknown desc"]) {
        expect((await names("has_task_list", order)).sort()).toEqual(["p1", "p3"]);
        expect((await names("has_incomplete_tasks", order)).sort()).toEqual(["p1"]);
        expect((await names("!has_task_list", order)).sort()).toEqual(["p2", "p4"]);
      }
    });

    it("pages a list the evaluator filters: in order, each memo once, the next page where the last stopped", async () => {
      // every third candidate has its box only in prose, so SQL passes it and the evaluator drops it
      for (let i = 0; i < 40; i++)
        await putRow({ name: `memos/q${String(i).padStart(2, "0")}`, display_time: 1000 + i, content: i % 3 ? `- [ ] task ${i}` : `[ ] prose ${i}` });
      const all = (await repoListMemos({ filter: "has_incomplete_tasks", pageSize: 100 })).memos.map((m) => m.name);
      expect(all).toHaveLength(26);
      expect(all[0]).toBe("memos/q38");
      for (const pageSize of [1, 4, 7, 26]) {
        const seen: string[] = [];
        let token = "";
        do {
          const res = await repoListMemos({ filter: "has_incomplete_tasks", pageSize, pageToken: token });
          expect(res.memos.length).toBeLessThanOrEqual(pageSize);
          seen.push(...res.memos.map((m) => m.name));
          token = res.nextPageToken;
        } while (token);
        expect(seen).toEqual(all);
      }
      // a plain offset still skips that many matches
      expect((await repoListMemos({ filter: "has_incomplete_tasks", pageSize: 3, pageToken: "5" })).memos.map((m) => m.name)).toEqual(all.slice(5, 8));
    });

    it.each(["a || b", "uid in [x]", 'uid in ["a b"]', 'uid in ["x") || ("y"]', 'uid in ["-x"]', "(pinned)", "content.contains(\"x\") junk", "created_ts >= 1.5", "tag = x", "content.contains(\"a\"b\")"])(
      "rejects %j as unsupported",
      async (filter) => {
        await expect(repoListMemos({ filter })).rejects.toBeInstanceOf(UnsupportedFilterError);
      },
    );

    describe("the grammar's limits, the server's own", () => {
      const join = (n: number, term: string) => Array.from({ length: n }, () => term).join(" && ");
      const tags = (n: number) => `tag in [${["work", ...Array.from({ length: n - 1 }, (_, i) => `z${i.toString(36)}`)].map((t) => `"${t}"`).join(", ")}]`;
      const notPinned = ALL.filter((n) => n !== "n02");

      // The SQL path takes the time bounds: 100 of them in one statement, and as many in memory.
      it.each([
        ["100 time bounds", join(100, "updated_ts >= 1"), ALL],
        ["100 SQL-able terms and an order only memory knows", join(100, "!pinned"), notPinned],
        ["a tag list of 1,000 values", tags(1000), ["n01", "n02"]],
        ["! nested 32 deep", `${"!".repeat(32)}pinned`, ["n02"]],
      ])("answers %s", async (_what, filter, expected) => {
        await fixture();
        expect((await names(filter)).sort()).toEqual(expected);
        expect((await names(filter, "unknown desc")).sort()).toEqual(expected);
        // With the default list filter added, as lists ask.
        const listed = await listMemosSource({ filter, pageSize: 100 });
        expect(listed.memos.map((m) => m.name.slice(6)).sort()).toEqual(expected.filter((n) => n !== "n03" && n !== "n04"));
      });

      it.each([
        ["996 terms joined by &&", join(996, "updated_ts >= 1"), /more than 100 terms/],
        ["103 terms (100 and room for the two default ones)", join(103, "!pinned"), /more than 100 terms/],
        ["a tag list of 1,001 values", tags(1001), /more than 1000 values/],
        ["a visibility list of 1,001 values", `visibility in [${Array.from({ length: 1001 }, () => '"PUBLIC"').join(",")}]`, /more than 1000 values/],
        ["! nested 33 deep", `${"! ".repeat(33)}pinned`, /nested more than 32 deep/],
      ])("refuses %s with a clear error, online or not, before SQL", async (_what, filter, message) => {
        await fixture();
        ctx.online = true;
        const err = await repoListMemos({ filter }).catch((e: unknown) => e);
        expect(err).toBeInstanceOf(FilterLimitError);
        expect((err as Error).message).toMatch(message);
        await expect(listMemosSource({ filter })).rejects.toBeInstanceOf(FilterLimitError);
        expect(ctx.server.calls).toEqual([]);
      });
    });

    it("lists a user's normal top-level memos newest first, 50 a page, ties by the greater name", async () => {
      for (let i = 0; i < 55; i++) await putRow({ name: `memos/p${String(i).padStart(2, "0")}`, display_time: i < 10 ? 500 : 1000 + i });
      const first = await repoListMemos({});
      expect(first.memos).toHaveLength(50);
      expect(first.nextPageToken).toBe("50");
      expect(first.memos[0].name).toBe("memos/p54");
      const second = await repoListMemos({ pageToken: "50" });
      expect(second.memos.map((m) => m.name)).toEqual(["memos/p04", "memos/p03", "memos/p02", "memos/p01", "memos/p00"]);
      expect(second.nextPageToken).toBe("");
      for (const bad of ["abc", "-5"]) expect((await repoListMemos({ pageToken: bad })).memos[0].name).toBe("memos/p54");
    });

    it("orders pinned first when asked, in SQL and in memory alike", async () => {
      await putRow({ name: "memos/a", display_time: 300 });
      await putRow({ name: "memos/b", display_time: 100, pinned: 1 });
      await putRow({ name: "memos/c", display_time: 200 });
      expect(await names("", "pinned desc, display_time desc")).toEqual(["b", "a", "c"]);
      expect(await names("has_task_list == false", "pinned desc, display_time desc")).toEqual(["b", "a", "c"]);
      expect(await names("", "display_time asc")).toEqual(["b", "c", "a"]);
    });

    it("adds the default filter only to ordinary lists", () => {
      expect(withDefaultListFilter({ filter: "pinned" }).filter).toBe("pinned && !collection && !has_article");
      expect(withDefaultListFilter({}).filter).toBe("!collection && !has_article");
      expect(withDefaultListFilter({ filter: "collection" }).filter).toBe("collection");
      expect(withDefaultListFilter({ filter: "x && !has_article" }).filter).toBe("x && !has_article");
      expect(withDefaultListFilter({ state: State.ARCHIVED }).filter).toBeUndefined();
      expect(withDefaultListFilter({ onlyCollections: true }).filter).toBeUndefined();
      expect(withDefaultListFilter({ filter: "has_articles" }).filter).toBe("has_articles && !collection && !has_article");
    });

    it("lists archived memos only when asked", async () => {
      await fixture();
      const res = await listMemosSource({ state: State.ARCHIVED });
      expect(res.memos.map((m) => m.name)).toEqual(["memos/n15"]);
    });

    it("answers without a store user with nothing, and raises the early-read flag", async () => {
      await fixture();
      setLocalStoreUser("");
      takeEarlyReadFlag();
      expect((await repoListMemos({})).memos).toEqual([]);
      expect(takeEarlyReadFlag()).toBe(true);
    });

    it("sends filters outside the grammar to the server while online, and fails offline", async () => {
      await fixture();
      ctx.online = true;
      await listMemosSource({ filter: "pinned || has_code" });
      expect(ctx.server.calls).toEqual(["ListMemos pinned || has_code"]);
      ctx.online = false;
      await expect(listMemosSource({ filter: "a || b" })).rejects.toBeInstanceOf(UnsupportedFilterError);
    });

    it("never shows the signed-in user's memos for a list filtered on another user", async () => {
      await fixture();
      ctx.online = true;
      await listMemosSource({ filter: "creator_id == 8" });
      expect(ctx.server.calls).toEqual(["ListMemos creator_id == 8"]);
      ctx.online = false;
      await expect(listMemosSource({ filter: "creator_id == 8" })).rejects.toBeInstanceOf(UnsupportedFilterError);
      expect((await listMemosSource({ filter: "creator_id == 7" })).memos.length).toBeGreaterThan(0);
    });

    it("reads single memos locally, falling back to the server only online", async () => {
      await fixture();
      expect((await getMemoSource("memos/n15")).content).toBe("archived");
      expect((await getMemoSource("memos/n11")).attachments.map((a) => a.name)).toEqual(["attachments/img"]);
      await expect(getMemoSource("memos/n13")).rejects.toThrow("memo unavailable offline: memos/n13");
      ctx.online = true;
      ctx.server.memos.set("memos/far", serverMemo({ name: "memos/far", content: "remote" }));
      expect((await getMemoSource("memos/far")).content).toBe("remote");
      expect(ctx.warnings[0][0]).toBe("[offline] getMemoSource local miss, falling back online");
    });

    it("computes backlinks locally, outside code, without calling the server", async () => {
      ctx.online = true;
      await putRow({ name: "memos/t", content: "target" });
      await putRow({ name: "memos/s1", content: "see [[memo:t#^h1|alias]] and [[memo:t]]\n\nother para" });
      await putRow({ name: "memos/s2", content: "`[[memo:t]]` in code only" });
      await putRow({ name: "memos/s3", content: "[[memo:T]] is another id" });
      const rel = await listMemoRelationsSource("memos/t");
      expect(rel.map((r) => [r.memo?.name, r.targetAnchor])).toEqual([
        ["memos/s1", "^h1"],
        ["memos/s1", ""],
      ]);
      expect(rel[0].contexts).toEqual(["see [[memo:t#^h1|alias]] and [[memo:t]]"]);
      expect(ctx.server.calls).toEqual([]);
    });

    it("mirrors comments while online and reads them locally, oldest first, offline", async () => {
      ctx.online = true;
      ctx.server.memos.set("memos/c2", serverMemo({ name: "memos/c2", content: "second", parent: "memos/p", updateTime: ts(20), displayTime: ts(20) }));
      ctx.server.memos.set("memos/c1", serverMemo({ name: "memos/c1", content: "first", parent: "memos/p", updateTime: ts(10), displayTime: ts(10) }));
      expect((await listMemoCommentsSource("memos/p")).memos).toHaveLength(2);
      ctx.online = false;
      const offline = await listMemoCommentsSource("memos/p");
      expect(offline.memos.map((m) => m.content)).toEqual(["first", "second"]);
      expect(offline.totalSize).toBe(2);
    });

    it("serves the walk corpus from the default list", async () => {
      await fixture();
      const res = await listWalkCorpusSource({ pageSize: 3 });
      expect(res.memos.map((m) => m.name)).toEqual(["memos/n01", "memos/n02", "memos/n05"]);
      expect(res.nextPageToken).toBe("3");
      const withRel = await listWalkCorpusSource({ pageSize: 20 });
      const n10 = withRel.memos.find((m) => m.name === "memos/n10")!;
      expect(n10.relations.map((r) => r.relatedMemo?.name)).toEqual(["memos/n01"]);
      expect(withRel.memos.find((m) => m.name === "memos/n11")!.hasAttachments).toBe(true);
    });

    it("finds the reading progress memo of a book tag", async () => {
      const payload = (t: string) => JSON.stringify({ source: "weread", reading: { itemType: t } });
      await putRow({ name: "memos/r1", tags: '["book/x"]', payload: payload("progress") });
      await putRow({ name: "memos/r2", tags: '["book/y"]', payload: payload("finish") });
      await putRow({ name: "memos/r3", tags: '["book/x"]', payload: "{weread progress" });
      expect((await findReadingProgressMemo("book/x"))?.name).toBe("memos/r1");
      expect(await findReadingProgressMemo("book/z")).toBeUndefined();
    });

    it("keeps a comment stored from the server out of the lists", async () => {
      await upsertServerMemo(serverMemo({ name: "memos/cm", parent: "memos/x", content: "comment" }));
      expect(await names("")).toEqual([]);
    });
  });
}
