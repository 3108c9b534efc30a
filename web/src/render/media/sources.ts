// Where the players get their bytes. Inside the shell the stored original of an attachment comes from
// the local mirror's files; everywhere else the file route goes through the authorised blob loader.

import type { Attachment } from "@quorvale/proto";
import { inShell } from "../../platform/bridge";
import { dbSelect } from "../../store";
import { loadAuthorisedBlobUrl } from "../blob";

/** The file address of an attachment: its external link, else the file route. */
export function fileAddressOf(a: Pick<Attachment, "name" | "filename" | "externalLink">): string {
  return a.externalLink || `/file/${a.name}/${encodeURIComponent(a.filename)}`;
}

/** An object address of the attachment's bytes (an external link is used as it stands). */
export function originalUrl(a: Attachment): Promise<string> {
  return loadAuthorisedBlobUrl(fileAddressOf(a));
}

/** The stored original's path relative to the data directory, inside the shell; never downloads. */
export async function storedOriginalPath(name: string): Promise<string | null> {
  if (!inShell() || !name) return null;
  try {
    const rows = await dbSelect<{ local_path: string | null }>(
      "SELECT local_path FROM attachment WHERE (name = ? OR remote_name = ?) AND local_path IS NOT NULL AND local_path != '' LIMIT 1",
      [name, name],
    );
    return rows[0]?.local_path ?? null;
  } catch {
    return null;
  }
}
