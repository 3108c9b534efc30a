// Server addresses of an attachment's file and thumbnails.

import type { Attachment } from "@quorvale/proto";
import { attachmentEnv as env } from "./env";

export type ThumbSize = 256 | 640 | 1280;

export function attachmentFileUrl(a: Pick<Attachment, "name" | "filename" | "externalLink">): string {
  if (a.externalLink) return a.externalLink;
  return `${env.apiBaseUrl()}/file/${a.name}/${encodeURIComponent(a.filename)}`;
}

export function attachmentThumbnailUrl(a: Pick<Attachment, "name" | "filename" | "externalLink">, size: ThumbSize): string {
  return `${attachmentFileUrl(a)}?thumbnail=${size}`;
}

/** The size a thumbnail address asks for; anything but 640 and 1280 counts as 256. */
export function thumbSizeOfUrl(url: string): ThumbSize {
  const m = /[?&]thumbnail=([^&#]*)/.exec(url);
  return m?.[1] === "640" ? 640 : m?.[1] === "1280" ? 1280 : 256;
}

export function isImageType(type: string | undefined | null): boolean {
  return (type ?? "").toLowerCase().startsWith("image/");
}
