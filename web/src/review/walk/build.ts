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

/** Any surrogate, paired or lone: such a body needs its spans mapped, and the segmenter's words may differ
 *  from its text (a lone surrogate reaches it as U+FFFD). */
const hasSurrogate = (text: string) => /[\uD800-\uDFFF]/.test(text);

/** A typed array filled from the front, doubled as it fills; `done` gives the filled part as its own buffer.
 *  Past `length` it is all zeros: only the filled part is ever written. */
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
  push(v: number): void {
    this.room(1)[this.length++] = v;
  }
  done(): T {
    return this.array.slice(0, this.length) as T;
  }
}

/**
 * One long text written piece by piece. Pieces are gathered and joined a batch at a time, so the text is a
 * few flat strings rather than hundreds of thousands of live pieces (or a chain of them) until the end.
 */
class TextWriter {
  private batch: string[] = [];
  private readonly joined: string[] = [];
  length = 0;
  add(s: string): void {
    if (s.length === 0) return;
    this.batch.push(s);
    this.length += s.length;
    if (this.batch.length >= 8192) {
      this.joined.push(this.batch.join(""));
      this.batch = [];
    }
  }
  done(): string {
    this.joined.push(this.batch.join(""));
    this.batch = [];
    return this.joined.join("");
  }
}

const NOT_A_TERM = -1;

/**
 * The build's words: each distinct word the segmenter gives is looked at once (too short, lower case, stop
 * word) and numbered, so a repeated word costs one lookup; a note's counts live in typed arrays by number.
 */
class TermTable {
  /** Word as segmented to its term's number, or `NOT_A_TERM`. */
  private readonly byWord = new Map<string, number>();
  /** Term (lower case) to its number: words that differ only in case are one term. */
  private readonly byTerm = new Map<string, number>();
  readonly terms: string[] = [];
  /** Per term number, its count in the note being segmented. */
  counts = new Uint32Array(1024);
  /** The note's term numbers in order of first occurrence; `size` of them are in use. */
  order = new Uint32Array(256);
  size = 0;

  /** The number of body[s, e), a word of `word`'s text (cut out here when not given). */
  numberOf(body: string, s: number, e: number, word: string | undefined): number {
    // Single characters are most spans; they are never terms, so they are not cut out.
    if (tooShortForTerm(body, s, e)) return NOT_A_TERM;
    const w = word ?? body.slice(s, e);
    let id = this.byWord.get(w);
    if (id === undefined) {
      const term = w.toLowerCase();
      // Two or more characters here already (lower case never joins characters): only the stop words are left.
      id = STOP_WORDS.has(term) ? NOT_A_TERM : this.byTerm.get(term);
      if (id === undefined) {
        id = this.terms.length;
        this.terms.push(term);
        this.byTerm.set(term, id);
        if (id >= this.counts.length) {
          const bigger = new Uint32Array(2 * this.counts.length);
          bigger.set(this.counts);
          this.counts = bigger;
        }
      }
      this.byWord.set(w, id);
    }
    return id;
  }

  count(id: number): void {
    if (this.counts[id]++ === 0) {
      if (this.size === this.order.length) {
        const bigger = new Uint32Array(2 * this.order.length);
        bigger.set(this.order);
        this.order = bigger;
      }
      this.order[this.size++] = id;
    }
  }

  /** Forgets the note's counts, ready for the next note. */
  clear(): void {
    for (let k = 0; k < this.size; k++) this.counts[this.order[k]] = 0;
    this.size = 0;
  }
}

/** A note segmented by `Segmentation.run`: valid until the next run. */
class Segmentation {
  preview = "";
  body = "";
  length = 0;
  constructor(
    private readonly segmenter: Segmenter,
    readonly table: TermTable,
  ) {}

  /** Segments one note's content, its boundary table written into `into` at its end (body length + 1
   *  entries, zero there beforehand), its terms counted in the table. Spans come in code points; with
   *  astral characters they are mapped to UTF-16. */
  run(content: string, into: Filler<Uint8Array>): void {
    const cleaned = cleanText(content);
    const body = blankHashtags(cleaned);
    const at = into.length;
    const boundaries = into.room(body.length + 1);
    into.length += body.length + 1;
    const table = this.table;
    table.clear();
    let length = 0;
    let starts: number[] | null = null;
    const plain = !hasSurrogate(body);
    if (!plain) {
      starts = [];
      for (let i = 0; i < body.length; ) {
        starts.push(i);
        i += body.codePointAt(i)! > 0xffff ? 2 : 1;
      }
      starts.push(body.length);
    }
    if (body.length > 0) {
      const spans = this.segmenter.spans(body);
      for (let k = 0; k < spans.length; k++) {
        const span = spans[k];
        const s = starts ? starts[span.start] : span.start;
        const e = starts ? starts[span.end] : span.end;
        if (s === undefined || e === undefined || e <= s || e > body.length) continue;
        boundaries[at + s] |= 1;
        boundaries[at + e] |= 2;
        const id = table.numberOf(body, s, e, plain ? span.word : undefined);
        if (id === NOT_A_TERM) continue;
        table.count(id);
        length++;
      }
    }
    this.preview = previewOf(cleaned);
    this.body = body;
    this.length = length;
  }
}

/** Segments one note's content. */
export function segmentContent(content: string, segmenter: Segmenter): Segmented {
  const seg = new Segmentation(segmenter, new TermTable());
  const boundaries = new Filler((n) => new Uint8Array(n));
  seg.run(content, boundaries);
  const { table } = seg;
  const frequencies = new Map<string, number>();
  for (let k = 0; k < table.size; k++) frequencies.set(table.terms[table.order[k]], table.counts[table.order[k]]);
  return { preview: seg.preview, body: seg.body, boundaries: boundaries.done(), frequencies, length: seg.length };
}

const NO_TAGS: ReadonlySet<string> = new Set();

/**
 * The snapshot of the notes, in corpus order, written straight into the form that crosses between threads:
 * a few long texts and typed arrays instead of an object and a handful of small arrays per note.
 */
export function buildPacked(notes: readonly WalkNote[], segmenter: Segmenter): PackedSnapshot {
  const count = notes.length;
  const text = new TextWriter();
  const ends = new Filler((n) => new Uint32Array(n));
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
  const table = new TermTable();
  const seg = new Segmentation(segmenter, table);
  let total = 0;
  const put = (s: string) => {
    text.add(s);
    ends.push(text.length);
  };
  for (let i = 0; i < count; i++) {
    const note = notes[i];
    const noteTagSet = note.tags.length === 0 && !note.content.includes("#") ? NO_TAGS : noteTags(note.tags, note.content);
    const before = boundaries.length;
    seg.run(note.content, boundaries);
    const termCount = table.size;
    const nums = numbers.room(2 * termCount);
    let end = 0;
    for (let k = 0; k < termCount; k++) {
      const id = table.order[k];
      nums[numbers.length + k] = end += table.terms[id].length;
      nums[numbers.length + termCount + k] = table.counts[id];
    }
    numbers.length += 2 * termCount;
    // Most bodies are the content itself and most previews their start: the page has those texts already,
    // so they neither cross nor stay in the packed text.
    const { body, preview } = seg;
    const bodyShared = body === note.content;
    const previewShared = body.startsWith(preview);
    shared[i] = (bodyShared ? BODY_SHARED : 0) | (previewShared ? PREVIEW_SHARED : 0);
    if (previewShared) previewLengths[i] = preview.length;
    put(note.id);
    put(previewShared ? "" : preview);
    // The terms go in one by one: the writer joins them with the rest, so no text per note is made.
    for (let k = 0; k < termCount; k++) text.add(table.terms[table.order[k]]);
    ends.push(text.length);
    put(bodyShared ? "" : body);
    for (const tag of noteTagSet) {
      put(tag);
      (tags[tag] ??= []).push(note.id);
    }
    boundaryLengths[i] = boundaries.length - before;
    tagCounts[i] = noteTagSet.size;
    termCounts[i] = termCount;
    lengths[i] = seg.length;
    createdAtSec[i] = note.createdAtSec;
    isWeRead[i] = note.isWeRead ? 1 : 0;
    total += seg.length;
  }
  return {
    count,
    text: text.done(),
    ends: ends.done(),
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
