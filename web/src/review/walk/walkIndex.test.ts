import { createRequire } from "node:module";
import { describe, expect, it, vi } from "vitest";
import { buildPacked, buildSnapshot, segmentContent, unpackTerms } from "./build";
import { corpusIdentity, readCorpus, toWalkNote, type CorpusMemo } from "./corpus";
import { answerBuild, segmenterFrom, type JiebaApi } from "./segmenter";
import { buffersOf, packNotes, packPrevious, packSnapshot, receiveSnapshot, unpackNotes, unpackSnapshot } from "./wire";
import { rebuildPacked } from "./repack";
import { hashtagMatches, isTerm, noteTags, snippetWindow } from "./text";
import type { PackedSnapshot, Segmenter, WalkNote } from "./types";
import { seeded, WORDS } from "./testCorpus";
import { WalkIndex } from "./walkIndex";

// The segmenter's Node build: the same dictionary and spans as the page's worker.
const jieba = createRequire(import.meta.url)("jieba-wasm") as Required<JiebaApi>;
const segmenter: Segmenter = segmenterFrom(jieba);

const note = (id: string, content: string, extra: Partial<WalkNote> = {}): WalkNote => ({
  id,
  content,
  tags: [],
  createdAtSec: 1_700_000_000,
  relations: [],
  isWeRead: false,
  ...extra,
});

const indexOf = (notes: WalkNote[]) => WalkIndex.fromSnapshot(buildSnapshot(notes, segmenter));

// Each memo draws mostly from a topic of its own, so words are shared by some memos but not by most.
function filler(random: () => number, n: number, topic = Math.floor(random() * 8)): string {
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    const w = random() < 0.8 ? WORDS[topic * 5 + Math.floor(random() * 5)] : WORDS[Math.floor(random() * WORDS.length)];
    out.push(w + (random() < 0.2 ? "。" : "，"));
  }
  return out.join("");
}

describe("related picks", () => {
  const others = [
    note("x1", "今天在图书馆读书，心理学的书很好看。"),
    note("x2", "图书馆里的心理学讲座讨论了记忆。"),
    note("x3", "周末去海洋馆看鱼。"),
    note("x4", "火车上听音乐。"),
    note("x5", "森林里跑步很舒服。"),
    note("x6", "城市的天气变化很快。"),
  ];
  const links = [note("c", "第三条"), note("a", "第一条"), note("b", "第二条"), note("d", "第四条")];

  it("gives links by id first, then at most one scored pick, and skips scoring with enough links", () => {
    const source = note("m", "[[memo:c]] [[memo:a]] [[memo:b]] 在图书馆读心理学的书。");
    const index = indexOf([source, ...links, ...others]);
    const edges = index.related("m", { limit: 4 });
    expect(edges.slice(0, 3).map((e) => [e.to, e.kind, e.score])).toEqual([
      ["a", "reference", undefined],
      ["b", "reference", undefined],
      ["c", "reference", undefined],
    ]);
    expect(edges.length).toBe(4);
    expect(edges[3].kind).toBe("text");
    expect(["x1", "x2"]).toContain(edges[3].to);
    expect(edges[3].score).toBeGreaterThanOrEqual(0.35);

    const four = note("m", "[[memo:c]] [[memo:a]] [[memo:b]] [[memo:d]] 在图书馆读心理学的书。");
    const all = indexOf([four, ...links, ...others]).related("m", { limit: 4 });
    expect(all.map((e) => e.to)).toEqual(["a", "b", "c", "d"]);

    // Shown links come last, at most two of them; excluded ones never.
    const shown = indexOf([four, ...links, ...others]).related("m", { limit: 4, shown: new Set(["a", "b", "c"]), excluded: new Set(["d"]) });
    expect(shown.slice(-2).map((e) => e.to)).toEqual(["a", "b"]);
    expect(shown.some((e) => e.to === "c" || e.to === "d")).toBe(false);
  });

  it("a backlink shows from the target's side; an unknown id or a limit of 0 gives nothing", () => {
    const index = indexOf([note("m", "见 [[memo:a]]"), note("a", "目标"), ...others]);
    expect(index.related("a")).toContainEqual({ from: "a", to: "m", kind: "backlink", evidence: "" });
    expect(index.related("zz")).toEqual([]);
    expect(index.related("m", { limit: 0 })).toEqual([]);
  });

  it("without a text match gives the links and at most one tag edge, the best-scored one", () => {
    const corpus = [
      note("m", "苹果 #甲 #乙", { tags: [] }),
      note("t1", "香蕉 #甲"),
      note("t2", "橙子 #甲 #乙"),
      note("t3", "葡萄"),
      note("t4", "西瓜"),
      note("t5", "草莓"),
      note("t6", "菠萝"),
      note("l", "链接目标"),
    ];
    corpus[0].content += " [[memo:l]]";
    const edges = indexOf(corpus).related("m", { limit: 4 });
    expect(edges.map((e) => [e.to, e.kind, e.evidence])).toEqual([
      ["l", "reference", ""],
      ["t2", "tag", expect.stringMatching(/^(甲|乙)$/)],
    ]);
    expect(edges[1].score).toBeGreaterThanOrEqual(0.35);
  });

  it("never scores a term found in one document or in more than max(3, 0.25 N) documents", () => {
    const corpus = [
      note("m", "心理学。经济学。"),
      ...Array.from({ length: 7 }, (_, i) => note(`c${i}`, `经济学。数字${i}`)),
    ];
    const index = indexOf(corpus);
    const m = index.documents.get("m")!;
    // "经济学" sits in 8 of 8 documents, "心理学" in no other one.
    expect(index.queryTerms(m)).toEqual([]);
    expect(index.related("m")).toEqual([]);
    const shared = indexOf([...corpus, note("y", "心理学")]);
    expect(shared.queryTerms(shared.documents.get("m")!)).toEqual(["心理学"]);
  });

  it("a single shared term matches only as a rare specific word reaching 0.5", () => {
    const base = Array.from({ length: 30 }, (_, i) => note(`f${i}`, `填充内容第${i}条`));
    const specific = indexOf([note("m", "心理学"), note("y", "心理学"), ...base]).related("m");
    expect(specific.map((e) => [e.to, e.kind])).toEqual([["y", "text"]]);
    // A two-character word is not specific: one shared word is no match.
    const plain = indexOf([note("m", "咖啡"), note("y", "咖啡"), ...base]).related("m");
    expect(plain).toEqual([]);
    // A specific word in more than 10 % of the documents does not count either.
    const common = indexOf([note("m", "心理学"), ...Array.from({ length: 5 }, (_, i) => note(`y${i}`, "心理学")), ...base]).related("m");
    expect(common).toEqual([]);
  });

  it("keeps every score between 0.35 and 0.94, never on link edges, and never repeats a target", () => {
    const random = seeded(7);
    const corpus = Array.from({ length: 120 }, (_, i) => {
      const link = i > 0 && random() < 0.2 ? ` [[memo:n${Math.floor(random() * i)}]]` : "";
      const tag = random() < 0.2 ? ` #${WORDS[Math.floor(random() * 5)]}` : "";
      return note(`n${i}`, filler(random, 25) + link + tag);
    });
    const index = indexOf(corpus);
    let scored = 0;
    for (const id of index.ids()) {
      const edges = index.related(id);
      expect(edges.length).toBeLessThanOrEqual(4);
      expect(new Set(edges.map((e) => e.to)).size).toBe(edges.length);
      for (const e of edges) {
        if (e.kind === "reference" || e.kind === "backlink") expect(e.score).toBeUndefined();
        else {
          scored++;
          expect(e.score).toBeGreaterThanOrEqual(0.35);
          expect(e.score).toBeLessThanOrEqual(0.94);
        }
      }
    }
    expect(scored).toBeGreaterThan(100);
  });

  it("takes no tag candidates from the WeRead tag, and keeps two WeRead picks apart", () => {
    const weread = (id: string, content: string) => note(id, content, { tags: ["微信读书"], isWeRead: true });
    const index = indexOf([weread("m", "读书笔记"), weread("w1", "别的内容"), weread("w2", "其他文字"), note("p", "普通"), note("q", "随便")]);
    expect(index.related("m")).toEqual([]);

    // Two equally good text candidates: the first pick is the WeRead one; the second is penalised and
    // so scores lower than its twin that is not WeRead.
    const pair = indexOf([
      note("m", "量子纠缠和黑洞辐射"),
      weread("r1", "量子纠缠和黑洞辐射"),
      weread("r2", "量子纠缠和黑洞辐射"),
      note("r3", "量子纠缠和黑洞辐射"),
      ...Array.from({ length: 20 }, (_, i) => note(`f${i}`, `填充${i}`)),
    ]);
    const edges = pair.related("m", { limit: 3 });
    expect(edges.map((e) => e.to)).toEqual(["r1", "r3", "r2"]);
    expect(edges[2].score!).toBeLessThan(edges[1].score!);
  });
});

describe("text evidence", () => {
  it("picks the sentence with the most shared terms and cuts near its end with a leading ellipsis", () => {
    const long = "这一句很长很长而且没有任何共同的词语只是为了占位置填满窗口再多写一些字直到超过三十六个字符最后提到量子纠缠";
    const index = indexOf([note("m", "量子纠缠与黑洞"), note("y", `开头没有。${long}。黑洞在另一句。`), ...Array.from({ length: 10 }, (_, i) => note(`f${i}`, `填充${i}`))]);
    const edge = index.related("m").find((e) => e.to === "y")!;
    expect(edge.kind).toBe("text");
    expect(edge.evidence.startsWith("…")).toBe(true);
    expect(edge.evidence.endsWith("…")).toBe(false);
    expect(edge.evidence.endsWith("量子纠缠")).toBe(true);
    expect(Array.from(edge.evidence.slice(1)).length).toBeLessThanOrEqual(36);
  });

  it("cuts windows on whole characters and words around emoji", () => {
    const body = "😀".repeat(30) + "前面的文字量子纠缠后面的文字" + "🎉".repeat(30);
    const doc = indexOf([note("a", body), note("b", "量子纠缠😀"), ...Array.from({ length: 8 }, (_, i) => note(`f${i}`, `填充${i}`))]).documents.get("a")!;
    // Every boundary sits between whole characters.
    doc.boundaries.forEach((bits, pos) => {
      if (bits === 0 || pos === 0 || pos === doc.body.length) return;
      const c = doc.body.charCodeAt(pos);
      expect(c >= 0xdc00 && c <= 0xdfff).toBe(false);
    });
    const start = doc.body.indexOf("量子纠缠");
    const snippet = snippetWindow(doc.body, doc.boundaries, [0, doc.body.length], [start, start + 4]);
    expect(snippet).toMatch(/^….*量子纠缠.*…$/u);
    expect(snippet).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
    expect(Array.from(snippet).length).toBe(38);
  });

  it("returns a short sentence whole", () => {
    const body = "短句量子纠缠";
    const b = new Uint8Array(body.length + 1);
    expect(snippetWindow(body, b, [0, body.length], [2, 6])).toBe(body);
  });
});

describe("tags", () => {
  it.each([
    ["see https://example.com/page#frag and #真标签", ["真标签"]],
    ["#a #A ##b c#d", ["a", "b"]],
    ["句子#标签，后面", ["标签"]],
    ["#多个#连着", ["多个", "连着"]],
  ])("%s", (content, tags) => {
    expect([...noteTags([], content)]).toEqual(tags);
  });

  it("stored tags come first, normalised", () => {
    expect([...noteTags([" ##Work ", "", "#"], "#work #旅行")]).toEqual(["work", "旅行"]);
  });

  it("the hashtag and address patterns stay fast on hostile input", () => {
    const hostile = ["#".repeat(50_000), "a://".repeat(20_000) + "#x", ":#".repeat(30_000), "http://" + "#a".repeat(30_000)];
    for (const text of hostile) expect(() => hashtagMatches(text)).not.toThrow();
  });
});

describe("corpus", () => {
  const memo = (name: string, content: string, extra: Partial<CorpusMemo> = {}): CorpusMemo => ({ name, content, tags: [], relations: [], ...extra });

  it("drops blank memos without attachments and keeps references to others only", () => {
    expect(toWalkNote(memo("memos/a", "  \n"))).toBeNull();
    expect(toWalkNote(memo("memos/", "text"))).toBeNull();
    const withFiles = toWalkNote(memo("memos/a", "", { hasAttachments: true }))!;
    expect(withFiles.id).toBe("a");
    expect(indexOf([withFiles]).note("a")?.preview).toBe("");
    const n = toWalkNote(
      memo("memos/a", "x", {
        tags: ["微信读书/书名"],
        createTime: { seconds: 5n },
        relations: [
          { type: 1, relatedMemo: { name: "memos/b" } },
          { type: 1, relatedMemo: { name: "memos/a" } },
          { type: 2, relatedMemo: { name: "memos/c" } },
          { type: 1, relatedMemo: { name: "memos/" } },
        ],
      }),
    )!;
    expect(n).toMatchObject({ createdAtSec: 5, isWeRead: true, relations: [{ type: "REFERENCE", relatedMemoId: "b" }] });
  });

  it("stops at the 200th page and never asks for the 201st", async () => {
    const readPage = vi.fn(async ({ pageToken }: { pageToken: string }) => {
      const n = pageToken ? Number(pageToken) : 0;
      return { memos: [memo(`memos/m${n}`, `第${n}页`)], nextPageToken: String(n + 1) };
    });
    const warn = vi.fn();
    const notes = await readCorpus(readPage, warn);
    expect(readPage).toHaveBeenCalledTimes(200);
    expect(notes.length).toBe(200);
    expect(warn).toHaveBeenCalledWith("[walk] corpus pagination hit fuse (200 pages), corpus may be truncated");
  });

  it("fails the whole load when a page fails", async () => {
    let calls = 0;
    const readPage = async () => {
      if (++calls === 2) throw new Error("page failed");
      return { memos: [memo("memos/a", "x")], nextPageToken: "t" };
    };
    await expect(readCorpus(readPage)).rejects.toThrow("page failed");
  });

  it("names a corpus by count, newest creation and total length", () => {
    expect(corpusIdentity([note("a", "ab", { createdAtSec: 3 }), note("b", "😀", { createdAtSec: 9 })])).toBe("2:9:4");
  });
});

describe("builds", () => {
  const random = seeded(11);
  const corpus = Array.from({ length: 60 }, (_, i) =>
    note(`n${i}`, filler(random, 20) + (i % 7 === 0 ? ` #${WORDS[i % 4]} [[memo:n${(i * 3) % 60}]]` : "") + (i % 5 === 2 ? ` #${WORDS[i % 3]}` : "") + (i === 5 ? "😀表情" : "")),
  );

  const lastBuild = (notes: WalkNote[]) => ({ ids: notes.map((n) => n.id), contents: notes.map((n) => n.content), tags: notes.map((n) => n.tags), snapshot: buildSnapshot(notes, segmenter) });
  const edit = (id: string, change: Partial<WalkNote>) => (n: WalkNote) => (n.id === id ? { ...n, ...change } : n);

  it.each<[string, (notes: WalkNote[]) => WalkNote[], number]>([
    ["an edit, an add and a delete", (notes) => {
      const next = notes.filter((n) => n.id !== "n3").map((n) => (n.id === "n10" ? { ...n, content: n.content + "新的句子，量子纠缠。" } : n));
      next.splice(20, 0, note("new", "全新的笔记内容 [[memo:n1]]"));
      return next;
    }, 2],
    ["stored tags, creation time and the WeRead mark changed, content kept", (notes) => notes.map(edit("n7", { tags: ["新标签", "#另一个"] })).map(edit("n8", { createdAtSec: 5 })).map(edit("n9", { isWeRead: true })), 0],
    ["a hashtag's memo and the order reversed", (notes) => [...notes].reverse().map(edit("n14", { tags: [WORDS[3]] })), 0],
    ["every note new", (notes) => notes.map((n) => ({ ...n, id: `x${n.id}` })), 60],
    ["nothing left", () => [], 0],
  ])("a rebuild after %s equals a cold build and segments only what changed", (_, change, segmented) => {
    const last = lastBuild(corpus);
    const next = change(corpus);
    const counting = { spans: vi.fn((t: string) => segmenter.spans(t)) };
    // The notes as the worker gets them: unchanged ones without their content unless it holds a memo link.
    const previous = packPrevious(last, next);
    const sent = unpackNotes(structuredClone(packNotes(next, previous.same)));
    const incremental = unpackSnapshot(structuredClone(rebuildPacked(sent, previous, counting)), next);
    const cold = buildSnapshot(next, segmenter);
    expect(incremental).toStrictEqual(cold);
    const postings = (s: typeof cold) => [...WalkIndex.fromSnapshot(s).terms];
    expect(postings(incremental)).toEqual(postings(cold));
    expect(counting.spans).toHaveBeenCalledTimes(segmented);
  });

  // One build over all of them: a word met in an earlier note, in another case or as a stop word, counts as
  // the rule says in every later one.
  it.each<[string, string[]]>([
    ["case variants across notes are one term", ["Apple 苹果", "APPLE apple Apple", "apple 苹果 苹果"]],
    ["stop words in any case, single characters", ["The the 的 一个 a", "THE 书 我 The 可以"]],
    ["a one-character word whose lower case is two code points", ["İ", "İ İ ok"]],
    ["astral characters and a word in an earlier note", ["😀😀 𝒜𝒜 读书", "读书读书 𝒜𝒜"]],
  ])("counts the terms of each note as the rule reads plainly (%s)", (_, contents) => {
    const notes = contents.map((c, i) => note(`t${i}`, c));
    const plain = (body: string) => {
      const chars = Array.from(body);
      const counts = new Map<string, number>();
      for (const { start, end } of segmenter.spans(body)) {
        const word = chars.slice(start, end).join("").toLowerCase();
        if (isTerm(word)) counts.set(word, (counts.get(word) ?? 0) + 1);
      }
      return [...counts];
    };
    for (const d of buildSnapshot(notes, segmenter).documents) {
      const terms = unpackTerms(d);
      expect(terms.map((t, k) => [t, d.frequencies[k]])).toEqual(plain(d.body));
      expect(d.length).toBe(plain(d.body).reduce((sum, [, f]) => sum + f, 0));
    }
  });

  it.each<[string, string, number]>([
    ["plain text: body and preview are the content's own", "今天读书，想到很多。", 3],
    ["line breaks: the preview's blanks differ", "第一行\n第二行", 1],
    ["a hashtag blanked in the body", "读书 #标签", 0],
    ["blanks around the text trimmed", "  读书  ", 2],
    ["an address taken out", "看 https://a.example/x 读书", 0],
    ["empty", "", 3],
  ])("packs a body or preview the content already holds as a mark, and unpacks it the same (%s)", (_, content, flags) => {
    const notes = [note("a", content)];
    const packed = buildPacked(notes, segmenter);
    const plain = segmentContent(content, segmenter);
    expect(packed.shared[0]).toBe(flags);
    // The preview's and the body's pieces stay empty exactly when marked.
    expect(packed.ends[1] - packed.ends[0]).toBe(flags & 2 ? 0 : plain.preview.length);
    expect(packed.ends[3] - packed.ends[2]).toBe(flags & 1 ? 0 : plain.body.length);
    const doc = unpackSnapshot(structuredClone(packed), notes).documents[0];
    expect({ body: doc.body, preview: doc.note.preview }).toEqual({ body: plain.body, preview: plain.preview });
    if (flags & 1) expect(() => unpackSnapshot(packed)).toThrow(/notes of a shared body/);
  });

  it("a rebuild holds no part of the last build's buffers", () => {
    const last = lastBuild(corpus);
    const changed = corpus.map(edit("n2", { content: corpus[2].content + "改了" }));
    const previous = packPrevious(last, changed);
    const next = rebuildPacked(changed, previous, segmenter);
    const buffers = (s: PackedSnapshot) => [s.ends, s.tagCounts, s.termCounts, s.lengths, s.createdAtSec, s.isWeRead, s.numbers, s.boundaries, s.boundaryLengths].map((a) => a.buffer);
    const old = new Set(buffers(previous.snapshot));
    expect(buffers(next).filter((b) => old.has(b))).toEqual([]);
  });

  it("crosses between threads packed and comes back equal, tags, pictures of emoji and empty bodies included", () => {
    const notes = [
      ...corpus.slice(0, 20),
      note("w", "读书笔记 #微信读书 #书摘", { isWeRead: true, tags: ["书摘"] }),
      note("e", "![](a.png)"),
      note("a", "表情😀😀很多 #标签😀"),
    ];
    const snapshot = buildSnapshot(notes, segmenter);
    const packed = structuredClone(packSnapshot(snapshot));
    expect(unpackSnapshot(packed)).toStrictEqual(snapshot);
    const previous = { ids: notes.map((n) => n.id), contents: notes.map((n) => n.content), snapshot };
    const sent = structuredClone(packPrevious(previous, notes));
    expect(unpackSnapshot(sent.snapshot)).toStrictEqual(snapshot);
    expect([...sent.same]).toEqual(notes.map(() => 1));
    // Handing the packed buffers over leaves the page's own snapshot whole.
    const kept = structuredClone(snapshot);
    const request = { previous: packPrevious(previous, notes), notes: packNotes(notes) };
    const moved = structuredClone(request, { transfer: buffersOf(request) });
    expect(request.previous.snapshot.boundaries.length).toBe(0);
    expect(snapshot).toEqual(kept);
    expect(unpackSnapshot(moved.previous.snapshot)).toStrictEqual(snapshot);
    const related = [note("r", "引用 [[memo:w]]", { relations: [{ type: "REFERENCE", relatedMemoId: "w" }], tags: ["甲", ""] }), ...notes];
    expect(unpackNotes(structuredClone(packNotes(related)))).toStrictEqual(related);
    // The worker's answer to a rebuild through the packed form equals its cold answer.
    const changed = notes.map((n) => (n.id === "a" ? { ...n, content: "全新的内容" } : n));
    // Only unchanged notes are marked for reuse.
    const reused = structuredClone(packPrevious(previous, changed));
    expect([...reused.same]).toEqual(changed.map((n) => (n.id === "a" ? 0 : 1)));
    expect(unpackSnapshot(reused.snapshot).documents.find((d) => d.note.id === "w")).toStrictEqual(snapshot.documents.find((d) => d.note.id === "w"));
    const rebuild = answerBuild({ type: "build", reqId: 1, notes: packNotes(changed), previous: packPrevious(previous, changed) }, () => segmenter);
    const cold = answerBuild({ type: "build", reqId: 1, notes: packNotes(changed) }, () => segmenter);
    if (rebuild.type !== "ready" || cold.type !== "ready") throw new Error("build failed");
    expect(unpackSnapshot(rebuild.snapshot, changed)).toStrictEqual(unpackSnapshot(cold.snapshot, changed));
  });

  it("a rebuild sends the packed form the last answer came in, its buffers copies, so the page's snapshot stays whole", () => {
    const answer = answerBuild({ type: "build", reqId: 1, notes: packNotes(corpus) }, () => segmenter);
    if (answer.type !== "ready") throw new Error("build failed");
    const arrived = structuredClone(answer.snapshot);
    const snapshot = receiveSnapshot(arrived, corpus);
    const kept = structuredClone(snapshot);
    const changed = corpus.map((n) => (n.id === "n4" ? { ...n, content: n.content + "又改了一句。" } : n));
    const request = { type: "build" as const, reqId: 2, notes: packNotes(changed), previous: packPrevious({ ids: corpus.map((n) => n.id), contents: corpus.map((n) => n.content), snapshot }, changed) };
    expect(request.previous.snapshot.text).toBe(arrived.text);
    const moved = structuredClone(request, { transfer: buffersOf(request) });
    expect(snapshot).toEqual(kept);
    expect(arrived.boundaries.length).toBeGreaterThan(0);
    const rebuild = answerBuild(moved, () => segmenter);
    if (rebuild.type !== "ready") throw new Error("rebuild failed");
    expect(unpackSnapshot(rebuild.snapshot, changed)).toStrictEqual(buildSnapshot(changed, segmenter));
  });

  it("restores from a snapshot without a segmenter and answers the same, integer-like ids in corpus order", () => {
    const notes = [note("20", "量子纠缠黑洞"), note("3", "量子纠缠黑洞"), note("x", "量子纠缠黑洞"), ...Array.from({ length: 10 }, (_, i) => note(`f${i}`, `填充${i}`))];
    const snapshot = buildSnapshot(notes, segmenter);
    const copy = structuredClone(snapshot);
    const index = WalkIndex.fromSnapshot(copy);
    expect(index.toSnapshot()).toStrictEqual(buildSnapshot(notes, segmenter));
    expect(index.terms.get("量子")!.ids).toEqual(["20", "3", "x"]);
    expect(index.ids()).toEqual(notes.map((n) => n.id));
  });

  it("restores in slices to the same index, pausing between them", async () => {
    const snapshot = buildSnapshot(corpus, segmenter);
    const pause = vi.fn(() => Promise.resolve());
    const sliced = await WalkIndex.restore(snapshot, pause, 25);
    expect(pause).toHaveBeenCalledTimes(2);
    expect(sliced.toSnapshot()).toStrictEqual(WalkIndex.fromSnapshot(snapshot).toSnapshot());
    expect(sliced.related("n7")).toEqual(WalkIndex.fromSnapshot(snapshot).related("n7"));
  });
});

describe("segmenter start", () => {
  const content = "你好世界";
  const build = { type: "build" as const, reqId: 3, notes: packNotes([note("a", content)]) };

  it("ignores a failed start when the probe still segments", async () => {
    const answer = answerBuild(build, () => segmenterFrom(jieba, new Error("start failed")));
    expect(answer).toMatchObject({ type: "ready", reqId: 3 });
  });

  it.each([
    [{ tokenize: jieba.tokenize, cut: () => { throw new Error("probe"); } }, new Error("start failed"), "start failed"],
    [{ tokenize: jieba.tokenize, cut: () => "no list" as unknown as string[] }, "thrown text", "thrown text"],
    [{ cut: jieba.cut }, undefined, "word segmenter has no tokenize operation"],
  ])("answers an error otherwise (%#)", async (api, initError, message) => {
    const answer = answerBuild(build, () => segmenterFrom(api as JiebaApi, initError));
    expect(answer).toEqual({ type: "error", reqId: 3, message });
  });

  it("never starts the segmenter for a rebuild of unchanged notes", () => {
    const first = answerBuild(build, () => segmenter);
    if (first.type !== "ready") throw new Error("build failed");
    const last = { ids: ["a"], contents: [content], snapshot: unpackSnapshot(first.snapshot, [note("a", content)]) };
    const load = vi.fn(() => {
      throw new Error("start failed");
    });
    expect(answerBuild({ ...build, previous: packPrevious(last, [note("a", content)]) }, load)).toMatchObject({ type: "ready" });
    expect(load).not.toHaveBeenCalled();
    const edited = [note("a", "改了")];
    expect(answerBuild({ ...build, notes: packNotes(edited), previous: packPrevious(last, edited) }, load)).toEqual({ type: "error", reqId: 3, message: "start failed" });
  });
});
