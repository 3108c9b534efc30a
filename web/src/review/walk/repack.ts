// A rebuild written straight into the packed form: unchanged notes take their pieces from the last build's
// packed form, changed or new notes from a packed build of just them, whole runs of either as one slice of
// its text. Only changed or new notes are segmented. The answer equals a cold build's.
import { buildLinks, buildPacked } from "./build";
import { noteTags } from "./text";
import { SAME_NOTE, type PackedPrevious, type PackedSnapshot, type Segmenter, type WalkNote } from "./types";

const FIXED_PIECES = 4;

/** Where each document of a packed snapshot starts in its pieces, numbers and boundary bytes. */
interface Layout {
  source: PackedSnapshot;
  pieceAt: Uint32Array;
  numberAt: Uint32Array;
  byteAt: Uint32Array;
}

function layoutOf(source: PackedSnapshot): Layout {
  const pieceAt = new Uint32Array(source.count + 1);
  const numberAt = new Uint32Array(source.count + 1);
  const byteAt = new Uint32Array(source.count + 1);
  for (let i = 0; i < source.count; i++) {
    pieceAt[i + 1] = pieceAt[i] + FIXED_PIECES + source.tagCounts[i];
    numberAt[i + 1] = numberAt[i] + 2 * source.termCounts[i];
    byteAt[i + 1] = byteAt[i] + source.boundaryLengths[i];
  }
  return { source, pieceAt, numberAt, byteAt };
}

const pieceStart = (p: PackedSnapshot, piece: number) => (piece === 0 ? 0 : p.ends[piece - 1]);

/** The document a note's pieces come from, and its tags when they differ from those stored there. */
interface Source {
  from: Layout;
  at: number;
  tags: string[];
  sameTags: boolean;
}

export function rebuildPacked(notes: readonly WalkNote[], previous: PackedPrevious, segmenter: Segmenter): PackedSnapshot {
  const lastSnapshot = previous.snapshot;
  const last = layoutOf(lastSnapshot);
  const byId = new Map<string, number>();
  for (let j = 0; j < lastSnapshot.count; j++) {
    const p = last.pieceAt[j];
    byId.set(lastSnapshot.text.slice(pieceStart(lastSnapshot, p), lastSnapshot.ends[p]), j);
  }

  const reused = new Int32Array(notes.length);
  const changed: WalkNote[] = [];
  notes.forEach((note, k) => {
    const j = previous.same[k] !== 0 ? byId.get(note.id) : undefined;
    reused[k] = j ?? -1;
    if (j === undefined) changed.push(note);
  });
  const fresh = layoutOf(buildPacked(changed, segmenter));
  let f = 0;
  const sources: Source[] = notes.map((note, k) => {
    const j = reused[k];
    if (j >= 0 && previous.same[k] === SAME_NOTE) {
      // Content and stored tags unchanged: so are the tags, and the content may not have crossed.
      const tags: string[] = new Array(lastSnapshot.tagCounts[j]);
      for (let t = 0, p = last.pieceAt[j] + FIXED_PIECES; t < tags.length; t++, p++) tags[t] = lastSnapshot.text.slice(pieceStart(lastSnapshot, p), lastSnapshot.ends[p]);
      return { from: last, at: j, tags, sameTags: true };
    }
    const tags = [...noteTags(note.tags, note.content)];
    if (j < 0) return { from: fresh, at: f++, tags, sameTags: true };
    let sameTags = tags.length === lastSnapshot.tagCounts[j];
    for (let t = 0; sameTags && t < tags.length; t++) {
      const p = last.pieceAt[j] + FIXED_PIECES + t;
      sameTags = lastSnapshot.text.slice(pieceStart(lastSnapshot, p), lastSnapshot.ends[p]) === tags[t];
    }
    return { from: last, at: j, tags, sameTags };
  });

  let pieces = 0;
  let numberCount = 0;
  let byteCount = 0;
  for (const { from, at, tags } of sources) {
    pieces += FIXED_PIECES + tags.length;
    numberCount += from.numberAt[at + 1] - from.numberAt[at];
    byteCount += from.byteAt[at + 1] - from.byteAt[at];
  }
  const count = notes.length;
  const out: PackedSnapshot = {
    count,
    text: "",
    ends: new Uint32Array(pieces),
    tagCounts: new Uint32Array(count),
    termCounts: new Uint32Array(count),
    lengths: new Uint32Array(count),
    createdAtSec: new Float64Array(count),
    isWeRead: new Uint8Array(count),
    numbers: new Uint32Array(numberCount),
    boundaries: new Uint8Array(byteCount),
    boundaryLengths: new Uint32Array(count),
    shared: new Uint8Array(count),
    previewLengths: new Uint32Array(count),
    tags: Object.create(null),
    links: buildLinks(notes),
    averageLength: 1,
  };
  const parts: string[] = [];
  // A run of one source's text not yet added: consecutive documents of a source add it as one slice.
  let run: Layout | null = null;
  let runFrom = 0;
  let runTo = 0;
  const flush = () => {
    if (run) parts.push(run.source.text.slice(runFrom, runTo));
    run = null;
  };
  const addText = (s: string) => {
    flush();
    parts.push(s);
  };
  const addRun = (from: Layout, start: number, end: number) => {
    if (run !== from || runTo !== start) {
      flush();
      run = from;
      runFrom = start;
    }
    runTo = end;
  };
  let at = 0;
  let piece = 0;
  let n = 0;
  let b = 0;
  let total = 0;
  sources.forEach((s, i) => {
    const note = notes[i];
    const { from, at: j } = s;
    const src = from.source;
    const first = from.pieceAt[j];
    const kept = s.sameTags ? from.pieceAt[j + 1] - first : FIXED_PIECES;
    const start = pieceStart(src, first);
    const shift = at - start;
    for (let p = first; p < first + kept; p++) out.ends[piece++] = src.ends[p] + shift;
    const end = src.ends[first + kept - 1];
    addRun(from, start, end);
    at = end + shift;
    if (!s.sameTags) {
      for (const t of s.tags) {
        addText(t);
        out.ends[piece++] = at += t.length;
      }
    }
    out.termCounts[i] = src.termCounts[j];
    out.lengths[i] = src.lengths[j];
    out.numbers.set(src.numbers.subarray(from.numberAt[j], from.numberAt[j + 1]), n);
    n += from.numberAt[j + 1] - from.numberAt[j];
    out.boundaries.set(src.boundaries.subarray(from.byteAt[j], from.byteAt[j + 1]), b);
    b += from.byteAt[j + 1] - from.byteAt[j];
    out.boundaryLengths[i] = src.boundaryLengths[j];
    out.shared[i] = src.shared[j];
    out.previewLengths[i] = src.previewLengths[j];
    out.tagCounts[i] = s.tags.length;
    out.createdAtSec[i] = note.createdAtSec;
    out.isWeRead[i] = note.isWeRead ? 1 : 0;
    for (const tag of s.tags) (out.tags[tag] ??= []).push(note.id);
    total += out.lengths[i];
  });
  flush();
  out.text = parts.join("");
  out.averageLength = Math.max(1, total / Math.max(1, count));
  return out;
}
