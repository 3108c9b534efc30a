import { describe, expect, it } from "vitest";
import { rebaseChange, undoMemoChanges, writeMemoChanges, RestoreFailedError, WriteConflictError, type MemoWriter } from "./writes";
import { setTaskChecked } from "../tasks";

/** Memos in a map; writes to names in `failing` fail (a number: that many times). */
function memoryWriter(initial: Record<string, string>, failing: Record<string, number> = {}) {
  const memos = new Map(Object.entries(initial));
  const log: string[] = [];
  const writer: MemoWriter = {
    async read(name) {
      const c = memos.get(name);
      if (c === undefined) throw new Error(`no memo ${name}`);
      return c;
    },
    async write(name, content) {
      log.push(name);
      if ((failing[name] ?? 0) > 0) {
        failing[name]--;
        throw new Error(`write failed: ${name}`);
      }
      memos.set(name, content);
    },
  };
  return { writer, memos, log };
}

const NOW = new Date(2026, 2, 10, 9);
const A = "- [ ] a1\n- [ ] a2";
const B = "- [ ] b1";
const C = "- [ ] c1";
const done = (content: string, index = 0) => setTaskChecked(content, index, true, NOW);

describe("grouped writes", () => {
  it("writes each memo once, the last change of a memo winning", async () => {
    const { writer, memos, log } = memoryWriter({ "memos/a": A, "memos/b": B });
    const result = await writeMemoChanges(
      [
        { memoName: "memos/a", before: A, after: done(A, 0) },
        { memoName: "memos/b", before: B, after: done(B) },
        { memoName: "memos/a", before: A, after: done(A, 1) },
      ],
      writer,
    );
    expect(result).toEqual({ ok: true, failedMemoNames: [] });
    expect(log).toEqual(["memos/a", "memos/b"]);
    expect(memos.get("memos/a")).toBe(done(A, 1));
  });

  it("is all or nothing: a failure restores earlier memos and never writes later ones", async () => {
    const { writer, memos, log } = memoryWriter({ "memos/a": A, "memos/b": B, "memos/c": C }, { "memos/b": 1 });
    const changes = [A, B, C].map((c, i) => ({ memoName: `memos/${"abc"[i]}`, before: c, after: done(c) }));
    const result = await writeMemoChanges(changes, writer);
    expect(result.ok).toBe(false);
    expect(result.failedMemoNames).toEqual(["memos/b", "memos/c"]);
    expect([...memos.values()]).toEqual([A, B, C]);
    expect(log).toEqual(["memos/a", "memos/b", "memos/a"]);
  });

  it("retries a failing restore once, then names the memo", async () => {
    const once = memoryWriter({ "memos/a": A, "memos/b": B }, { "memos/b": 1 });
    // a's restore is the second write of a: make the first restore attempt fail
    let aWrites = 0;
    const flaky: MemoWriter = {
      read: once.writer.read,
      async write(name, content) {
        if (name === "memos/a" && ++aWrites === 2) throw new Error("restore hiccup");
        return once.writer.write(name, content);
      },
    };
    const changes = [
      { memoName: "memos/a", before: A, after: done(A) },
      { memoName: "memos/b", before: B, after: done(B) },
    ];
    const retried = await writeMemoChanges(changes, flaky);
    expect(retried.unrestored).toBeUndefined();
    expect(once.memos.get("memos/a")).toBe(A);

    const stuck = memoryWriter({ "memos/a": A, "memos/b": B }, { "memos/b": 1 });
    let count = 0;
    const broken: MemoWriter = {
      read: stuck.writer.read,
      async write(name, content) {
        if (name === "memos/a" && ++count > 1) throw new Error("disk gone");
        return stuck.writer.write(name, content);
      },
    };
    const failed = await writeMemoChanges(changes, broken);
    expect(failed.unrestored).toEqual(["memos/a"]);
    expect(failed.error).toBeInstanceOf(RestoreFailedError);
    expect((failed.error as RestoreFailedError).memoName).toBe("memos/a");
    expect(count).toBe(3);
  });
});

describe("edits made meanwhile", () => {
  const read = "# Day\n\n- [ ] call 📅 2026-03-01 🔁 every week\n\nnotes";
  it("keeps a word typed after the page read the memo", async () => {
    const typed = read + " and a new word";
    const { writer, memos } = memoryWriter({ "memos/a": typed });
    const result = await writeMemoChanges([{ memoName: "memos/a", before: read, after: done(read) }], writer);
    expect(result.ok).toBe(true);
    const stored = memos.get("memos/a")!;
    expect(stored).toContain("and a new word");
    expect(stored).toContain("- [x] call 📅 2026-03-01 🔁 every week ✅ 2026-03-10");
    expect(stored).toContain("- [ ] call 📅 2026-03-15 🔁 every week");
  });

  it("equals the plain write without a concurrent edit", () => {
    expect(rebaseChange({ memoName: "m", before: read, after: done(read) }, read)).toBe(done(read));
  });

  it("fails on a colliding edit and leaves the memo as stored", async () => {
    const renamed = read.replace("- [ ] call", "- [ ] phone");
    const { writer, memos, log } = memoryWriter({ "memos/a": renamed });
    const result = await writeMemoChanges([{ memoName: "memos/a", before: read, after: done(read) }], writer);
    expect(result.ok).toBe(false);
    expect(result.error).toBeInstanceOf(WriteConflictError);
    expect(memos.get("memos/a")).toBe(renamed);
    expect(log).toEqual([]);
  });

  it("undoes onto later edits too", async () => {
    const { writer, memos } = memoryWriter({ "memos/a": read });
    const change = { memoName: "memos/a", before: read, after: done(read) };
    await writeMemoChanges([change], writer);
    memos.set("memos/a", memos.get("memos/a") + "\nmore");
    expect((await undoMemoChanges([change], writer)).ok).toBe(true);
    expect(memos.get("memos/a")).toBe(read + "\nmore");
  });

  it("keeps CRLF text as it is", async () => {
    const crlf = "- [ ] a\r\n- [ ] b\r\n";
    const { writer, memos } = memoryWriter({ "memos/a": crlf });
    await writeMemoChanges([{ memoName: "memos/a", before: crlf, after: done(crlf, 1) }], writer);
    expect(memos.get("memos/a")).toBe("- [ ] a\r\n- [x] b ✅ 2026-03-10\r\n");
  });
});
