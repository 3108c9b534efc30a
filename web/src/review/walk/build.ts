// Building the index's snapshot from walk notes: segmentation of each note, then postings and links.
// Runs on the build's worker; the Node tests run it directly.
import { uniqueMemoLinks } from "../../format/links";
import { blankHashtags, cleanText, isTerm, noteTags, previewOf, tooShortForTerm } from "./text";
import type { Segmenter, SnapshotDocument, WalkLinkKind, WalkNote, WalkSnapshot } from "./types";

interface Segmented {
  preview: string;
  body: string;
  boundaries: Uint8Array;
  /** Term frequencies in order of first occurrence. */
  frequencies: Map<string, number>;
  length: number;
}

export function packTerms(list: readonly string[]): { terms: string; termEnds: Uint32Array } {
  const termEnds = new Uint32Array(list.length);
  let end = 0;
  list.forEach((t, i) => (termEnds[i] = end += t.length));
  return { terms: list.join(""), termEnds };
}

export function unpackTerms(doc: { terms: string; termEnds: Uint32Array }): string[] {
  const out: string[] = new Array(doc.termEnds.length);
  let start = 0;
  doc.termEnds.forEach((end, i) => {
    out[i] = doc.terms.slice(start, end);
    start = end;
  });
  return out;
}

const hasAstral = (text: string) => /[\uD800-\uDBFF]/.test(text);

let scratch = new Uint8Array(4096);

/** Segments one note's content into a boundary table that is only valid until the next call. */
function segmentInto(content: string, segmenter: Segmenter): Segmented {
  const cleaned = cleanText(content);
  const body = blankHashtags(cleaned);
  if (scratch.length < body.length + 1) scratch = new Uint8Array(Math.max(body.length + 1, 2 * scratch.length));
  const boundaries = scratch.subarray(0, body.length + 1);
  boundaries.fill(0);
  const frequencies = new Map<string, number>();
  let length = 0;
  let starts: number[] | null = null;
  if (hasAstral(body)) {
    starts = [];
    for (let i = 0; i < body.length; ) {
      starts.push(i);
      i += body.codePointAt(i)! > 0xffff ? 2 : 1;
    }
    starts.push(body.length);
  }
  if (body.length > 0) {
    for (const span of segmenter.spans(body)) {
      const s = starts ? starts[span.start] : span.start;
      const e = starts ? starts[span.end] : span.end;
      if (s === undefined || e === undefined || e <= s || e > body.length) continue;
      boundaries[s] |= 1;
      boundaries[e] |= 2;
      // Single characters are most spans; they are never terms, so they are not cut out.
      if (tooShortForTerm(body, s, e)) continue;
      const word = body.slice(s, e).toLowerCase();
      if (!isTerm(word)) continue;
      frequencies.set(word, (frequencies.get(word) ?? 0) + 1);
      length++;
    }
  }
  return { preview: previewOf(cleaned), body, boundaries, frequencies, length };
}

/** Segments one note's content. Spans come in code points; with astral characters they are mapped to UTF-16. */
export function segmentContent(content: string, segmenter: Segmenter): Segmented {
  const seg = segmentInto(content, segmenter);
  return { ...seg, boundaries: seg.boundaries.slice() };
}

const ARENA_CHUNK = 1 << 20;

/**
 * Typed arrays of a whole build cut out of a few large buffers. Tens of thousands of small buffers cost
 * far more to allocate, to copy between threads and to keep than the same bytes in a handful; views of one
 * buffer cross to the other thread as that one buffer.
 */
class Arena<T extends Uint8Array | Uint32Array> {
  private chunk: T;
  private used = 0;
  constructor(private readonly make: (n: number) => T) {
    this.chunk = make(ARENA_CHUNK);
  }
  take(n: number): T {
    if (this.used + n > this.chunk.length) {
      this.chunk = this.make(Math.max(ARENA_CHUNK, n));
      this.used = 0;
    }
    const view = this.chunk.subarray(this.used, this.used + n) as T;
    this.used += n;
    return view;
  }
  copy(from: ArrayLike<number>): T {
    const view = this.take(from.length);
    view.set(from);
    return view;
  }
}

/** The snapshot of the notes, in corpus order. */
export function buildSnapshot(notes: readonly WalkNote[], segmenter: Segmenter): WalkSnapshot {
  const bytes = new Arena((n) => new Uint8Array(n));
  const words = new Arena((n) => new Uint32Array(n));
  const documents: SnapshotDocument[] = [];
  const tags: Record<string, string[]> = Object.create(null);
  let total = 0;
  for (const note of notes) {
    const noteTagSet = noteTags(note.tags, note.content);
    const seg = segmentInto(note.content, segmenter);
    const count = seg.frequencies.size;
    const termEnds = words.take(count);
    const frequencies = words.take(count);
    // Joined once rather than added a term at a time: a chain of short pieces costs every later copy.
    const list: string[] = new Array(count);
    let end = 0;
    let k = 0;
    for (const [term, f] of seg.frequencies) {
      list[k] = term;
      termEnds[k] = end += term.length;
      frequencies[k++] = f;
    }
    const doc: SnapshotDocument = {
      note: { id: note.id, preview: seg.preview, createdAtSec: note.createdAtSec },
      tags: [...noteTagSet],
      terms: list.join(""),
      termEnds,
      frequencies,
      body: seg.body,
      boundaries: bytes.copy(seg.boundaries),
      length: seg.length,
      isWeRead: note.isWeRead,
    };
    documents.push(doc);
    for (const tag of noteTagSet) (tags[tag] ??= []).push(note.id);
    total += doc.length;
  }
  return {
    documents,
    tags,
    links: buildLinks(notes),
    averageLength: Math.max(1, total / Math.max(1, documents.length)),
  };
}

/** Wiki links and stored relations between memos of the corpus; a reference wins over a backlink. */
export function buildLinks(notes: readonly WalkNote[]): Record<string, Record<string, WalkLinkKind>> {
  const ids = new Set(notes.map((n) => n.id));
  const links: Record<string, Record<string, WalkLinkKind>> = Object.create(null);
  const link = (a: string, b: string) => {
    (links[a] ??= Object.create(null))[b] = "reference";
    const back = (links[b] ??= Object.create(null));
    if (!(a in back)) back[a] = "backlink";
  };
  for (const note of notes) {
    for (const l of uniqueMemoLinks(note.content)) {
      if (l.uid !== note.id && ids.has(l.uid)) link(note.id, l.uid);
    }
    for (const r of note.relations) {
      if (r.relatedMemoId === note.id || !ids.has(r.relatedMemoId)) continue;
      if (r.type === "REFERENCE") link(note.id, r.relatedMemoId);
      else if (r.type === "REFERENCED_BY") link(r.relatedMemoId, note.id);
    }
  }
  return links;
}
