// The walk index's worker in Chromium: the jieba module compiled by the page segments on a module worker
// exactly as its Node build does, and a rebuild fed the previous build equals a cold one.
import { createRequire } from "node:module";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";
import { buildSnapshot } from "../../src/review/walk/build";
import { segmenterFrom, type JiebaApi } from "../../src/review/walk/segmenter";
import type { WalkNote, WalkSnapshot } from "../../src/review/walk/types";
import { WalkIndex } from "../../src/review/walk/walkIndex";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

const segmenter = segmenterFrom(createRequire(import.meta.url)("jieba-wasm") as JiebaApi);
const note = (id: string, content: string, tags: string[] = []): WalkNote => ({ id, content, tags, createdAtSec: 1_700_000_000, relations: [], isWeRead: false });
const corpus: WalkNote[] = [
  note("m", "今天在图书馆读了心理学的书，😀 记忆是怎样形成的？ #读书 [[memo:l]]"),
  note("l", "链接的笔记：经济学和心理学的交叉。"),
  note("a", "图书馆的心理学讲座讨论了记忆与遗忘。"),
  note("b", "周末去海边看日落。", ["生活"]),
  note("c", "#读书 计划：每周一本书。"),
  note("d", "A note in English about memory and libraries."),
];
const plain = (s: WalkSnapshot) => JSON.parse(JSON.stringify({ ...s, documents: s.documents.map((d) => ({ ...d, boundaries: [...d.boundaries], frequencies: [...d.frequencies], termEnds: [...d.termEnds] })) }));

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/walk.html"));
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 60_000 }).catch((e) => {
    throw new Error(`${e}; page errors: ${errors.join(" | ")}`);
  });
});
afterAll(async () => {
  await close();
  await stopHarness();
});

describe("walk index worker", () => {
  it("builds the same snapshot as the Node segmenter and answers related notes", async () => {
    const out = await page.evaluate((notes) => window.walkBuild(notes), corpus);
    expect(out.error).toBeUndefined();
    const cold = buildSnapshot(corpus, segmenter);
    expect(out.snapshot).toEqual(plain(cold));
    expect(out.related).toEqual(WalkIndex.fromSnapshot(cold).related("m"));
    expect(errors).toEqual([]);
  });

  it("rebuilds from the previous build to the cold build's snapshot", async () => {
    const next = corpus.map((n) => (n.id === "a" ? { ...n, content: n.content + "新加的一句。" } : n)).filter((n) => n.id !== "b");
    const out = await page.evaluate(
      (args) => window.walkBuild(args.next, { ids: args.ids, contents: args.contents, snapshot: window.lastSnapshot! }),
      { next, ids: corpus.map((n) => n.id), contents: corpus.map((n) => n.content) },
    );
    expect(out.snapshot).toEqual(plain(buildSnapshot(next, segmenter)));
  });
});
