// The hidden AI result cache line: «<!--voice-ai-cache:PAYLOAD-->», PAYLOAD being unpadded base64url
// of a UTF-8 JSON object {summary, mindmap, fingerprint}.

import { lineEnding } from "./internal";
import { normalizeVoiceSummary, stripVoiceSummaryBlock, type VoiceSummary } from "./voiceSummary";

export interface MindMap {
  root: string;
  branches: Array<{ title: string; children: string[] }>;
}

export interface AiCache {
  summary: VoiceSummary | null;
  mindmap: MindMap | null;
  fingerprint?: string;
}

const CACHE_PREFIX = "<!--voice-ai-cache:";
const CACHE_LINE = /^[ \t]*<!--voice-ai-cache:([^>\r\n]*)-->[ \t]*\r?$/;

export function isAiCacheLine(line: string): boolean {
  return typeof line === "string" && line.includes(CACHE_PREFIX) && CACHE_LINE.test(line);
}

/** The first cache line (without a trailing "\r"), or null. */
export function aiCacheLineOf(text: string): string | null {
  if (typeof text !== "string" || !text.includes(CACHE_PREFIX)) return null;
  for (const line of text.split("\n")) {
    if (isAiCacheLine(line)) return line.endsWith("\r") ? line.slice(0, -1) : line;
  }
  return null;
}

function toBase64Url(json: string): string {
  const bytes = new TextEncoder().encode(json);
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(payload: string): string | null {
  if (!/^[A-Za-z0-9_-]*$/.test(payload) || payload.length % 4 === 1) return null;
  try {
    const b64 = payload.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((payload.length + 3) % 4);
    const bin = atob(b64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function validMindMap(value: unknown): MindMap | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.root !== "string" || !Array.isArray(v.branches)) return null;
  const branches: MindMap["branches"] = [];
  for (const b of v.branches) {
    if (typeof b !== "object" || b === null) return null;
    const { title, children } = b as Record<string, unknown>;
    if (typeof title !== "string" || !Array.isArray(children) || !children.every((c) => typeof c === "string")) return null;
    branches.push({ title, children: [...(children as string[])] });
  }
  return { root: v.root, branches };
}

/** The cache of the first cache line, or null when it does not decode or holds nothing usable. */
export function readAiCache(text: string): AiCache | null {
  const line = aiCacheLineOf(text);
  if (line === null) return null;
  const payload = CACHE_LINE.exec(line)![1];
  const json = fromBase64Url(payload);
  if (json === null) return null;
  let data: unknown;
  try {
    data = JSON.parse(json);
  } catch {
    return null;
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return null;
  const d = data as Record<string, unknown>;
  const rawSummary = d.summary as Record<string, unknown> | null | undefined;
  const summary =
    typeof rawSummary === "object" && rawSummary !== null && Array.isArray(rawSummary.points)
      ? normalizeVoiceSummary(rawSummary, 0)
      : null;
  const mindmap = validMindMap(d.mindmap);
  if (!summary && !mindmap) return null;
  const out: AiCache = { summary, mindmap };
  if (typeof d.fingerprint === "string" && d.fingerprint !== "") out.fingerprint = d.fingerprint;
  return out;
}

function removeTrailingCacheLines(text: string): string {
  let t = text;
  for (;;) {
    const nl = t.lastIndexOf("\n");
    if (nl === -1 || !isAiCacheLine(t.slice(nl + 1))) return t;
    let k = nl;
    while (k > 0 && (t[k - 1] === "\n" || t[k - 1] === "\r")) k--;
    t = t.slice(0, k);
  }
}

/** The text without cache lines. */
export function removeAiCacheLines(text: string): string {
  if (typeof text !== "string" || !text.includes(CACHE_PREFIX)) return typeof text === "string" ? text : "";
  const t = removeTrailingCacheLines(text);
  if (!t.includes(CACHE_PREFIX)) return t;
  const endsWithBreak = t.endsWith("\n");
  const lines = t.split("\n");
  if (endsWithBreak) lines.pop();
  const kept = lines.filter((l) => !isAiCacheLine(l));
  while (kept.length > 0 && kept[kept.length - 1].trim() === "") kept.pop();
  const out = kept.join("\n") + (endsWithBreak && kept.length > 0 ? "\n" : "");
  const le = lineEnding(t);
  return out.replace(/(?:\r?\n[ \t]*){2,}\r?\n/g, le + le);
}

/** Writes (or with neither summary nor mind map removes) the cache line. */
export function writeAiCache(text: string, cache: { summary?: VoiceSummary | null; mindmap?: MindMap | null; fingerprint?: string }): string {
  const t = typeof text === "string" ? text : "";
  if (!cache.summary && !cache.mindmap) return removeAiCacheLines(t);
  const payload: Record<string, unknown> = { summary: cache.summary ?? null, mindmap: cache.mindmap ?? null };
  if (cache.fingerprint) payload.fingerprint = cache.fingerprint;
  const le = lineEnding(t);
  const line = CACHE_PREFIX + toBase64Url(JSON.stringify(payload)) + "-->" + (le === "\r\n" ? "\r" : "");
  if (t.includes(CACHE_PREFIX)) {
    const lines = t.split("\n");
    const at = lines.findIndex(isAiCacheLine);
    if (at !== -1) {
      lines[at] = line;
      return lines.join("\n");
    }
  }
  let end = t.length;
  while (end > 0 && (t[end - 1] === " " || t[end - 1] === "\t")) end--;
  const base = t.slice(0, end);
  let sep: string;
  if (base === "" || endsWithBlankLine(base)) sep = "";
  else if (base.endsWith("\n")) sep = le;
  else sep = le + le;
  return base + sep + line;
}

function endsWithBlankLine(text: string): boolean {
  if (!text.endsWith("\n")) return false;
  let k = text.length - 1;
  if (k > 0 && text[k - 1] === "\r") k--;
  const prev = text.lastIndexOf("\n", k - 1);
  return prev !== -1 && text.slice(prev + 1, k).trim() === "";
}

/** FNV-1a (32-bit) of the text without cache lines, summary block and whitespace; 8 hex digits. */
export function aiCacheFingerprint(text: string): string {
  const t = stripVoiceSummaryBlock(removeAiCacheLines(typeof text === "string" ? text : "")).replace(/\s+/g, "");
  let h = 0x811c9dc5;
  for (let i = 0; i < t.length; i++) {
    h ^= t.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return (h >>> 0).toString(16).padStart(8, "0");
}
