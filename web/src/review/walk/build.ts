// Building the index's snapshot from walk notes: segmentation of each note, then postings and links.
// Runs on the build's worker; the Node tests run it directly.
import { uniqueMemoLinks } from "../../format/links";
import { blankHashtags, cleanText, noteTags, previewOf, STOP_WORDS, tooShortForTerm } from "./text";
import { BODY_SHARED, PREVIEW_SHARED, type PackedSnapshot, type Segmenter, type WalkLinkKind, type WalkNote, type WalkSnapshot } from "./types";
import { unpackSnapshot } from "./wire";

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
      // Two or more characters here already (lower case never joins characters): only the stop words are left.
      if (STOP_WORDS.has(word)) continue;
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

/** A typed array filled from the front, doubled as it fills; `done` gives the filled part as its own buffer. */
class Filler<T extends Uint8Array | Uint32Array> {
  private array: T;
  length = 0;
  constructor(private readonly make: (n: number) => T) {
    this.array = make(1 << 16);
  }
  room(n: number): T {
    if (this.length + n > this.array.length) {
      const bigger = this.make(Math.max(2 * this.array.length, this.length + n));
      bigger.set(this.array.subarray(0, this.length));
      this.array = bigger;
    }
    return this.array;
  }
  add(from: ArrayLike<number>): void {
    this.room(from.length).set(from, this.length);
    this.length += from.length;
  }
  done(): T {
    return this.array.slice(0, this.length) as T;
  }
}

const FIXED_PIECES = 4;

/**
 * The snapshot of the notes, in corpus order, written straight into the form that crosses between threads:
 * a few long texts and typed arrays instead of an object and a handful of small arrays per note.
 */
export function buildPacked(notes: readonly WalkNote[], segmenter: Segmenter): PackedSnapshot {
  const count = notes.length;
  const parts: string[] = [];
  const ends: number[] = [];
  const numbers = new Filler((n) => new Uint32Array(n));
  const boundaries = new Filler((n) => new Uint8Array(n));
  const tagCounts = new Uint32Array(count);
  const termCounts = new Uint32Array(count);
  const lengths = new Uint32Array(count);
  const createdAtSec = new Float64Array(count);
  const isWeRead = new Uint8Array(count);
  const boundaryLengths = new Uint32Array(count);
  const shared = new Uint8Array(count);
  const previewLengths = new Uint32Array(count);
  const tags: Record<string, string[]> = Object.create(null);
  let at = 0;
  let total = 0;
  const put = (s: string) => {
    parts.push(s);
    ends.push((at += s.length));
  };
  notes.forEach((note, i) => {
    const noteTagSet = noteTags(note.tags, note.content);
    const seg = segmentInto(note.content, segmenter);
    const termCount = seg.frequencies.size;
    // Joined once rather than added a term at a time: a chain of short pieces costs every later copy.
    const list: string[] = new Array(termCount);
    const nums = numbers.room(2 * termCount);
    let end = 0;
    let k = 0;
    for (const [term, f] of seg.frequencies) {
      list[k] = term;
      nums[numbers.length + k] = end += term.length;
      nums[numbers.length + termCount + k++] = f;
    }
    numbers.length += 2 * termCount;
    // Most bodies are the content itself and most previews their start: the page has those texts already,
    // so they neither cross nor stay in the packed text.
    const bodyShared = seg.body === note.content;
    const previewShared = seg.body.startsWith(seg.preview);
    shared[i] = (bodyShared ? BODY_SHARED : 0) | (previewShared ? PREVIEW_SHARED : 0);
    if (previewShared) previewLengths[i] = seg.preview.length;
    put(note.id);
    put(previewShared ? "" : seg.preview);
    put(list.join(""));
    put(bodyShared ? "" : seg.body);
    for (const tag of noteTagSet) {
      put(tag);
      (tags[tag] ??= []).push(note.id);
    }
    boundaries.add(seg.boundaries);
    boundaryLengths[i] = seg.boundaries.length;
    tagCounts[i] = noteTagSet.size;
    termCounts[i] = termCount;
    lengths[i] = seg.length;
    createdAtSec[i] = note.createdAtSec;
    isWeRead[i] = note.isWeRead ? 1 : 0;
    total += seg.length;
  });
  return {
    count,
    text: parts.join(""),
    ends: Uint32Array.from(ends),
    tagCounts,
    termCounts,
    lengths,
    createdAtSec,
    isWeRead,
    numbers: numbers.done(),
    boundaries: boundaries.done(),
    boundaryLengths,
    shared,
    previewLengths,
    tags,
    links: buildLinks(notes),
    averageLength: Math.max(1, total / Math.max(1, count)),
  };
}

/** The snapshot of the notes, in corpus order, as objects. */
export function buildSnapshot(notes: readonly WalkNote[], segmenter: Segmenter): WalkSnapshot {
  return unpackSnapshot(buildPacked(notes, segmenter), notes);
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
