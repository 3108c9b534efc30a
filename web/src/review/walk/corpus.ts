// The walk corpus: every memo of the user, read page by page, made into walk notes.
import { WEREAD_TAG } from "./text";
import type { WalkNote } from "./types";

export const CORPUS_PAGE_SIZE = 1000;
export const CORPUS_PAGE_FUSE = 200;

/** The fields of a corpus memo the index reads (the message `WalkCorpusMemo`). */
export interface CorpusMemo {
  name: string;
  content: string;
  tags: readonly string[];
  createTime?: { seconds: bigint | number };
  source?: string;
  hasAttachments?: boolean;
  /** Only REFERENCE relations (type 1) become walk relations. */
  relations: readonly { type: number; relatedMemo?: { name: string } }[];
}

export interface CorpusPage {
  memos: readonly CorpusMemo[];
  nextPageToken: string;
}

const REFERENCE = 1;

export const memoIdOf = (name: string) => (name.startsWith("memos/") ? name.slice("memos/".length) : name);

export function isWeReadMemo(memo: Pick<CorpusMemo, "source" | "tags">): boolean {
  return memo.source === "weread" || memo.tags.some((t) => t === WEREAD_TAG || t.startsWith(WEREAD_TAG + "/"));
}

/** The walk note of a corpus memo, or null for a memo with no text and no attachments, or no id. */
export function toWalkNote(memo: CorpusMemo): WalkNote | null {
  const id = memoIdOf(memo.name);
  if (!id) return null;
  if (memo.content.trim() === "" && !memo.hasAttachments) return null;
  const relations: WalkNote["relations"] = [];
  for (const r of memo.relations) {
    if (r.type !== REFERENCE || !r.relatedMemo) continue;
    const related = memoIdOf(r.relatedMemo.name);
    if (related && related !== id) relations.push({ type: "REFERENCE", relatedMemoId: related });
  }
  return {
    id,
    content: memo.content,
    tags: [...memo.tags],
    createdAtSec: Number(memo.createTime?.seconds ?? 0),
    relations,
    isWeRead: isWeReadMemo(memo),
  };
}

/** Reads every page (at most the fuse's worth); a failing page fails the whole load. */
export async function readCorpus(
  readPage: (request: { pageSize: number; pageToken: string }) => Promise<CorpusPage>,
  warn: (message: string) => void = (m) => console.warn(m),
): Promise<WalkNote[]> {
  const notes: WalkNote[] = [];
  let token = "";
  for (let page = 1; ; page++) {
    const answer = await readPage({ pageSize: CORPUS_PAGE_SIZE, pageToken: token });
    for (const memo of answer.memos) {
      const note = toWalkNote(memo);
      if (note) notes.push(note);
    }
    token = answer.nextPageToken;
    if (!token) break;
    if (page >= CORPUS_PAGE_FUSE) {
      warn("[walk] corpus pagination hit fuse (200 pages), corpus may be truncated");
      break;
    }
  }
  return notes;
}

/** Count, newest creation time and total content length (UTF-16 units). */
export function corpusIdentity(notes: readonly WalkNote[]): string {
  let newest = 0;
  let total = 0;
  for (const n of notes) {
    if (n.createdAtSec > newest) newest = n.createdAtSec;
    total += n.content.length;
  }
  return `${notes.length}:${newest}:${total}`;
}
