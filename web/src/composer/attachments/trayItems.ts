// The attachment tray's items: the composer's attachments and local files by category, and moves within a
// category that leave the other categories where they were.

import type { Attachment } from "@quorvale/proto";
import type { LocalFile } from "../state/types";
import { mediaKind } from "./kinds";

export type TrayCategory = "image" | "video" | "audio" | "document";
export type TrayTab = "images" | "audio" | "documents";

export interface TrayItem {
  /** The attachment's name, or a local file's preview URL. */
  id: string;
  filename: string;
  category: TrayCategory;
  mimeType: string;
  isLocal: boolean;
  pendingTranscript?: boolean;
  attachment?: Attachment;
  local?: LocalFile;
}

export function categoryOf(type: string): TrayCategory {
  const kind = mediaKind(type);
  return kind === "picture" ? "image" : kind;
}

export const tabOf = (c: TrayCategory): TrayTab => (c === "image" || c === "video" ? "images" : c === "audio" ? "audio" : "documents");

export function trayItems(attachments: readonly Attachment[], localFiles: readonly LocalFile[]): TrayItem[] {
  return [
    ...attachments.map((a) => ({
      id: a.name,
      filename: a.filename,
      category: categoryOf(a.type),
      mimeType: a.type,
      isLocal: false,
      pendingTranscript: a.voiceTranscriptPending,
      attachment: a,
    })),
    ...localFiles.map((f) => ({
      id: f.previewUrl,
      filename: (f.file instanceof File ? f.file.name : "") || "file",
      category: categoryOf(f.file.type),
      mimeType: f.file.type,
      isLocal: true,
      pendingTranscript: f.pendingTranscript,
      local: f,
    })),
  ];
}

/** Moves the item `from` before or after `to` (same tab); items of other tabs keep their places. */
export function moveWithinTab(items: readonly TrayItem[], from: string, to: string): TrayItem[] {
  const a = items.find((i) => i.id === from);
  const b = items.find((i) => i.id === to);
  if (!a || !b || a === b || tabOf(a.category) !== tabOf(b.category)) return [...items];
  const tab = tabOf(a.category);
  const slots = items.map((i, at) => (tabOf(i.category) === tab ? at : -1)).filter((at) => at >= 0);
  const order = slots.map((at) => items[at]!);
  const fromAt = order.indexOf(a);
  const toAt = order.indexOf(b);
  order.splice(fromAt, 1);
  order.splice(toAt, 0, a);
  const out = [...items];
  slots.forEach((at, k) => (out[at] = order[k]!));
  return out;
}
