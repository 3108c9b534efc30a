// The index's scoring and greedy selection against a plain reading of the rules (sets, maps, every
// penalty recomputed against every pick), over seeded corpora and a spread of options.
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { buildSnapshot } from "./build";
import { segmenterFrom, type JiebaApi } from "./segmenter";
import type { WalkDocument, WalkEdge, WalkNote } from "./types";
import { seeded, WORDS } from "./testCorpus";
import { WalkIndex, type RelatedOptions } from "./walkIndex";
import { isSpecificWord, WEREAD_TAG } from "./text";

const segmenter = segmenterFrom(createRequire(import.meta.url)("jieba-wasm") as Required<JiebaApi>);



function corpus(seed: number, n: number): WalkNote[] {
  const random = seeded(seed);
  return Array.from({ length: n }, (_, i) => {
    const topic = Math.floor(random() * 8);
    const words: string[] = [];
    const count = 4 + Math.floor(random() * 20);
    for (let k = 0; k < count; k++) {
      const w = random() < 0.75 ? WORDS[topic * 5 + Math.floor(random() * 5)] : WORDS[Math.floor(random() * WORDS.length)];
      words.push(w + (random() < 0.25 ? "。" : "，"));
    }
    if (random() < 0.15 && i > 0) words.push(` [[memo:n${Math.floor(random() * i)}]]`);
    if (random() < 0.3) words.push(` #${WORDS[Math.floor(random() * 6)]}`);
    if (random() < 0.1) words.push(` #${WORDS[6 + Math.floor(random() * 3)]}`);
    const isWeRead = random() < 0.1;
    return { id: `n${i}`, content: words.join(""), tags: isWeRead ? [WEREAD_TAG] : [], createdAtSec: 1_700_000_000 + i, relations: [], isWeRead };
  });
}

const idf = (n: number, df: number) => Math.log(1 + (n - df + 0.5) / (df + 0.5));

function jaccard(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  if (a.size === 0 || b.size === 0) return 0;
  let shared = 0;
  for (const t of a) if (b.has(t)) shared++;
  return shared / (a.size + b.size - shared);
}

/** `related` as the rules read, step by step. */
function reference(index: WalkIndex, id: string, options: RelatedOptions): WalkEdge[] {
  const limit = options.limit ?? 4;
  const shown = options.shown ?? new Set<string>();
  const excluded = options.excluded ?? new Set<string>();
  const doc = index.documents.get(id);
  if (!doc || limit <= 0) return [];
  const n = index.documents.size;
  const links = index.linksById.get(id) ?? new Map();
  const linkEdges: WalkEdge[] = [...links]
    .filter(([to]) => !excluded.has(to))
    .map(([to, kind]) => ({ from: id, to, kind, evidence: "" }))
    .sort((a, b) => Number(shown.has(a.to)) - Number(shown.has(b.to)) || (a.to < b.to ? -1 : a.to > b.to ? 1 : 0));
  const picks = linkEdges.filter((e) => !shown.has(e.to)).slice(0, limit);
  if (picks.length < limit) {
    type Cand = { id: string; tagScore: number; best: number; tag: string | null; text: number; count: number; specific: boolean; base: number };
    const cands = new Map<string, Cand>();
    const cand = (c: string) => cands.get(c) ?? cands.set(c, { id: c, tagScore: 0, best: 0, tag: null, text: 0, count: 0, specific: false, base: 0 }).get(c)!;
    const skip = (c: string) => c === id || shown.has(c) || excluded.has(c);
    for (const tag of doc.tags) {
      const carriers = index.tags.get(tag) ?? [];
      if (tag === WEREAD_TAG || carriers.length > Math.max(3, 0.35 * n)) continue;
      const w = idf(n, carriers.length);
      for (const c of carriers.filter((c) => !skip(c))) {
        const x = cand(c);
        x.tagScore += w;
        if (w > x.best) [x.tag, x.best] = [tag, w];
      }
    }
    const queryTerms = index.queryTerms(doc);
    for (const term of queryTerms) {
      const { ids, tfs } = index.terms.get(term)!;
      const w = idf(n, ids.length);
      ids.forEach((d, k) => {
        if (skip(d)) return;
        const tf = tfs[k];
        const x = cand(d);
        x.text += (w * tf * 2.2) / (tf + 1.2 * (0.25 + (0.75 * index.documents.get(d)!.length) / index.averageLength));
        x.count += 1;
        if (isSpecificWord(term) && ids.length <= Math.max(3, 0.1 * n)) x.specific = true;
      });
    }
    const textPool: Cand[] = [];
    const tagPool: Cand[] = [];
    for (const c of cands.values()) {
      if (links.has(c.id)) continue;
      if ((c.count >= 2 && c.text >= 0.35) || (c.specific && c.text >= 0.5)) {
        c.base = Math.log(1 + c.text) + Math.min(0.35, 0.1 * c.tagScore);
        textPool.push(c);
      } else if (c.tag !== null) {
        c.base = c.tagScore;
        tagPool.push(c);
      }
    }
    const branch = (c: Cand) => {
      const cDoc = index.documents.get(c.id)!;
      let r = 0;
      for (const p of picks.map((p) => index.documents.get(p.to)).filter((d): d is WalkDocument => !!d)) {
        r = Math.max(r, 0.65 * jaccard(cDoc.terms, p.terms) + (c.tag !== null && p.tags.has(c.tag) ? 0.15 : 0) + (cDoc.isWeRead && p.isWeRead ? 0.12 : 0));
      }
      return c.base * (1 - r);
    };
    const best = (pool: Cand[]) => {
      let top: { c: Cand; score: number } | null = null;
      for (const c of pool) {
        const score = branch(c);
        if (!top || score > top.score) top = { c, score };
      }
      return top;
    };
    const d = Math.max(best(textPool)?.score ?? 0, best(tagPool)?.score ?? 0);
    const chosen: [WalkEdge, number][] = [];
    while (picks.length < limit && (textPool.length > 0 || tagPool.length > 0)) {
      const pool = textPool.length > 0 ? textPool : tagPool;
      const top = best(pool)!;
      pool.splice(pool.indexOf(top.c), 1);
      const kind = pool === textPool ? "text" : "tag";
      const edge: WalkEdge = { from: id, to: top.c.id, kind, evidence: kind === "text" ? index.evidence(top.c.id, queryTerms) : top.c.tag! };
      picks.push(edge);
      chosen.push([edge, top.score]);
      if (kind === "tag") break;
    }
    if (d > 0) for (const [edge, value] of chosen) edge.score = Math.max(0.35, Math.min(0.94, 1 - Math.exp(-value / (0.35 * d))));
  }
  return [...picks, ...linkEdges.filter((e) => shown.has(e.to)).slice(0, 2)];
}

describe("related against the rules read plainly", () => {
  it.each([
    [1, 150],
    [2, 400],
    [3, 40],
  ])("seed %i, %i memos: every memo and option set gives the same edges", (seed, size) => {
    const notes = corpus(seed, size);
    const index = WalkIndex.fromSnapshot(buildSnapshot(notes, segmenter));
    const random = seeded(seed * 101);
    const pickIds = (k: number) => new Set(Array.from({ length: k }, () => notes[Math.floor(random() * notes.length)].id));
    let textPicks = 0;
    let laterRounds = 0;
    for (const note of notes) {
      for (const options of [{}, { limit: 2 }, { limit: 7 }, { shown: pickIds(6) }, { excluded: pickIds(8), limit: 5 }]) {
        const got = index.related(note.id, options);
        expect(got).toEqual(reference(index, note.id, options));
        const text = got.filter((e) => e.kind === "text");
        textPicks += text.length;
        if (text.length > 1) laterRounds++;
      }
    }
    // The corpora reach the greedy selection's later rounds, not only its first pick.
    expect(textPicks).toBeGreaterThan(size);
    expect(laterRounds).toBeGreaterThan(size / 4);
  });
});
