// The local copies of attachments: files under "attachments/" in the application data directory, reached
// through the shell's file service with relative paths.

import { newLocalId } from "../store";
import { attachmentEnv as env } from "./env";
import { storedFileName } from "./names";

const DIR = "attachments";

export async function saveAttachmentBytes(name: string, bytes: Uint8Array): Promise<string> {
  if (!env.isShell()) throw new Error("saving attachment files requires the desktop shell");
  const path = `${DIR}/${newLocalId()}_${storedFileName(name)}`;
  if (!(await env.fs.exists(DIR))) await env.fs.mkdir(DIR);
  await env.fs.write(path, bytes);
  return path;
}

export async function saveAttachmentBuffer(name: string, buffer: ArrayBuffer | Uint8Array): Promise<string> {
  return saveAttachmentBytes(name, buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer));
}

export function readLocalAttachment(path: string): Promise<Uint8Array> {
  return env.fs.read(path);
}

export async function removeLocalAttachment(path: string | null | undefined): Promise<void> {
  if (!path || !env.isShell()) return;
  try {
    if (await env.fs.exists(path)) await env.fs.remove(path);
  } catch {
    // a copy that cannot be removed is only disk space
  }
}

export async function localAttachmentBlobUrl(path: string, type: string): Promise<string> {
  const bytes = await readLocalAttachment(path);
  return env.createObjectURL(new Blob([bytes as BlobPart], { type: type || "application/octet-stream" }));
}
