// A rebuild written straight into the packed form: unchanged notes take their pieces from the last build's
// packed form, whole runs of them as one slice of its text and one copy of each array; only changed or new
// notes are segmented. The answer equals a cold build's.
import { buildLinks, buildSnapshot } from "./build";
import { noteTags } from "./text";
import type { PackedPrevious, PackedSnapshot, Segmenter, SnapshotDocument, WalkNote } from "./types";

const FIXED_PIECES = 4;

type Source = { reuse: number; tags: string[]; sameTags: boolean } | { doc: SnapshotDocument };

export function rebuildPacked(notes: readonly WalkNote[], previous: PackedPrevious, segmenter: Segmenter): PackedSnapshot {
  const last = previous.snapshot;
  // Where each of the last build's documents starts in its pieces, numbers and boundary bytes.
  const pieceAt = new Uint32Array(last.count + 1);
  const numberAt = new Uint32Array(last.count + 1);
  const byteAt = new Uint32Array(last.count + 1);
  const byId = new Map<string, number>();
  const pieceStart = (p: number) => (p === 0 ? 0 : last.ends[p - 1]);
  for (let i = 0, p = 0, n = 0, b = 0; i <= last.count; i++) {
    pieceAt[i] = p;
    numberAt[i] = n;
    byteAt[i] = b;
    if (i === last.count) break;
    byId.set(last.text.slice(pieceStart(p), last.ends[p]), i);
    p += FIXED_PIECES + last.tagCounts[i];
    n += 2 * last.termCounts[i];
    b += last.boundaryLengths[i];
  }

  const tagSets = notes.map((n) => [...noteTags(n.tags, n.content)]);
  const changed: WalkNote[] = [];
  const sources: (Source | null)[] = notes.map((note, k) => {
    const j = previous.same[k] === 1 ? byId.get(note.id) : undefined;
    if (j === undefined) {
      changed.push(note);
      return null;
    }
    const tags = tagSets[k];
    let sameTags = tags.length === last.tagCounts[j];
    for (let t = 0; sameTags && t < tags.length; t++) {
      const p = pieceAt[j] + FIXED_PIECES + t;
      sameTags = last.text.slice(pieceStart(p), last.ends[p]) === tags[t];
    }
    return { reuse: j, tags, sameTags };
  });
  const fresh = changed.length > 0 ? buildSnapshot(changed, segmenter).documents : [];
  let f = 0;
  for (let k = 0; k < sources.length; k++) if (sources[k] === null) sources[k] = { doc: fresh[f++] };

  let pieces = 0;
  let numberCount = 0;
  let byteCount = 0;
  for (const s of sources as Source[]) {
    if ("doc" in s) {
      pieces += FIXED_PIECES + s.doc.tags.length;
      numberCount += 2 * s.doc.termEnds.length;
      byteCount += s.doc.boundaries.length;
    } else {
      pieces += FIXED_PIECES + s.tags.length;
      numberCount += numberAt[s.reuse + 1] - numberAt[s.reuse];
      byteCount += byteAt[s.reuse + 1] - byteAt[s.reuse];
    }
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
    tags: Object.create(null),
    links: buildLinks(notes),
    averageLength: 1,
  };
  const parts: string[] = [];
  // A run of the last build's text not yet added: consecutive reused documents add it as one slice.
  let runFrom = -1;
  let runTo = -1;
  const flush = () => {
    if (runFrom >= 0) parts.push(last.text.slice(runFrom, runTo));
    runFrom = runTo = -1;
  };
  const addText = (s: string) => {
    flush();
    parts.push(s);
  };
  const addLastText = (from: number, to: number) => {
    if (runTo !== from) flush();
    if (runFrom < 0) runFrom = from;
    runTo = to;
  };
  let at = 0;
  let piece = 0;
  let n = 0;
  let b = 0;
  let total = 0;
  (sources as Source[]).forEach((s, i) => {
    const note = notes[i];
    if ("doc" in s) {
      const d = s.doc;
      for (const t of [d.note.id, d.note.preview, d.terms, d.body, ...d.tags]) {
        addText(t);
        out.ends[piece++] = at += t.length;
      }
      out.termCounts[i] = d.termEnds.length;
      out.lengths[i] = d.length;
      out.numbers.set(d.termEnds, n);
      out.numbers.set(d.frequencies, n + d.termEnds.length);
      n += 2 * d.termEnds.length;
      out.boundaries.set(d.boundaries, b);
      out.boundaryLengths[i] = d.boundaries.length;
      b += d.boundaries.length;
    } else {
      const j = s.reuse;
      const first = pieceAt[j];
      const kept = s.sameTags ? pieceAt[j + 1] - first : FIXED_PIECES;
      const from = pieceStart(first);
      const shift = at - from;
      for (let p = first; p < first + kept; p++) out.ends[piece++] = last.ends[p] + shift;
      addLastText(from, last.ends[first + kept - 1]);
      at = last.ends[first + kept - 1] + shift;
      if (!s.sameTags) {
        for (const t of s.tags) {
          addText(t);
          out.ends[piece++] = at += t.length;
        }
      }
      out.termCounts[i] = last.termCounts[j];
      out.lengths[i] = last.lengths[j];
      out.numbers.set(last.numbers.subarray(numberAt[j], numberAt[j + 1]), n);
      n += numberAt[j + 1] - numberAt[j];
      out.boundaries.set(last.boundaries.subarray(byteAt[j], byteAt[j + 1]), b);
      out.boundaryLengths[i] = last.boundaryLengths[j];
      b += byteAt[j + 1] - byteAt[j];
    }
    out.tagCounts[i] = tagSets[i].length;
    out.createdAtSec[i] = note.createdAtSec;
    out.isWeRead[i] = note.isWeRead ? 1 : 0;
    for (const tag of tagSets[i]) (out.tags[tag] ??= []).push(note.id);
    total += out.lengths[i];
  });
  flush();
  out.text = parts.join("");
  out.averageLength = Math.max(1, total / Math.max(1, count));
  return out;
}
