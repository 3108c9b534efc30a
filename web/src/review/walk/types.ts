// Shapes of the walk index: what the corpus gives it, what the worker hands back, what a query answers.

export type WalkLinkKind = "reference" | "backlink";
export type WalkEdgeKind = WalkLinkKind | "tag" | "text" | "jump";

export interface WalkNote {
  /** Short id: the resource name without "memos/". */
  id: string;
  content: string;
  tags: string[];
  createdAtSec: number;
  relations: { type: "REFERENCE" | "REFERENCED_BY"; relatedMemoId: string }[];
  isWeRead: boolean;
}

export interface WalkNoteRecord {
  id: string;
  preview: string;
  createdAtSec: number;
}

export interface WalkDocument {
  note: WalkNoteRecord;
  tags: Set<string>;
  /** Distinct counted terms in order of first occurrence. */
  terms: Set<string>;
  /** The frequency of each term, in the order of `terms`. */
  frequencies: Uint32Array;
  body: string;
  /** Bit 1: a word starts here; bit 2: a word ends here (UTF-16 positions, body length + 1 entries). */
  boundaries: Uint8Array;
  length: number;
  isWeRead: boolean;
}

export interface WalkEdge {
  from: string;
  to: string;
  kind: WalkEdgeKind;
  evidence: string;
  score?: number;
}

export interface SnapshotDocument {
  note: WalkNoteRecord;
  tags: string[];
  /** The distinct terms in order of first occurrence, written one after another: the `termEnds` say
   *  where each ends. One text copies between threads far faster than a list of short ones. */
  terms: string;
  termEnds: Uint32Array;
  /** The frequency of each term, in the same order. */
  frequencies: Uint32Array;
  body: string;
  boundaries: Uint8Array;
  length: number;
  isWeRead: boolean;
}

/** Plain data that survives a structured copy between threads. Term frequencies travel with their
 *  documents (the postings are rebuilt from them), which keeps the copy small. Objects have no prototype,
 *  so a tag spelled "__proto__" is an ordinary key. */
export interface WalkSnapshot {
  documents: SnapshotDocument[];
  tags: Record<string, string[]>;
  links: Record<string, Record<string, WalkLinkKind>>;
  averageLength: number;
}

/** The last build's input and output: notes whose content is unchanged reuse its segmentation. */
export interface PreviousBuild {
  ids: string[];
  contents: string[];
  /** The notes' stored tags: with these and the content unchanged, the tags are too. */
  tags?: readonly (readonly string[])[];
  snapshot: WalkSnapshot;
}

export interface BuildRequest {
  type: "build";
  reqId: number;
  notes: PackedNotes;
  /** The segmenter's compiled module, compiled once by the page. */
  wasm?: WebAssembly.Module;
  previous?: PackedPrevious;
}

export type BuildAnswer =
  | { type: "ready"; reqId: number; snapshot: PackedSnapshot }
  | { type: "error"; reqId: number; message: string };

/** Word spans over a text, in code points, in text order; `word`, when given, is the span's text as the
 *  segmenter read it. */
export interface Segmenter {
  spans(text: string): { start: number; end: number; word?: string }[];
}

// The forms notes, snapshots and the last build take between the page and the worker (see wire.ts).

export interface PackedSnapshot {
  count: number;
  /** Per document: id, preview, terms, body, then its tags, written one after another. A body that is the
   *  note's own content, and a preview that is the body's start, are left empty: the page has the content. */
  text: string;
  /** Where each of those pieces ends in `text`. */
  ends: Uint32Array;
  tagCounts: Uint32Array;
  termCounts: Uint32Array;
  lengths: Uint32Array;
  createdAtSec: Float64Array;
  isWeRead: Uint8Array;
  /** Per document its term ends, then its frequencies. */
  numbers: Uint32Array;
  /** Per document its boundary table, of `boundaryLengths` entries (body length + 1). */
  boundaries: Uint8Array;
  boundaryLengths: Uint32Array;
  /** Per document: bit 1, the body is the note's content; bit 2, the preview is the body's first
   *  `previewLengths` units. */
  shared: Uint8Array;
  previewLengths: Uint32Array;
  tags: Record<string, string[]>;
  links: Record<string, Record<string, WalkLinkKind>>;
  averageLength: number;
}

/**
 * The last build as a rebuild needs it: which of the new notes kept their content (the page has both texts
 * at hand, so the contents need not cross) and the snapshot. Previews and bodies that are not the content's
 * own text cross too: making them again from the contents costs the worker more than their copy.
 */
export interface PackedPrevious {
  /** Per new note: 0, new or changed; `SAME_CONTENT` when the last build had its id with the same content;
   *  `SAME_NOTE` when its stored tags were the same too. Such a note's content crosses only when the
   *  worker needs it for memo links. */
  same: Uint8Array;
  snapshot: PackedSnapshot;
}

/** Bits of `PackedSnapshot.shared`. */
export const BODY_SHARED = 1;
export const PREVIEW_SHARED = 2;

export const SAME_CONTENT = 1;
export const SAME_NOTE = 2;

export interface PackedNotes {
  count: number;
  /** Per note: id, content, then its tags, written one after another. */
  text: string;
  ends: Uint32Array;
  tagCounts: Uint32Array;
  createdAtSec: Float64Array;
  isWeRead: Uint8Array;
  /** The stored relations of the notes that have any, with the note's place. */
  relations: [number, WalkNote["relations"]][];
}
