// The form a snapshot and the last build take between the page and the build's worker: a few long texts and
// typed arrays. A structured copy costs per object on either side (seconds for tens of thousands of
// documents), while one long text or buffer copies at memory speed; the objects are made again here.
import { BODY_SHARED, PREVIEW_SHARED, SAME_CONTENT, SAME_NOTE, type PackedNotes, type PackedPrevious, type PackedSnapshot, type PreviousBuild, type SnapshotDocument, type WalkLinkKind, type WalkNote, type WalkSnapshot } from "./types";

/** What a memo link starts with: only contents holding one can link. */
const MEMO_LINK = "[[memo:";



const FIXED_PIECES = 4;

/**
 * The packed form each snapshot came in, kept by the page: a rebuild sends it again instead of packing the
 * whole last build anew. The page's snapshot is cut from its buffers, so the worker gets copies of them,
 * made here and handed over: the thread copy of buffers not handed over costs far more than a plain copy.
 */
const packedForm = new WeakMap<WalkSnapshot, PackedSnapshot>();

function handOverCopy(p: PackedSnapshot): PackedSnapshot {
  return {
    ...p,
    ends: p.ends.slice(),
    tagCounts: p.tagCounts.slice(),
    termCounts: p.termCounts.slice(),
    lengths: p.lengths.slice(),
    createdAtSec: p.createdAtSec.slice(),
    isWeRead: p.isWeRead.slice(),
    numbers: p.numbers.slice(),
    boundaries: p.boundaries.slice(),
    boundaryLengths: p.boundaryLengths.slice(),
    shared: p.shared.slice(),
    previewLengths: p.previewLengths.slice(),
  };
}

export function packSnapshot(snapshot: WalkSnapshot): PackedSnapshot {
  const docs = snapshot.documents;
  const count = docs.length;
  const parts: string[] = [];
  let pieces = 0;
  let numberCount = 0;
  let byteCount = 0;
  for (const d of docs) {
    pieces += FIXED_PIECES + d.tags.length;
    numberCount += 2 * d.termEnds.length;
    byteCount += d.boundaries.length;
  }
  const ends = new Uint32Array(pieces);
  const tagCounts = new Uint32Array(count);
  const termCounts = new Uint32Array(count);
  const lengths = new Uint32Array(count);
  const createdAtSec = new Float64Array(count);
  const isWeRead = new Uint8Array(count);
  const numbers = new Uint32Array(numberCount);
  const boundaries = new Uint8Array(byteCount);
  const boundaryLengths = new Uint32Array(count);
  let at = 0;
  let piece = 0;
  let n = 0;
  let b = 0;
  const put = (s: string) => {
    parts.push(s);
    ends[piece++] = at += s.length;
  };
  docs.forEach((d, i) => {
    put(d.note.id);
    put(d.note.preview);
    put(d.terms);
    put(d.body);
    for (const t of d.tags) put(t);
    tagCounts[i] = d.tags.length;
    termCounts[i] = d.termEnds.length;
    lengths[i] = d.length;
    createdAtSec[i] = d.note.createdAtSec;
    isWeRead[i] = d.isWeRead ? 1 : 0;
    numbers.set(d.termEnds, n);
    numbers.set(d.frequencies, n + d.termEnds.length);
    n += 2 * d.termEnds.length;
    boundaries.set(d.boundaries, b);
    boundaryLengths[i] = d.boundaries.length;
    b += d.boundaries.length;
  });
  return {
    count,
    text: parts.join(""),
    ends,
    tagCounts,
    termCounts,
    lengths,
    createdAtSec,
    isWeRead,
    numbers,
    boundaries,
    boundaryLengths,
    // Written whole: a snapshot made on the page may not match the notes it is sent with.
    shared: new Uint8Array(count),
    previewLengths: new Uint32Array(count),
    tags: snapshot.tags,
    links: snapshot.links,
    averageLength: snapshot.averageLength,
  };
}

/**
 * The snapshot again; its typed arrays are views of the packed buffers, its texts cut from the packed text,
 * or from the notes' contents where the body is the content itself (`notes` in snapshot order).
 */
export function unpackSnapshot(packed: PackedSnapshot, notes?: readonly { content: string }[]): WalkSnapshot {
  const { text, ends } = packed;
  const documents: SnapshotDocument[] = new Array(packed.count);
  let start = 0;
  let piece = 0;
  const take = () => {
    const end = ends[piece++];
    const s = text.slice(start, end);
    start = end;
    return s;
  };
  let n = 0;
  let b = 0;
  for (let i = 0; i < packed.count; i++) {
    const id = take();
    const ownPreview = take();
    const terms = take();
    const ownBody = take();
    const shared = packed.shared[i];
    let body = ownBody;
    if (shared & BODY_SHARED) {
      const content = notes?.[i]?.content;
      if (content === undefined) throw new Error("walk snapshot: the notes of a shared body are missing");
      body = content;
    }
    const preview = shared & PREVIEW_SHARED ? body.slice(0, packed.previewLengths[i]) : ownPreview;
    const tags: string[] = new Array(packed.tagCounts[i]);
    for (let k = 0; k < tags.length; k++) tags[k] = take();
    const termCount = packed.termCounts[i];
    const termEnds = packed.numbers.subarray(n, n + termCount);
    const frequencies = packed.numbers.subarray(n + termCount, n + 2 * termCount);
    n += 2 * termCount;
    const boundaries = packed.boundaries.subarray(b, b + packed.boundaryLengths[i]);
    b += packed.boundaryLengths[i];
    documents[i] = {
      note: { id, preview, createdAtSec: packed.createdAtSec[i] },
      tags,
      terms,
      termEnds,
      frequencies,
      body,
      boundaries,
      length: packed.lengths[i],
      isWeRead: packed.isWeRead[i] === 1,
    };
  }
  const links: Record<string, Record<string, WalkLinkKind>> = Object.create(null);
  for (const id of Object.keys(packed.links)) links[id] = withoutPrototype(packed.links[id]);
  return { documents, tags: withoutPrototype(packed.tags), links, averageLength: packed.averageLength };
}

/** A build's answer as the page keeps it: the snapshot, with the packed form it came in kept for the next rebuild. */
export function receiveSnapshot(packed: PackedSnapshot, notes: readonly WalkNote[]): WalkSnapshot {
  const snapshot = unpackSnapshot(packed, notes);
  packedForm.set(snapshot, packed);
  return snapshot;
}

/** A copy loses the records' missing prototype; it is taken away again, so "__proto__" stays a plain key. */
function withoutPrototype<T>(record: Record<string, T>): Record<string, T> {
  const out: Record<string, T> = Object.create(null);
  for (const key of Object.keys(record)) out[key] = record[key];
  return out;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((t, i) => t === b[i]);

export function packPrevious(previous: PreviousBuild, notes: readonly WalkNote[]): PackedPrevious {
  const before = new Map<string, number>();
  previous.ids.forEach((id, i) => before.set(id, i));
  const same = new Uint8Array(notes.length);
  notes.forEach((n, k) => {
    const i = before.get(n.id);
    if (i === undefined || previous.contents[i] !== n.content) return;
    same[k] = previous.tags && sameList(previous.tags[i], n.tags) ? SAME_NOTE : SAME_CONTENT;
  });
  const kept = packedForm.get(previous.snapshot);
  return { same, snapshot: kept ? handOverCopy(kept) : packSnapshot(previous.snapshot) };
}

/**
 * The notes as they cross to the worker. With `same` (a rebuild's), an unchanged note's content is left
 * out unless it holds a memo link: the worker takes its words and tags from the last build.
 */
export function packNotes(notes: readonly WalkNote[], same?: Uint8Array): PackedNotes {
  const count = notes.length;
  let pieces = 0;
  for (const n of notes) pieces += 2 + n.tags.length;
  const ends = new Uint32Array(pieces);
  const tagCounts = new Uint32Array(count);
  const createdAtSec = new Float64Array(count);
  const isWeRead = new Uint8Array(count);
  const relations: PackedNotes["relations"] = [];
  const parts: string[] = [];
  let at = 0;
  let piece = 0;
  const put = (s: string) => {
    parts.push(s);
    ends[piece++] = at += s.length;
  };
  notes.forEach((n, i) => {
    put(n.id);
    put(same?.[i] === SAME_NOTE && !n.content.includes(MEMO_LINK) ? "" : n.content);
    for (const t of n.tags) put(t);
    tagCounts[i] = n.tags.length;
    createdAtSec[i] = n.createdAtSec;
    isWeRead[i] = n.isWeRead ? 1 : 0;
    if (n.relations.length > 0) relations.push([i, n.relations]);
  });
  return { count, text: parts.join(""), ends, tagCounts, createdAtSec, isWeRead, relations };
}

export function unpackNotes(packed: PackedNotes): WalkNote[] {
  const { text, ends } = packed;
  const notes: WalkNote[] = new Array(packed.count);
  let start = 0;
  let piece = 0;
  const take = () => text.slice(start, (start = ends[piece++]));
  for (let i = 0; i < packed.count; i++) {
    const id = take();
    const content = take();
    const tags: string[] = new Array(packed.tagCounts[i]);
    for (let k = 0; k < tags.length; k++) tags[k] = take();
    notes[i] = { id, content, tags, createdAtSec: packed.createdAtSec[i], relations: [], isWeRead: packed.isWeRead[i] === 1 };
  }
  for (const [i, relations] of packed.relations) notes[i].relations = relations;
  return notes;
}

/** The packed buffers of a message: fresh ones made by the packing, so they are handed over, not copied. */
export function buffersOf(message: { notes?: PackedNotes; previous?: PackedPrevious; snapshot?: PackedSnapshot }): ArrayBuffer[] {
  const out: ArrayBuffer[] = [];
  const snapshotBuffers = (p: PackedSnapshot) => [p.ends, p.tagCounts, p.termCounts, p.lengths, p.createdAtSec, p.isWeRead, p.numbers, p.boundaries, p.boundaryLengths, p.shared, p.previewLengths];
  const arrays = [
    ...(message.notes ? [message.notes.ends, message.notes.tagCounts, message.notes.createdAtSec, message.notes.isWeRead] : []),
    ...(message.previous ? [message.previous.same, ...snapshotBuffers(message.previous.snapshot)] : []),
    ...(message.snapshot ? snapshotBuffers(message.snapshot) : []),
  ];
  for (const a of arrays) if (a.buffer instanceof ArrayBuffer && !out.includes(a.buffer)) out.push(a.buffer);
  return out;
}
