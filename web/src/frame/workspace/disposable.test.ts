import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, MemoSchema, type Memo } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { createDisposableList } from "../../composer/drafts/disposable";
import { sweepDisposable } from "./disposable";

function memoryStorage() {
  const m = new Map<string, string>();
  return {
    get length() {
      return m.size;
    },
    key: (i: number) => [...m.keys()][i] ?? null,
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
}

describe("sweepDisposable", () => {
  it("deletes only cards still blank on a fresh read, forgets the rest, keeps the open one and other users' cards", async () => {
    const storage = memoryStorage();
    const list = createDisposableList(() => storage);
    const memos: Record<string, Memo> = {
      "memos/blank": create(MemoSchema, { name: "memos/blank", content: "  \n" }),
      "memos/filled": create(MemoSchema, { name: "memos/filled", content: "typed on the phone" }),
      "memos/file": create(MemoSchema, { name: "memos/file", content: "", attachments: [create(AttachmentSchema, { name: "attachments/1" })] }),
      "memos/drafted": create(MemoSchema, { name: "memos/drafted", content: "" }),
      "memos/open": create(MemoSchema, { name: "memos/open", content: "" }),
      "memos/theirs": create(MemoSchema, { name: "memos/theirs", content: "" }),
    };
    for (const name of Object.keys(memos)) list.add(name === "memos/theirs" ? "users/2" : "users/1", name);
    list.add("users/1", "memos/unreadable");
    const removed: string[] = [];
    const deleted = await sweepDisposable(
      {
        list,
        hasDraft: (name) => name === "memos/drafted",
        read: async (name) => {
          const m = memos[name];
          if (!m) throw new Error("gone");
          return m;
        },
        remove: async (name) => void removed.push(name),
      },
      "users/1",
      "memos/open",
    );
    expect(deleted).toEqual(["memos/blank"]);
    expect(removed).toEqual(["memos/blank"]);
    expect(list.all().map((c) => c.name).sort()).toEqual(["memos/open", "memos/theirs"]);
  });

  it("a failed deletion is not reported as done", async () => {
    const storage = memoryStorage();
    const list = createDisposableList(() => storage);
    list.add("users/1", "memos/a");
    const deleted = await sweepDisposable(
      {
        list,
        hasDraft: () => false,
        read: async () => create(MemoSchema, { name: "memos/a" }),
        remove: async () => {
          throw new Error("offline");
        },
      },
      "users/1",
      null,
    );
    expect(deleted).toEqual([]);
  });
});
