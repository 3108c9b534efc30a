// Shapes of the walk index: what the corpus gives it, what the worker hands back, what a query answers.
import type { PackedNotes, PackedPrevious, PackedSnapshot } from "./wire";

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

/** Word spans over a text, in code points, in text order. */
export interface Segmenter {
  spans(text: string): { start: number; end: number }[];
}
