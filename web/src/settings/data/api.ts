// The import requests. Under the shell the archive travels through the native upload (1 MiB slices over
// the byte route, never read whole); in a browser as a multipart form.
import { attachmentEnv as env, uploadFileInChunks } from "../../attachments";
import { importErrorOf, type ImportJob } from "./rules";

const JOBS = "/api/v1/import/jobs";

async function call<T>(path: string, init: RequestInit = {}): Promise<T> {
  const res = await env.fetchWithAuth(`${env.apiBaseUrl()}${path}`, init);
  const text = await res.text();
  if (!res.ok) throw importErrorOf(res.status, text);
  return JSON.parse(text) as T;
}

export async function uploadArchive(source: string, file: File): Promise<ImportJob> {
  const path = `${JOBS}?source=${encodeURIComponent(source)}`;
  if (env.isShell()) {
    const reply = await uploadFileInChunks({
      url: `${env.apiBaseUrl()}${path}`,
      headers: { ...env.authHeaders(), "X-Client-Platform": env.clientPlatform(), "X-Client-Version": env.clientVersion() },
      file,
      filename: file.name,
      contentType: file.type || "application/octet-stream",
      voiceDurationSeconds: null,
    });
    if (reply.status < 200 || reply.status > 299) throw importErrorOf(reply.status, reply.body);
    return JSON.parse(reply.body) as ImportJob;
  }
  const form = new FormData();
  form.append("file", file, file.name);
  return call<ImportJob>(path, { method: "POST", body: form });
}

export const latestJob = () => call<ImportJob | null>(`${JOBS}/latest`);
export const getJob = (id: string) => call<ImportJob>(`${JOBS}/${encodeURIComponent(id)}`);
export const startJob = (id: string, keepCreatedTs: boolean) =>
  call<ImportJob>(`${JOBS}/${encodeURIComponent(id)}/start`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ keepCreatedTs, skipAttachments: false }),
  });
export const cancelJob = (id: string) => call<ImportJob>(`${JOBS}/${encodeURIComponent(id)}/cancel`, { method: "POST" });
