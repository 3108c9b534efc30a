// The walk index on the page's thread: restored from a snapshot, answering `related` synchronously.
import { packTerms, unpackTerms } from "./build";
import { codePointLength } from "../../format/counts";
import { isSpecificWord, sentenceRanges, snippetWindow, WEREAD_TAG } from "./text";
import type { SnapshotDocument, WalkDocument, WalkEdge, WalkLinkKind, WalkNoteRecord, WalkSnapshot } from "./types";

export interface RelatedOptions {
  limit?: number;
  shown?: ReadonlySet<string>;
  excluded?: ReadonlySet<string>;
}

interface Candidate {
  id: string;
  order: number;
  tagScore: number;
  bestTagWeight: number;
  tag: string | null;
  textScore: number;
  termCount: number;
  hasSpecificWord: boolean;
  base: number;
  /** The largest diversity penalty against the first `applied` picks. */
  penalty: number;
  applied: number;
}

const EMPTY: ReadonlySet<string> = new Set();
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The documents holding a term, in corpus order, with the term's frequency in each. Parallel lists:
 *  restoring half a million postings into maps keyed by id costs seconds on the page's thread. */
export interface Posting {
  ids: string[];
  tfs: number[];
  /** The term's number, given in order of first appearance while restoring. */
  key: number;
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The Jaccard overlap of a document's term set (term numbers) with a pick's, the pick's set given as a
 * table marking its numbers: one lookup per term, no hashing.
 */
function jaccard(keys: Int32Array, marked: Uint8Array, markedSize: number): number {
  if (keys.length === 0 || markedSize === 0) return 0;
  let shared = 0;
  for (let i = 0; i < keys.length; i++) shared += marked[keys[i]];
  return shared / (keys.length + markedSize - shared);
}

export class WalkIndex {
  readonly documents = new Map<string, WalkDocument>();
  readonly tags = new Map<string, string[]>();
  readonly terms = new Map<string, Posting>();
  readonly linksById = new Map<string, Map<string, WalkLinkKind>>();
  averageLength = 1;
  /** Per document its term numbers, ascending: overlaps between two documents are merges of these. */
  private readonly termKeys = new Map<string, Int32Array>();
  /** Mark tables of the current query's picks, kept between queries and cleared after each. */
  private readonly markTables: Uint8Array[] = [];

  static fromSnapshot(snapshot: WalkSnapshot): WalkIndex {
    const index = new WalkIndex();
    for (const d of snapshot.documents) index.addDocument(d);
    index.finish(snapshot);
    return index;
  }

  /**
   * The same index, restored in slices with a pause between them, so a large corpus does not hold the
   * page's thread for seconds at a time.
   */
  static async restore(snapshot: WalkSnapshot, pause: () => Promise<void> = nextTask, slice = 1000): Promise<WalkIndex> {
    const index = new WalkIndex();
    const docs = snapshot.documents;
    for (let i = 0; i < docs.length; i++) {
      if (i > 0 && i % slice === 0) await pause();
      index.addDocument(docs[i]);
    }
    index.finish(snapshot);
    return index;
  }

  private addDocument(d: SnapshotDocument): void {
    const terms = unpackTerms(d);
    this.documents.set(d.note.id, {
      note: d.note,
      tags: new Set(d.tags),
      terms: new Set(terms),
      frequencies: d.frequencies,
      body: d.body,
      boundaries: d.boundaries,
      length: d.length,
      isWeRead: d.isWeRead,
    });
    // Postings grow in corpus order from the documents' own frequencies.
    const keys = new Int32Array(terms.length);
    terms.forEach((term, i) => {
      let posting = this.terms.get(term);
      if (!posting) this.terms.set(term, (posting = { ids: [], tfs: [], key: this.terms.size }));
      posting.ids.push(d.note.id);
      posting.tfs.push(d.frequencies[i]);
      keys[i] = posting.key;
    });
    this.termKeys.set(d.note.id, keys);
  }

  private finish(snapshot: WalkSnapshot): void {
    for (const tag of Object.keys(snapshot.tags)) this.tags.set(tag, [...snapshot.tags[tag]]);
    for (const id of Object.keys(snapshot.links)) this.linksById.set(id, new Map(Object.entries(snapshot.links[id])));
    this.averageLength = snapshot.averageLength;
  }

  toSnapshot(): WalkSnapshot {
    const documents: SnapshotDocument[] = [];
    for (const d of this.documents.values()) {
      const terms = [...d.terms];
      documents.push({ note: d.note, tags: [...d.tags], ...packTerms(terms), frequencies: d.frequencies, body: d.body, boundaries: d.boundaries, length: d.length, isWeRead: d.isWeRead });
    }
    const tags: Record<string, string[]> = Object.create(null);
    for (const [tag, ids] of this.tags) tags[tag] = [...ids];
    const links: Record<string, Record<string, WalkLinkKind>> = Object.create(null);
    for (const [id, m] of this.linksById) {
      const o: Record<string, WalkLinkKind> = (links[id] = Object.create(null));
      for (const [to, kind] of m) o[to] = kind;
    }
    return { documents, tags, links, averageLength: this.averageLength };
  }

  ids(): string[] {
    return [...this.documents.keys()];
  }

  note(id: string): WalkNoteRecord | undefined {
    return this.documents.get(id)?.note;
  }

  has(id: string): boolean {
    return this.documents.has(id);
  }

  private idf(df: number): number {
    const n = this.documents.size;
    return Math.log(1 + (n - df + 0.5) / (df + 0.5));
  }

  /** Query terms of a document: shared but not too common, rarest first, longer first, at most 24. */
  queryTerms(doc: WalkDocument): string[] {
    const cap = Math.max(3, 0.25 * this.documents.size);
    const picked: { term: string; df: number; len: number; order: number }[] = [];
    let order = 0;
    for (const term of doc.terms) {
      const df = this.terms.get(term)?.ids.length ?? 0;
      if (df > 1 && df <= cap) picked.push({ term, df, len: codePointLength(term), order });
      order++;
    }
    picked.sort((a, b) => a.df - b.df || b.len - a.len || a.order - b.order);
    return picked.slice(0, 24).map((p) => p.term);
  }

  related(id: string, options: RelatedOptions = {}): WalkEdge[] {
    const limit = options.limit ?? 4;
    const shown = options.shown ?? EMPTY;
    const excluded = options.excluded ?? EMPTY;
    const doc = this.documents.get(id);
    if (!doc || limit <= 0) return [];
    const links = this.linksById.get(id);
    const linkEdges: WalkEdge[] = [];
    if (links) {
      for (const [to, kind] of links) if (!excluded.has(to)) linkEdges.push({ from: id, to, kind, evidence: "" });
    }
    linkEdges.sort((a, b) => Number(shown.has(a.to)) - Number(shown.has(b.to)) || compareText(a.to, b.to));
    const picks: WalkEdge[] = linkEdges.filter((e) => !shown.has(e.to)).slice(0, limit);
    if (picks.length < limit) this.scoredPicks(id, doc, links, picks, limit, shown, excluded);
    return [...picks, ...linkEdges.filter((e) => shown.has(e.to)).slice(0, 2)];
  }

  private scoredPicks(
    id: string,
    doc: WalkDocument,
    links: Map<string, WalkLinkKind> | undefined,
    picks: WalkEdge[],
    limit: number,
    shown: ReadonlySet<string>,
    excluded: ReadonlySet<string>,
  ): void {
    const n = this.documents.size;
    const candidates = new Map<string, Candidate>();
    const skip = (c: string) => c === id || shown.has(c) || excluded.has(c);
    const candidate = (c: string) => {
      let cand = candidates.get(c);
      if (!cand) {
        cand = { id: c, order: candidates.size, tagScore: 0, bestTagWeight: 0, tag: null, textScore: 0, termCount: 0, hasSpecificWord: false, base: 0, penalty: 0, applied: 0 };
        candidates.set(c, cand);
      }
      return cand;
    };
    const tagCap = Math.max(3, 0.35 * n);
    for (const tag of doc.tags) {
      if (tag === WEREAD_TAG) continue;
      const carriers = this.tags.get(tag) ?? [];
      if (carriers.length > tagCap) continue;
      const w = this.idf(carriers.length);
      for (const c of carriers) {
        if (skip(c)) continue;
        const cand = candidate(c);
        cand.tagScore += w;
        if (w > cand.bestTagWeight) {
          cand.tag = tag;
          cand.bestTagWeight = w;
        }
      }
    }
    const queryTerms = this.queryTerms(doc);
    const specificCap = Math.max(3, 0.1 * n);
    for (const term of queryTerms) {
      const { ids, tfs } = this.terms.get(term)!;
      const w = this.idf(ids.length);
      const specific = isSpecificWord(term) && ids.length <= specificCap;
      for (let k = 0; k < ids.length; k++) {
        const d = ids[k];
        const tf = tfs[k];
        if (skip(d)) continue;
        const len = this.documents.get(d)!.length;
        const cand = candidate(d);
        cand.textScore += (w * tf * 2.2) / (tf + 1.2 * (0.25 + (0.75 * len) / this.averageLength));
        cand.termCount += 1;
        if (specific) cand.hasSpecificWord = true;
      }
    }
    const textMatch = (c: Candidate) => (c.termCount >= 2 && c.textScore >= 0.35) || (c.hasSpecificWord && c.textScore >= 0.5);
    const textPool: Candidate[] = [];
    const tagPool: Candidate[] = [];
    for (const c of candidates.values()) {
      if (links?.has(c.id)) continue;
      if (textMatch(c)) {
        c.base = Math.log(1 + c.textScore) + Math.min(0.35, 0.1 * c.tagScore);
        textPool.push(c);
      } else if (c.tag !== null) {
        c.base = c.tagScore;
        tagPool.push(c);
      }
    }
    // The penalty only lowers a score, so members are tried by falling base and the search stops once
    // no base can beat the best branch score found.
    const byBase = (a: Candidate, b: Candidate) => b.base - a.base || a.order - b.order;
    textPool.sort(byBase);
    tagPool.sort(byBase);
    // Picks only grow, and the penalty is a maximum over them: each candidate remembers its penalty so far
    // and takes in only the picks added since it was last scored.
    const against: { doc: WalkDocument; keys: Int32Array; marked: Uint8Array }[] = [];
    const addPick = (to: string) => {
      const pd = this.documents.get(to);
      if (!pd) return;
      const keys = this.termKeys.get(to)!;
      let marked = this.markTables[against.length];
      if (!marked || marked.length < this.terms.size) marked = this.markTables[against.length] = new Uint8Array(this.terms.size);
      for (let i = 0; i < keys.length; i++) marked[keys[i]] = 1;
      against.push({ doc: pd, keys, marked });
    };
    const branch = (c: Candidate) => {
      if (c.applied < against.length) {
        const cDoc = this.documents.get(c.id)!;
        const cKeys = this.termKeys.get(c.id)!;
        let r = c.penalty;
        for (; c.applied < against.length; c.applied++) {
          const p = against[c.applied];
          let penalty = 0.65 * jaccard(cKeys, p.marked, p.keys.length);
          if (c.tag !== null && p.doc.tags.has(c.tag)) penalty += 0.15;
          if (cDoc.isWeRead && p.doc.isWeRead) penalty += 0.12;
          if (penalty > r) r = penalty;
        }
        c.penalty = r;
      }
      return c.base * (1 - c.penalty);
    };
    const best = (pool: Candidate[]) => {
      let top: { c: Candidate; score: number; at: number } | null = null;
      for (let i = 0; i < pool.length; i++) {
        const c = pool[i];
        if (top && c.base < top.score) break;
        const score = branch(c);
        if (!top || score > top.score || (score === top.score && c.order < top.c.order)) top = { c, score, at: i };
      }
      return top;
    };
    const chosen: { edge: WalkEdge; value: number }[] = [];
    let d = 0;
    try {
      for (const p of [...picks]) addPick(p.to);
      d = Math.max(best(textPool)?.score ?? 0, best(tagPool)?.score ?? 0);
      while (picks.length < limit && (textPool.length > 0 || tagPool.length > 0)) {
        const pool = textPool.length > 0 ? textPool : tagPool;
        const top = best(pool)!;
        pool.splice(top.at, 1);
        const kind = pool === textPool ? "text" : "tag";
        const edge: WalkEdge = {
          from: id,
          to: top.c.id,
          kind,
          evidence: kind === "text" ? this.evidence(top.c.id, queryTerms) : (top.c.tag ?? ""),
        };
        picks.push(edge);
        addPick(top.c.id);
        chosen.push({ edge, value: top.score });
        if (kind === "tag") break;
      }
    } finally {
      // The tables serve the next query only when left blank.
      for (const p of against) for (let i = 0; i < p.keys.length; i++) p.marked[p.keys[i]] = 0;
    }
    if (d > 0) {
      for (const { edge, value } of chosen) edge.score = Math.max(0.35, Math.min(0.94, 1 - Math.exp(-value / (0.35 * d))));
    }
  }

  /** The sentence of the document that holds the most query terms, cut around its best-ranked one. */
  evidence(id: string, queryTerms: readonly string[]): string {
    const doc = this.documents.get(id);
    if (!doc) return "";
    const rank = new Map(queryTerms.map((t, i) => [t, i]));
    const { body, boundaries } = doc;
    let winner: { sentence: [number, number]; anchor: [number, number]; count: number } | null = null;
    for (const sentence of sentenceRanges(body)) {
      const [s, e] = sentence;
      const matched = new Set<string>();
      let anchor: [number, number] | null = null;
      let anchorRank = Infinity;
      let p = s;
      while (p < e) {
        if ((boundaries[p] & 1) === 0) {
          p++;
          continue;
        }
        let q = p + 1;
        while (q <= e && (boundaries[q] & 2) === 0) q++;
        if (q > e) break;
        const r = rank.get(body.slice(p, q).toLowerCase());
        if (r !== undefined) {
          matched.add(body.slice(p, q).toLowerCase());
          if (r < anchorRank) {
            anchorRank = r;
            anchor = [p, q];
          }
        }
        p = q;
      }
      if (anchor && (!winner || matched.size > winner.count)) winner = { sentence, anchor, count: matched.size };
    }
    if (!winner) return "";
    return snippetWindow(body, boundaries, winner.sentence, winner.anchor).replace(/\s+/g, " ").trim();
  }
}
