import { describe, expect, it } from "vitest";
import { State, type Memo } from "@quorvale/proto";
import { normalizeTag } from "../../format";
import { addTagsTo, moveToBin } from "./binAndTags";

describe("moving to the recycle bin", () => {
  it("tries every memo, drops the moved ones from the lists and reports the failed ones", async () => {
    const states: string[] = [];
    const dropped: string[] = [];
    const progress: number[] = [];
    const names = ["memos/1", "memos/2", "memos/3", "memos/4", "memos/5"];
    const failing = new Set(["memos/2", "memos/4"]);
    const result = await moveToBin(names, {
      setState: async (name, state) => {
        if (failing.has(name)) throw new Error("refused");
        states.push(`${name}=${State[state]}`);
      },
      dropFromLists: (n) => dropped.push(...n),
      progress: (done) => progress.push(done),
    });
    expect(result).toEqual({ moved: ["memos/1", "memos/3", "memos/5"], failed: ["memos/2", "memos/4"] });
    expect(dropped.sort()).toEqual(["memos/1", "memos/3", "memos/5"]);
    expect(states.every((s) => s.endsWith("=ARCHIVED"))).toBe(true);
    expect(progress.at(-1)).toBe(5);
  });
});

describe("adding tags", () => {
  const texts: Record<string, string> = {
    "memos/plain": "first line\nmore",
    "memos/tagged": "#Work-Notes idea\nbody",
    "memos/other-tag": "#old note",
    "memos/broken": "unreadable",
  };
  it("puts the normalised tag at the head, skips memos that carry it and reports failures", async () => {
    const tag = normalizeTag("#Work Notes");
    expect(tag).toBe("Work-Notes");
    const written = new Map<string, string>();
    const result = await addTagsTo(Object.keys(texts), [tag], {
      read: async (name) => {
        if (name === "memos/broken") throw new Error("gone");
        return { name, content: texts[name] } as Memo;
      },
      updateContent: async (name, content) => void written.set(name, content),
    });
    expect(result).toEqual({ changed: ["memos/plain", "memos/other-tag"], unchanged: ["memos/tagged"], failed: ["memos/broken"] });
    expect(Object.fromEntries(written)).toEqual({
      "memos/plain": "#Work-Notes\nfirst line\nmore",
      "memos/other-tag": "#old note #Work-Notes",
    });
  });
});
