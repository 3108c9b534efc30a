import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, MemoRelationSchema, State, Visibility } from "@quorvale/proto";
import type { SqlDriverFactory } from "../../../src/store/db";
import { applyRowEvent } from "../../../src/store/rowExec";
import { repoListMemos } from "../../../src/store/queries";
import { createMemoWithMirror, deleteMemoWithMirror, updateMemoWithMirror } from "../../../src/store/routing";
import { contentTags } from "../../../src/store/localRow";
import { createLocalMemo, deleteLocalMemo, renameTagInMirror, stripTagInMirror, unlinkMemoReferences, updateLocalMemo } from "../../../src/store/writes";
import { allRows, attachmentRows, editBeforeBatches, editBeforeContentWrites, getRow, OTHER_USER, putAttachment, putRow, serverMemo, USER, useStoreDriver } from "./harness";

export function writesSuite(makeDriver: SqlDriverFactory): void {
  describe("local memo writes", () => {
    const ctx = useStoreDriver(makeDriver);

    it("creates a memo offline as a pending row with tags, snippet and links to known memos", async () => {
      await putRow({ name: "memos/known", content: "Known memo" });
      const memo = await createMemoWithMirror(
        serverMemo({
          name: "",
          content: "# Head #no\nbody #idea [[memo:known|K]] [[memo:missing]]",
          visibility: Visibility.PROTECTED,
          attachments: [create(AttachmentSchema, { name: "attachments/local1" })],
        }),
      );
      expect(memo.name).toMatch(/^memos\/[0-9A-Za-z]{22}$/);
      const row = await getRow(memo.name);
      expect(row).toMatchObject({ sync_status: "pending_create", creator: USER, visibility: "PROTECTED", tags: '["idea"]', snippet: "# Head #no", base_content: "", base_update_time: 0 });
      expect(row!.local_update_time).toBeGreaterThan(0);
      expect(memo.relations.map((r) => [r.relatedMemo?.name, r.targetAnchor, r.relatedMemo?.snippet])).toEqual([["memos/known", "", "Known memo"]]);
      expect(ctx.syncRequests).toEqual([undefined]);
      expect(ctx.server.calls).toEqual([]);
    });

    it("sends comments, collections and online attachments to the server and mirrors the answer", async () => {
      ctx.online = true;
      const comment = await createMemoWithMirror(serverMemo({ name: "", content: "a comment", parent: "memos/p" }));
      const withFile = await createMemoWithMirror(serverMemo({ name: "", content: "file", attachments: [create(AttachmentSchema, { name: "attachments/x" })] }));
      expect(ctx.server.calls).toEqual(["CreateMemo", "CreateMemo"]);
      expect((await getRow(comment.name))?.sync_status).toBe("synced");
      expect((await getRow(withFile.name))?.sync_status).toBe("synced");
    });

    it("edits a memo the server made before any pull brought it: the server's row first, then the edit on its base", async () => {
      ctx.online = true;
      ctx.server.memos.set("memos/fresh", serverMemo({ name: "memos/fresh", content: "# Paper\n\n" }));
      const updated = await updateMemoWithMirror(serverMemo({ name: "memos/fresh", content: "# Paper\n\nwritten at once" }), ["content", "update_time"]);
      expect(updated.content).toBe("# Paper\n\nwritten at once");
      expect(await getRow("memos/fresh")).toMatchObject({ content: "# Paper\n\nwritten at once", base_content: "# Paper\n\n", sync_status: "dirty" });

      // offline nothing is fetched and the edit fails as before
      ctx.online = false;
      await expect(updateMemoWithMirror(serverMemo({ name: "memos/elsewhere", content: "x" }), ["content"])).rejects.toThrow("memo not found in local store");
    });

    it("refuses a local create without a usable creator", async () => {
      await expect(createLocalMemo({ content: "x", creator: "" })).rejects.toThrow("Cannot create a local memo without a creator");
      await expect(createLocalMemo({ content: "x", creator: "users/7/extra" })).rejects.toThrow("Cannot create a local memo without a creator");
      expect(await allRows()).toEqual([]);
    });

    it("keeps pin, content, visibility and state updates local; other fields go to the server", async () => {
      await putRow({ name: "memos/a", content: "one", display_time: 100 });
      await putRow({ name: "memos/b", content: "two", display_time: 200 });
      await updateMemoWithMirror(serverMemo({ name: "memos/a", pinned: true }), ["pinned"]);
      expect(ctx.server.calls).toEqual([]);
      expect((await repoListMemos({ orderBy: "pinned desc, display_time desc" })).memos.map((m) => m.name)).toEqual(["memos/a", "memos/b"]);
      expect(await getRow("memos/a")).toMatchObject({ pinned: 1, sync_status: "dirty", base_content: "" });

      ctx.online = true;
      ctx.server.memos.set("memos/b", serverMemo({ name: "memos/b", content: "two" }));
      await updateMemoWithMirror(serverMemo({ name: "memos/b", content: "two" }), ["display_time"]);
      expect(ctx.server.calls).toEqual(["UpdateMemo display_time"]);
    });

    it("a local update of a deleted row makes it dirty and visible again", async () => {
      await putRow({ name: "memos/a", content: "x", sync_status: "deleted", deleted_at: 5 });
      await updateLocalMemo("memos/a", { content: "back", state: State.NORMAL });
      expect((await getRow("memos/a"))?.sync_status).toBe("dirty");
      expect((await repoListMemos({})).memos.map((m) => m.name)).toEqual(["memos/a"]);
      await expect(updateLocalMemo("memos/none", { pinned: true })).rejects.toThrow("memo not found in local store: memos/none");
    });

    it("advances the version stamp on every local write, also within one second", async () => {
      await putRow({ name: "memos/a", content: "v0", sync_status: "dirty", local_update_time: 4_000_000_000 });
      const stamps: number[] = [];
      for (const text of ["v1", "v2", "v3"]) {
        await updateLocalMemo("memos/a", { content: text });
        stamps.push((await getRow("memos/a"))!.local_update_time);
      }
      expect(stamps).toEqual([4_000_000_001, 4_000_000_002, 4_000_000_003]);
      // A push that read the row at the first stamp cannot take the later edit for synchronised.
      const pushed = serverMemo({ name: "memos/a", content: "v1" });
      await applyRowEvent("memos/a", { kind: "push-accepted", sent: { stamp: stamps[0], content: "v1" }, updateTime: 5000, answer: pushed });
      expect(await getRow("memos/a")).toMatchObject({ content: "v3", sync_status: "dirty" });
      await deleteLocalMemo("memos/a");
      expect((await getRow("memos/a"))!.local_update_time).toBe(4_000_000_004);
    });

    it("an online update keeps unsynced local content and takes the fields it set", async () => {
      ctx.online = true;
      await putRow({ name: "memos/a", content: "base\nlocal line", base_content: "base", base_update_time: 1000, sync_status: "dirty", local_update_time: 1500, visibility: "PRIVATE" });
      ctx.server.memos.set("memos/a", serverMemo({ name: "memos/a", content: "base" }));
      const answer = await updateMemoWithMirror(
        serverMemo({ name: "memos/a", visibility: Visibility.PUBLIC, relations: [create(MemoRelationSchema, {})] }),
        ["visibility", "relations"],
      );
      expect(answer.visibility).toBe(Visibility.PUBLIC);
      const row = await getRow("memos/a");
      expect(row).toMatchObject({ content: "base\nlocal line", sync_status: "dirty", visibility: "PUBLIC" });

      // A synced row simply takes the server version; a locally deleted one stays deleted.
      await putRow({ name: "memos/s", content: "old" });
      ctx.server.memos.set("memos/s", serverMemo({ name: "memos/s", content: "old" }));
      await updateMemoWithMirror(serverMemo({ name: "memos/s", content: "new" }), ["content", "display_time"]);
      expect(await getRow("memos/s")).toMatchObject({ content: "new", sync_status: "synced" });
      await putRow({ name: "memos/d", content: "gone", sync_status: "deleted" });
      ctx.server.memos.set("memos/d", serverMemo({ name: "memos/d", content: "gone" }));
      await updateMemoWithMirror(serverMemo({ name: "memos/d", content: "gone" }), ["display_time"]);
      expect((await getRow("memos/d"))?.sync_status).toBe("deleted");
    });

    it("deleting a never-pushed memo removes its row, attachments and files", async () => {
      const memo = await createLocalMemo({ content: "draft" });
      await putAttachment({ name: "attachments/l1", memo_name: memo.name, sync_status: "pending_create", local_path: "attachments/l1.png", thumb_path: "t/l1.jpg" });
      await deleteMemoWithMirror(memo.name);
      expect(await allRows()).toEqual([]);
      expect(await attachmentRows(memo.name)).toEqual([]);
      expect(ctx.removedFiles).toEqual(["attachments/l1.png", "t/l1.jpg"]);
      await deleteMemoWithMirror("memos/none");
    });

    it("deleting a memo rewrites links to it in the signed-in user's other memos", async () => {
      await putRow({ name: "memos/plan", content: "Plan\nsteps" });
      await putRow({ name: "memos/x", content: "see [[memo:plan|the plan]] now" });
      await putRow({ name: "memos/y", content: "new one [[memo:plan]]", sync_status: "pending_create" });
      await putRow({ name: "memos/z", content: "```\n[[memo:plan]]\n``` and `[[memo:plan]]`" });
      await putRow({ name: "memos/theirs", content: "[[memo:plan]]", creator: OTHER_USER });
      await deleteLocalMemo("memos/plan");
      expect(await getRow("memos/x")).toMatchObject({ content: "see [[new:Plan|the plan]] now", sync_status: "dirty" });
      expect(await getRow("memos/y")).toMatchObject({ content: "new one [[new:Plan]]", sync_status: "pending_create" });
      expect(await getRow("memos/z")).toMatchObject({ content: "```\n[[memo:plan]]\n``` and `[[memo:plan]]`", sync_status: "synced" });
      expect(await getRow("memos/theirs")).toMatchObject({ content: "[[memo:plan]]", sync_status: "synced" });
      expect(await getRow("memos/plan")).toMatchObject({ sync_status: "deleted" });
    });

    it("a rewrite never overwrites an edit made while it ran", async () => {
      await putRow({ name: "memos/t", content: "Target" });
      await putRow({ name: "memos/x", content: "a [[memo:t]]" });
      editBeforeContentWrites(ctx.driver, (n) => (n === 1 ? "UPDATE memo SET content = 'a [[memo:t]] typed', local_update_time = 9 WHERE name = 'memos/x'" : null));
      await deleteLocalMemo("memos/t");
      expect((await getRow("memos/x"))?.content).toBe("a [[new:Target]] typed");
    });

    it.each([
      ["link with alias, empty title", "x [[memo:id|Alias]] y", "", "x [[new:Alias]] y"],
      ["empty title and alias at line start: link and blanks after it go", "[[memo:id]]  rest\nnext", "", "rest\nnext"],
      ["empty title and alias mid-line: blanks before it go", "word \t[[memo:id]] end", "", "word end"],
      ["title with anchor link", "[[memo:id#^b1]]", "Title", "[[new:Title]]"],
      ["other ids untouched", "[[memo:idx]] [[memo:i]]", "T", "[[memo:idx]] [[memo:i]]"],
      ["empty content", "", "T", ""],
    ])("unlinks: %s", (_n, content, title, expected) => {
      expect(unlinkMemoReferences(content, "id", title)).toBe(expected);
    });

    it("renames a tag and its sub-tags in the user's rows, keeping sync states", async () => {
      await putRow({ name: "memos/s", content: "#work and #work/a and #workshop", tags: '["work","work/a","workshop"]', base_content: "old" });
      await putRow({ name: "memos/d", content: "dirty #work", tags: '["work"]', sync_status: "dirty", base_content: "kept base" });
      await putRow({ name: "memos/c", content: "corrupt #work", tags: "{bad" });
      await putRow({ name: "memos/o", content: "#work", tags: '["work"]', creator: OTHER_USER });
      expect(await renameTagInMirror("work", "job")).toBe(3);
      expect(await getRow("memos/s")).toMatchObject({
        content: "#job and #job/a and #workshop",
        tags: '["job","job/a","workshop"]',
        sync_status: "synced",
        base_content: "#job and #job/a and #workshop",
      });
      expect(await getRow("memos/d")).toMatchObject({ content: "dirty #job", sync_status: "dirty", base_content: "kept base" });
      expect(await getRow("memos/c")).toMatchObject({ content: "corrupt #job", tags: '["job"]' });
      expect(await getRow("memos/o")).toMatchObject({ content: "#work", tags: '["work"]' });
    });

    it("removes a tag with one adjoining blank, and from a list that alone names it", async () => {
      await putRow({ name: "memos/a", content: "one #idea two\nend #idea\n#idea/sub x", tags: '["idea","idea/sub","keep"]' });
      await putRow({ name: "memos/b", content: "x #idea y\n#idea\nz", tags: '["idea"]' });
      await putRow({ name: "memos/l", content: "no hashtag in the text", tags: '["idea/old","keep"]' });
      await putRow({ name: "memos/n", content: "#ideas stay", tags: '["ideas"]' });
      expect(await stripTagInMirror("idea")).toBe(3);
      expect(await getRow("memos/a")).toMatchObject({ content: "one two\nend\nx", tags: '["keep"]' });
      expect(await getRow("memos/b")).toMatchObject({ content: "x y\n\nz", tags: "[]" });
      expect(await getRow("memos/l")).toMatchObject({ content: "no hashtag in the text", tags: '["keep"]' });
      expect(await getRow("memos/n")).toMatchObject({ content: "#ideas stay", tags: '["ideas"]' });
    });

    it("finds the tag at the end of the text, in a list alone, and with pattern characters in its name", async () => {
      await putRow({ name: "memos/end", content: "ends with #work", tags: "[]" });
      await putRow({ name: "memos/list", content: "nothing here", tags: '["work/x"]' });
      await putRow({ name: "memos/long", content: "#workshop only", tags: '["workshop"]' });
      await putRow({ name: "memos/star", content: "#a*b and #a?c[1]", tags: '["a*b","a?c[1]"]' });
      expect(await renameTagInMirror("work", "job")).toBe(2);
      expect(await getRow("memos/end")).toMatchObject({ content: "ends with #job", tags: "[]" });
      expect(await getRow("memos/list")).toMatchObject({ content: "nothing here", tags: '["job/x"]' });
      expect((await getRow("memos/long"))?.content).toBe("#workshop only");
      expect(await renameTagInMirror("a*b", "star")).toBe(1);
      expect(await stripTagInMirror("a?c[1]")).toBe(1);
      expect(await getRow("memos/star")).toMatchObject({ content: "#star and", tags: '["star"]' });
    });

    it("rewrites a row edited between the read and the batch from its new text", async () => {
      await putRow({ name: "memos/a", content: "#work one", tags: '["work"]', local_update_time: 5 });
      await putRow({ name: "memos/b", content: "#work two", tags: '["work"]', local_update_time: 5 });
      // The user types into memos/b after the rename read it: the first batch leaves it, the second rewrites
      // the typed text.
      const { batches } = editBeforeBatches(ctx.driver, (n) =>
        n === 1 ? "UPDATE memo SET content = '#work two typed', local_update_time = 6 WHERE name = 'memos/b'" : null,
      );
      expect(await renameTagInMirror("work", "job")).toBe(2);
      expect(batches()).toBe(2);
      expect(await getRow("memos/a")).toMatchObject({ content: "#job one", tags: '["job"]' });
      expect(await getRow("memos/b")).toMatchObject({ content: "#job two typed", tags: '["job"]', local_update_time: 6 });
    });

    it("gives up on a row that keeps changing, never writing over an edit", async () => {
      await putRow({ name: "memos/a", content: "#work", tags: '["work"]', local_update_time: 1 });
      const { batches } = editBeforeBatches(
        ctx.driver,
        (n) => `UPDATE memo SET content = '#work typed ${n}', local_update_time = local_update_time + 1 WHERE name = 'memos/a'`,
      );
      expect(await renameTagInMirror("work", "job")).toBe(0);
      expect(batches()).toBe(3);
      expect((await getRow("memos/a"))?.content).toBe("#work typed 3");
    });

    it("reads hashtags outside headings", () => {
      expect(JSON.parse(contentTags("# Heading #h\n####### #seven\nx #a ##b #a #c/d"))).toEqual(["seven", "a", "b", "c/d"]);
    });
  });
}
