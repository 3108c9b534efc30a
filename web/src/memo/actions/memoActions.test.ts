import { describe, expect, it, vi } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State } from "@quorvale/proto";
import { exportAddress, exportDocument, removeCompletedTasks, setArchived, type ActionDeps, type MemoPatch } from "./memoActions";

function fakeDeps(fail: (patch: MemoPatch, call: number) => boolean = () => false) {
  const writes: Array<{ name: string; patch: MemoPatch; mask: string[] }> = [];
  const toasts: Array<{ kind: string; text: string; key?: string; undo?: () => void }> = [];
  const went: string[] = [];
  let stats = 0;
  const deps: ActionDeps = {
    async update(name, patch, mask) {
      if (fail(patch, writes.length)) throw new Error("offline");
      writes.push({ name, patch, mask });
    },
    async remove() {},
    t: (k) => k,
    toast: {
      success: (text, o) => toasts.push({ kind: "success", text, key: o?.key, undo: o?.action?.onClick }),
      error: (text) => toasts.push({ kind: "error", text }),
    },
    navigate: (to) => went.push(to),
    refreshStats: () => stats++,
  };
  return { deps, writes, toasts, went, stats: () => stats };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("recycle bin with undo", () => {
  const memo = create(MemoSchema, { name: "memos/a1", content: "x", state: State.NORMAL });

  it("archives, offers undo under the memo's toast key, and undo sets the state it had", async () => {
    const f = fakeDeps();
    expect(await setArchived(memo, true, f.deps, { onMemoPage: false })).toBe(true);
    expect(f.writes).toEqual([{ name: "memos/a1", patch: { state: State.ARCHIVED }, mask: ["state"] }]);
    expect(f.toasts).toMatchObject([{ kind: "success", text: "message.moved-to-recycle-bin", key: "memo-state-memos/a1" }]);
    expect(f.went).toEqual([]);
    f.toasts[0].undo!();
    await flush();
    expect(f.writes[1]).toEqual({ name: "memos/a1", patch: { state: State.NORMAL }, mask: ["state"] });
    expect(f.stats()).toBe(2);
  });

  it("leaves the memo's own page: back where it came from when archiving, to the archive when restoring", async () => {
    const f = fakeDeps();
    await setArchived(memo, true, f.deps, { onMemoPage: true, from: "/explore" });
    await setArchived(memo, true, f.deps, { onMemoPage: true });
    await setArchived(create(MemoSchema, { ...memo, state: State.ARCHIVED }), false, f.deps, { onMemoPage: true });
    expect(f.went).toEqual(["/explore", "/", "/archived"]);
  });

  it("a failed write shows an error and neither toasts success nor leaves; a failed undo shows an error", async () => {
    const f = fakeDeps((_p, n) => n === 0);
    expect(await setArchived(memo, true, f.deps, { onMemoPage: true })).toBe(false);
    expect(f.toasts.map((t) => t.kind)).toEqual(["error"]);
    expect(f.went).toEqual([]);

    const g = fakeDeps((p) => p.state === State.NORMAL);
    await setArchived(memo, true, g.deps, { onMemoPage: false });
    g.toasts[0].undo!();
    await flush();
    expect(g.toasts.map((t) => t.kind)).toEqual(["success", "error"]);
  });
});

describe("other actions", () => {
  it("removes completed tasks with their nested lines and writes only the content", async () => {
    const f = fakeDeps();
    const memo = create(MemoSchema, { name: "memos/t", content: "- [x] done\n  - note\n\n- [ ] open\n" });
    await removeCompletedTasks(memo, f.deps);
    expect(f.writes).toHaveLength(1);
    expect(f.writes[0].mask).toEqual(["content"]);
    expect(f.writes[0].patch.content).not.toContain("done");
    expect(f.writes[0].patch.content).toContain("- [ ] open");
  });

  it("exports through the download path under the memo's file name; a failure toasts", async () => {
    const download = vi.fn(async () => "saved-to-file");
    const feedback = vi.fn();
    const toasts: string[] = [];
    const memo = create(MemoSchema, { name: "memos/u 1", content: "a/b:c?" });
    const deps = { apiBase: "http://127.0.0.1:5/", download, feedback, t: (k: string) => k, toast: { success() {}, error: (x: string) => toasts.push(x) } };
    await exportDocument(memo, "markdown", deps);
    expect(download).toHaveBeenCalledWith("http://127.0.0.1:5/api/v1/export/memo/u%201?format=md", "a_b_c_.md");
    expect(feedback).toHaveBeenCalledWith("saved-to-file");
    download.mockRejectedValueOnce(new Error("HTTP 500"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    await exportDocument(memo, "pdf", deps);
    expect(toasts).toEqual(["memo.export-failed"]);
    expect(exportAddress("http://h", "memos/x", "docx")).toBe("http://h/api/v1/export/memo/x?format=docx");
  });
});
