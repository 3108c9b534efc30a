// Deleting a voice memo's recording from its player: the attachment leaves the memo, and so does its
// audio marker line. Written through the memo update of the local store, so the change syncs like an edit.

import type { Attachment, Memo } from "@quorvale/proto";
import { audioMarkerOfLine } from "../../format";

export interface RecordingRemoval {
  content: string;
  attachments: Attachment[];
  /** The fields that change: "attachments", and "content" when a marker line went. */
  mask: string[];
}

/** The memo without the attachment and its marker lines; null when the memo does not carry it. */
export function recordingRemoval(memo: Pick<Memo, "content" | "attachments">, name: string): RecordingRemoval | null {
  if (!memo.attachments.some((a) => a.name === name)) return null;
  const attachments = memo.attachments.filter((a) => a.name !== name);
  const isMarker = (line: string) => line.includes("<!--audio:") && audioMarkerOfLine(line.replace(/\r$/, "")) === name;
  const out: string[] = [];
  let removed = false;
  // Only the gap a marker leaves is closed: blank runs elsewhere in the text stay as they were.
  let skipBlank = false;
  for (const line of memo.content.split("\n")) {
    if (isMarker(line)) {
      removed = true;
      skipBlank = out.length === 0 || out[out.length - 1]!.trim() === "";
      continue;
    }
    if (skipBlank && line.trim() === "") continue;
    skipBlank = false;
    out.push(line);
  }
  if (!removed) return { content: memo.content, attachments, mask: ["attachments"] };
  while (out.length > 0 && out[out.length - 1]!.trim() === "") out.pop();
  return { content: out.join("\n"), attachments, mask: ["content", "attachments"] };
}

export interface RecordingDeleteDeps {
  /** The memo as the local store (or the server) has it now. */
  read(name: string): Promise<Memo>;
  /** Sets which attachment rows the memo keeps (the local store's rows; nothing outside the shell). */
  keep(memoName: string, names: string[]): Promise<void>;
  update(update: Partial<Memo> & { name: string }, mask: string[]): Promise<unknown>;
}

/**
 * Removes the recording from the memo as it is at write time (an edit made meanwhile stays). When the
 * update fails, the attachment rows are set back so the next sync does not remove it after all.
 */
export async function deleteRecording(memoName: string, attachmentName: string, deps: RecordingDeleteDeps): Promise<boolean> {
  const memo = await deps.read(memoName);
  const change = recordingRemoval(memo, attachmentName);
  if (!change) return false;
  await deps.keep(memoName, change.attachments.map((a) => a.name));
  try {
    const update: Partial<Memo> & { name: string } = { name: memoName, attachments: change.attachments };
    if (change.mask.includes("content")) update.content = change.content;
    await deps.update(update, change.mask);
  } catch (e) {
    await deps.keep(memoName, memo.attachments.map((a) => a.name)).catch(() => undefined);
    throw e;
  }
  return true;
}
