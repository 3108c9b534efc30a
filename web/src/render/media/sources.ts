// Where the players get their bytes. Inside the shell the media cache answers (the stored original, or a
// download kept for next time); outside it, or when the cache misses, the authorised blob loader does.

import type { Attachment } from "@quorvale/proto";
import { attachmentEnv, attachmentFileUrl, findAttachmentRow, loadAttachmentOriginal, localOriginalUrl, rememberMediaUrl, touchMediaUrl } from "../../attachments";
import { loadAuthorisedBlobUrl } from "../blob";

export { attachmentFileUrl as fileAddressOf };

/** The original through the media cache (inside the shell), or undefined when it has no copy to give. */
export async function cachedOriginalUrl(a: Attachment): Promise<string | undefined> {
  const held = touchMediaUrl(a.name, null);
  if (held) return held;
  const r = await loadAttachmentOriginal(a.name, attachmentFileUrl(a), a.filename, a.type).catch(() => null);
  return r?.url ? rememberMediaUrl(a.name, null, r.url) : undefined;
}

/** An object address of the attachment's bytes: the media cache first, then the authorised loader. */
export async function originalUrl(a: Attachment): Promise<string> {
  if (attachmentEnv.isShell()) {
    const cached = await cachedOriginalUrl(a);
    if (cached) return cached;
  }
  return loadAuthorisedBlobUrl(attachmentFileUrl(a));
}

/** The stored original's path relative to the data directory, inside the shell; never downloads. */
export async function storedOriginalPath(name: string): Promise<string | null> {
  if (!attachmentEnv.isShell() || !name) return null;
  const row = await findAttachmentRow(name).catch(() => null);
  return row?.local_path || null;
}

/** The stored original as an object address (never downloads), kept in the media cache's URL table. */
export async function storedOriginalUrl(a: Attachment): Promise<string | null> {
  const url = await localOriginalUrl(a.name, a.type);
  return url ? rememberMediaUrl(a.name, null, url) : null;
}
