// Authorised downloads: files on the API origin are fetched with the bearer token (one refresh on 401)
// and saved through the shell's save dialog; other hosts get a plain browser download without the token.

import { fetchWithAuth, isApiOrigin, toFileUrl } from "../api";
import { inShell } from "../platform/bridge";
import { save } from "../platform/dialog";
import { writeFile } from "../platform/fs";

export type DownloadResult = "saved-to-file" | "saved-to-album" | "shared" | "browser" | "cancelled";

/**
 * A file name safe to suggest in a save dialog: the last path segment only, without control characters,
 * so a server- or user-chosen name can never point the dialog at another directory.
 */
export function safeBaseName(name: string, fallback = "download"): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = String(name ?? "").replace(/[\u0000-\u001f\u007f]/g, "");
  const last = cleaned.split(/[/\\]/).pop() ?? "";
  const trimmed = last.trim().replace(/^\.+$/, "");
  return trimmed || fallback;
}

export function extensionOf(name: string): string {
  const i = name.lastIndexOf(".");
  return i > 0 && i < name.length - 1 ? name.slice(i + 1) : "";
}

function pageOrigin(): string {
  try {
    return location.origin;
  } catch {
    return "";
  }
}

function sameOrigin(url: string): boolean {
  try {
    return new URL(url, location.href).origin === pageOrigin();
  } catch {
    return false;
  }
}

function anchorDownload(href: string, name: string): void {
  const a = document.createElement("a");
  a.href = href;
  a.download = name;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
}

async function failure(res: Response): Promise<Error> {
  let message = "";
  try {
    const body = (await res.json()) as { message?: unknown };
    if (typeof body?.message === "string") message = body.message;
  } catch {
    // not JSON
  }
  return new Error(message || `Download failed: HTTP ${res.status}`);
}

export interface DownloadDeps {
  inShell: () => boolean;
  fetch: (url: string) => Promise<Response>;
  saveDialog: typeof save;
  writeFile: (path: string, data: Uint8Array) => Promise<void>;
  anchor: (href: string, name: string) => void;
}

const defaultDeps: DownloadDeps = {
  inShell,
  fetch: (url) => fetchWithAuth(url),
  saveDialog: save,
  writeFile: (p, d) => writeFile(p, d),
  anchor: anchorDownload,
};

export async function downloadWithAuth(address: string, fileName: string, deps: DownloadDeps = defaultDeps): Promise<DownloadResult> {
  const url = toFileUrl(address);
  const name = safeBaseName(fileName);
  if (!isApiOrigin(url) && !sameOrigin(url)) {
    deps.anchor(url, name);
    return "browser";
  }
  const res = await deps.fetch(url);
  if (!res.ok) throw await failure(res);
  return saveBytes(new Uint8Array(await res.arrayBuffer()), name, deps);
}

/** Saves bytes under a file name: through the save dialog in the shell, else as the browser's download. */
export async function saveBytes(bytes: Uint8Array<ArrayBuffer>, fileName: string, deps: Pick<DownloadDeps, "inShell" | "saveDialog" | "writeFile" | "anchor"> = defaultDeps): Promise<DownloadResult> {
  const name = safeBaseName(fileName);
  if (deps.inShell()) {
    const ext = extensionOf(name);
    const path = await deps.saveDialog({ defaultPath: name, filters: ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : undefined });
    if (!path) return "cancelled";
    await deps.writeFile(path, bytes);
    return "saved-to-file";
  }
  const blobUrl = URL.createObjectURL(new Blob([bytes]));
  try {
    deps.anchor(blobUrl, name);
  } finally {
    setTimeout(() => URL.revokeObjectURL(blobUrl), 10_000);
  }
  return "browser";
}

export function downloadFeedback(result: DownloadResult, t: (key: string) => string, toast: (text: string) => void): void {
  if (result === "saved-to-file") toast(t("message.download-saved"));
  else if (result === "saved-to-album") toast(t("message.download-saved-to-album"));
}

// ---------------------------------------------------------------------------------------------
// Preview gestures

export interface SwipeRelease {
  action: "next" | "prev" | "back" | "dismiss";
  durationMs: number;
}

/** Which way a pending gesture goes once it moved 8 px: "x" (only with neighbours), "y", or still pending. */
export function gestureAxis(dx: number, dy: number, manyItems: boolean): "pending" | "x" | "y" | "cancelled" {
  if (Math.abs(dx) < 8 && Math.abs(dy) < 8) return "pending";
  if (Math.abs(dx) > 1.25 * Math.abs(dy)) return manyItems ? "x" : "cancelled";
  if (Math.abs(dy) > 1.25 * Math.abs(dx)) return "y";
  return "pending";
}

export function horizontalRelease(dx: number, vx: number, hasPrev: boolean, hasNext: boolean, pageWidth: number): SwipeRelease {
  const towardNext = dx < 0;
  const hasTarget = towardNext ? hasNext : hasPrev;
  if (hasTarget && (Math.abs(dx) > 60 || Math.abs(vx) > 1.1)) {
    const distance = pageWidth + 20 - Math.abs(dx);
    const duration = Math.round(Math.min(320, Math.max(180, distance / Math.max(Math.abs(vx), 1.2))));
    return { action: towardNext ? "next" : "prev", durationMs: duration };
  }
  return { action: "back", durationMs: 220 };
}

export function verticalRelease(dy: number, vy: number): SwipeRelease {
  const sameDirection = Math.sign(vy) === Math.sign(dy) || vy === 0;
  if (Math.abs(dy) > 88 || (Math.abs(vy) > 0.8 && sameDirection)) return { action: "dismiss", durationMs: 200 };
  return { action: "back", durationMs: 220 };
}

/** Strip offset while dragging: full movement toward a neighbour, 0.35 of it where there is none. */
export function dragOffset(dx: number, hasPrev: boolean, hasNext: boolean): number {
  const hasTarget = dx < 0 ? hasNext : hasPrev;
  return hasTarget ? dx : dx * 0.35;
}
