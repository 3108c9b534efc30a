// Where the attachments page reads its list: the attachment service page by page, or, inside the shell
// with the local mirror on and the device offline, every local attachment at once.

import type { Attachment } from "@quorvale/proto";
import { attachmentServiceClient } from "../../../api/services/attachment";
import { inShell } from "../../../platform/bridge";
import { isLocalMirrorEnabled, isOnline } from "../../../store";
import { listLocalAttachments } from "../../../attachments";

export const PAGE_SIZE = 50;

export interface AttachmentPage {
  attachments: Attachment[];
  nextPageToken: string;
}

export async function loadAttachmentPage(pageToken: string): Promise<AttachmentPage> {
  if (inShell() && isLocalMirrorEnabled() && !isOnline()) return { attachments: await listLocalAttachments(), nextPageToken: "" };
  const res = await attachmentServiceClient.listAttachments({ pageSize: PAGE_SIZE, pageToken });
  return { attachments: res.attachments, nextPageToken: res.nextPageToken };
}

export async function deleteAttachments(names: string[]): Promise<void> {
  for (const name of names) await attachmentServiceClient.deleteAttachment({ name });
}
