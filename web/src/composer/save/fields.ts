// What an update of an existing memo sends: the text to save (merged three ways when the stored copy moved
// on since editing began), the changed fields in order, and the patch carrying their values.

import { create } from "@bufbuild/protobuf";
import { timestampDate, timestampFromDate, type Timestamp } from "@bufbuild/protobuf/wkt";
import { AttachmentSchema, MemoSchema, type Attachment, type Location, type Memo } from "@quorvale/proto";
import { CONFLICT_OPEN, mergeThreeWay } from "../../store";
import type { MemoEditorState } from "../state/types";

export type MaskField = "content" | "visibility" | "attachments" | "location" | "create_time" | "update_time";

export interface UpdatePlan {
  /** The text the update writes (the memo's own text when "content" is not masked). */
  content: string;
  mask: MaskField[];
  patch: Memo;
  /** The stored copy had moved on and the text is a merge of both sides. */
  merged: boolean;
  /** The merge left conflict blocks in the text. */
  conflict: boolean;
}

const EMPTY_HEADING_LINE = /^#{1,6}[ \t]*(\n|$)/;

/** Drops a first line that is only a heading marker (left by a template or the heading button). */
export function stripEmptyHeading(text: string): string {
  return text.replace(EMPTY_HEADING_LINE, "");
}

export function dateOf(ts: Timestamp | undefined): Date | undefined {
  return ts ? timestampDate(ts) : undefined;
}

const sameTime = (a: Date | undefined, b: Date | undefined) => (a?.getTime() ?? null) === (b?.getTime() ?? null);

function sameAttachments(a: Attachment[], b: Attachment[]): boolean {
  // Attachment messages of the stored copy carry server-side fields (transcripts, sizes) that change on
  // their own; the memo's attachment set is its list of names, in order.
  return a.length === b.length && a.every((x, i) => x.name === b[i].name);
}

function sameLocation(a: Location | undefined, b: Location | undefined): boolean {
  if (!a || !b) return !a && !b;
  return a.placeholder === b.placeholder && a.latitude === b.latitude && a.longitude === b.longitude;
}

export function planUpdate(source: Memo, state: MemoEditorState, attachments: Attachment[], now: Date): UpdatePlan {
  const content = stripEmptyHeading(state.content);
  let text = content;
  let merged = false;
  if (source.content !== state.base.content) {
    text = mergeThreeWay(state.base.content, content, source.content).content;
    merged = true;
  }
  const conflict = merged && text.split("\n").includes(CONFLICT_OPEN);

  const mask: MaskField[] = [];
  const add = (f: MaskField) => {
    if (!mask.includes(f)) mask.push(f);
  };
  if (text !== source.content) add("content");
  if (state.metadata.visibility !== source.visibility) add("visibility");
  if (!sameAttachments(attachments, source.attachments)) add("attachments");
  if (!sameLocation(state.metadata.location, source.location)) add("location");

  // The update time written is the moment of this save: the state's copy is as old as the editing session.
  let updateTime: Date | undefined;
  if (mask.includes("content") || mask.includes("attachments") || mask.includes("location")) {
    add("update_time");
    updateTime = now;
  }
  if (state.timestamps.createTime && !sameTime(state.timestamps.createTime, state.base.createTime)) add("create_time");
  if (state.timestamps.updateTime && !sameTime(state.timestamps.updateTime, state.base.updateTime)) {
    // The user set the time by hand: that is the time to keep.
    add("update_time");
    updateTime = state.timestamps.updateTime;
  }

  const patch = create(MemoSchema, { name: source.name });
  if (mask.includes("content")) patch.content = text;
  if (mask.includes("visibility")) patch.visibility = state.metadata.visibility;
  if (mask.includes("attachments")) patch.attachments = attachments.map((a) => create(AttachmentSchema, { name: a.name }));
  if (mask.includes("location")) patch.location = state.metadata.location;
  if (mask.includes("create_time") && state.timestamps.createTime) patch.createTime = timestampFromDate(state.timestamps.createTime);
  if (mask.includes("update_time") && updateTime) patch.updateTime = timestampFromDate(updateTime);
  return { content: mask.includes("content") ? text : source.content, mask, patch, merged, conflict };
}
