// Lists the evaluator answers keep their matches between reads: every later read must show what a read
// from scratch shows, whoever wrote the rows and however, and after one edit only that row is read again.
import { describe, expect, it } from "vitest";
import { dbExecute, setLocalDbFactory, type SqlDriver, type SqlDriverFactory } from "../../../src/store/db";
import { listMemosSource } from "../../../src/store/queries";
import { deleteLocalMemo, updateLocalMemo } from "../../../src/store/writes";
import { OTHER_USER, putRow, useStoreDriver } from "./harness";

const OPEN = "has_incomplete_tasks";

/** Every page of the list, five memos a page, as «name:first line». */
async function pages(filter = OPEN): Promise<string[]> {
  const out: string[] = [];
  let token = "";
  for (let i = 0; i < 50; i++) {
    const res = await listMemosSource({ filter, pageSize: 5, pageToken: token });
    for (const m of res.memos) out.push(`${m.name.slice(6)}:${m.content.split("\n")[0]}`);
    token = res.nextPageToken;
    if (!token) return out;
  }
  throw new Error("the list never ends");
}

async function fixture(): Promise<void> {
  for (let i = 0; i < 12; i++) {
    const n = String(i).padStart(2, "0");
    await putRow({ name: `memos/t${n}`, content: `task memo ${n}\n- [${i % 4 === 3 ? "x" : " "}] do ${n}`, display_time: 1000 + i });
  }
}

export function listCacheSuite(makeDriver: SqlDriverFactory): void {
  describe("kept list matches", () => {
    const ctx = useStoreDriver(makeDriver);

    /** The same list read by a driver with nothing kept (a new driver object over the same connection). */
    async function fromScratch(filter = OPEN): Promise<string[]> {
      setLocalDbFactory(async () => ({ ...ctx.driver }));
      try {
        return await pages(filter);
      } finally {
        setLocalDbFactory(async () => ctx.driver);
      }
    }

    const writes: Array<[string, () => Promise<unknown>, (list: string[]) => void]> = [
      ["a store edit that closes the last open task", () => updateLocalMemo("memos/t05", { content: "task memo 05\n- [x] do 05" }), (l) => expect(l.some((e) => e.startsWith("t05"))).toBe(false)],
      ["a store edit that opens one", () => updateLocalMemo("memos/t03", { content: "reopened 03\n- [ ] do 03" }), (l) => expect(l).toContain("t03:reopened 03")],
      ["a raw reorder", () => dbExecute("UPDATE memo SET display_time = 9999999999 WHERE name = 'memos/t00'"), (l) => expect(l[0]).toBe("t00:task memo 00")],
      ["a raw insert", () => putRow({ name: "memos/t99", content: "late\n- [ ] new one", display_time: 1005 }), (l) => expect(l).toContain("t99:late")],
      ["a row of another user", () => putRow({ name: "memos/u01", creator: OTHER_USER, content: "- [ ] theirs", display_time: 9000 }), (l) => expect(l.some((e) => e.startsWith("u01"))).toBe(false)],
      ["a raw delete", () => dbExecute("DELETE FROM memo WHERE name = 'memos/t01'"), (l) => expect(l.some((e) => e.startsWith("t01"))).toBe(false)],
      ["a store delete", () => deleteLocalMemo("memos/t02"), (l) => expect(l.some((e) => e.startsWith("t02"))).toBe(false)],
      ["a rename", () => dbExecute("UPDATE memo SET name = 'memos/r04' WHERE name = 'memos/t04'"), (l) => expect(l).toContain("r04:task memo 04")],
      ["an archive", () => dbExecute("UPDATE memo SET state = 'ARCHIVED' WHERE name = 'memos/t06'"), (l) => expect(l.some((e) => e.startsWith("t06"))).toBe(false)],
      ["a batch of several", () => ctx.driver.batch([{ query: "UPDATE memo SET content = 'x\n- [ ] y' WHERE name = 'memos/t07'" }, { query: "DELETE FROM memo WHERE name = 'memos/t08'" }]), (l) => expect(l).toContain("t07:x")],
    ];

    it("shows after each kind of write what a read from scratch shows", async () => {
      await fixture();
      expect(await pages()).toEqual(await fromScratch());
      for (const [what, write, check] of writes) {
        await write();
        const listed = await pages();
        expect(listed, what).toEqual(await fromScratch());
        check(listed);
      }
      // a list of its own (another filter) is kept apart
      expect(await pages("has_task_list")).toEqual(await fromScratch("has_task_list"));
    });

    it("reads only the edited row again after one edit", async () => {
      await fixture();
      let memoRows = 0;
      const inner = ctx.driver;
      const counting: SqlDriver = {
        ...inner,
        async select(query, values) {
          const rows = await inner.select(query, values);
          if (/ FROM memo WHERE/.test(query)) memoRows += rows.length;
          return rows as never;
        },
      };
      setLocalDbFactory(async () => counting);
      await pages();
      expect(memoRows).toBeGreaterThanOrEqual(9);
      memoRows = 0;
      await updateLocalMemo("memos/t10", { content: "edited 10\n- [ ] do 10" });
      const before = memoRows;
      const listed = await pages();
      expect(listed).toContain("t10:edited 10");
      expect(memoRows - before).toBe(1);
    });

    it("reads everything again on a connection that lost its log", async () => {
      await fixture();
      await pages();
      // as after the connection was closed and opened again: no log, and writes made meanwhile unseen by it
      await ctx.driver.batch(
        ["TRIGGER temp.qv_memo_touch_insert", "TRIGGER temp.qv_memo_touch_update", "TRIGGER temp.qv_memo_touch_delete", "TABLE temp.qv_memo_log", "TABLE temp.qv_memo_touch"].map(
          (what) => ({ query: `DROP ${what.replace(" ", " IF EXISTS ")}` }),
        ),
      );
      await dbExecute("UPDATE memo SET content = 'unlogged\n- [ ] z' WHERE name = 'memos/t09'");
      expect(await pages()).toContain("t09:unlogged");
      // the log is back: later writes are followed again
      await dbExecute("UPDATE memo SET content = 'logged\n- [ ] z' WHERE name = 'memos/t09'");
      expect(await pages()).toContain("t09:logged");
      expect(await pages()).toEqual(await fromScratch());
    });
  });
}
