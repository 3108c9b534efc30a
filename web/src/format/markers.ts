// Inline attachment markers: HTML comments such as «<!--img:attachments/abc width=50-->».

import { collapseBlankRuns, escapeRegExp } from "./internal";
import { isTagsOnlyLine } from "./tags";

const NAME = "attachments\\/[A-Za-z0-9_-]+";
const IMG = `<!--img:(${NAME})(?:\\s+width=(\\d{1,3}))?\\s*-->`;
const AUDIO = `<!--audio:(${NAME})\\s*-->`;
const VIDEO = `<!--video:(${NAME})(?:\\s+poster:(${NAME}))?(?:\\s+duration:(\\d+))?\\s*-->`;
const VIDEO_LINK = `<!--video-link:(${NAME})\\s+href:([^\\s>]+)\\s*-->`;
const FILE = `<!--file:(${NAME})\\s*-->`;

const whole = (src: string) => new RegExp(`^\\s*${src}\\s*$`);
const IMG_LINE = whole(IMG);
const AUDIO_LINE = whole(AUDIO);
const VIDEO_LINE = whole(VIDEO);
const VIDEO_LINK_LINE = whole(VIDEO_LINK);
const FILE_LINE = whole(FILE);

export const MARKER_PREFIXES = ["<!--img:", "<!--audio:", "<!--video:", "<!--video-link:", "<!--file:"] as const;

export interface ImageMarker {
  name: string;
  width?: number;
  index: number;
  raw: string;
}
export interface AudioMarker {
  name: string;
  index: number;
  raw: string;
}
export type FileMarker = AudioMarker;
export interface VideoMarker {
  name: string;
  posterName?: string;
  durationSeconds?: number;
  index: number;
  raw: string;
}
export interface VideoLinkMarker {
  posterName: string;
  href: string;
  index: number;
  raw: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The width as a number when it is an integer from 1 to 100, else undefined. */
export function validImageWidth(width: unknown): number | undefined {
  if (width === null || width === undefined || width === "") return undefined;
  const n = typeof width === "number" ? width : Number(width);
  return Number.isInteger(n) && n >= 1 && n <= 100 ? n : undefined;
}

// ---------------------------------------------------------------------------------------------
// Builders

export function imageMarker(name: string, width?: number | string | null): string {
  const w = validImageWidth(width);
  return w === undefined ? `<!--img:${name}-->` : `<!--img:${name} width=${w}-->`;
}

export function audioMarker(name: string): string {
  return `<!--audio:${name}-->`;
}

export function videoMarker(name: string, posterName?: string | null): string {
  return posterName ? `<!--video:${name} poster:${posterName}-->` : `<!--video:${name}-->`;
}

export function fileMarker(name: string): string {
  return `<!--file:${name}-->`;
}

export interface AttachmentLike {
  name: string;
  type?: string | null;
}

type MarkerKind = "image" | "audio" | "video" | "file";
const MIDI = new Set(["audio/midi", "audio/mid", "audio/x-midi"]);

function kindOf(type: string | null | undefined): MarkerKind {
  const t = str(type).toLowerCase();
  if (t.startsWith("audio/") && !MIDI.has(t)) return "audio";
  if (t.startsWith("video/")) return "video";
  if (t === "" || t.startsWith("image/")) return "image";
  return "file";
}

/** The marker for a freshly uploaded attachment, chosen by its MIME type. */
export function markerForAttachment(attachment: AttachmentLike, poster?: AttachmentLike | null): string {
  switch (kindOf(attachment.type)) {
    case "audio":
      return audioMarker(attachment.name);
    case "video":
      return videoMarker(attachment.name, poster?.name);
    case "image":
      return imageMarker(attachment.name);
    default:
      return fileMarker(attachment.name);
  }
}

// ---------------------------------------------------------------------------------------------
// Parsers

function all<T>(text: string, prefix: string, src: string, build: (m: RegExpExecArray) => T): T[] {
  const t = str(text);
  if (!t.includes(prefix)) return [];
  const re = new RegExp(src, "g");
  const out: T[] = [];
  for (let m = re.exec(t); m; m = re.exec(t)) out.push(build(m));
  return out;
}

const durationOf = (s: string | undefined) => (s === undefined ? undefined : Number(s));

export function parseImageMarkers(text: string): ImageMarker[] {
  return all(text, "<!--img:", IMG, (m) => {
    const width = validImageWidth(m[2]);
    return width === undefined ? { name: m[1], index: m.index, raw: m[0] } : { name: m[1], width, index: m.index, raw: m[0] };
  });
}

export function parseAudioMarkers(text: string): AudioMarker[] {
  return all(text, "<!--audio:", AUDIO, (m) => ({ name: m[1], index: m.index, raw: m[0] }));
}

export function parseVideoMarkers(text: string): VideoMarker[] {
  return all(text, "<!--video:", VIDEO, (m) => {
    const v: VideoMarker = { name: m[1], index: m.index, raw: m[0] };
    if (m[2]) v.posterName = m[2];
    if (m[3] !== undefined) v.durationSeconds = durationOf(m[3]);
    return v;
  });
}

export function parseVideoLinkMarkers(text: string): VideoLinkMarker[] {
  return all(text, "<!--video-link:", VIDEO_LINK, (m) => ({ posterName: m[1], href: m[2], index: m.index, raw: m[0] }));
}

export function parseFileMarkers(text: string): FileMarker[] {
  return all(text, "<!--file:", FILE, (m) => ({ name: m[1], index: m.index, raw: m[0] }));
}

export function imageMarkerOfLine(line: string): { name: string; width?: number } | null {
  const l = str(line);
  if (!l.includes("<!--img:")) return null;
  const m = IMG_LINE.exec(l);
  if (!m) return null;
  const width = validImageWidth(m[2]);
  return width === undefined ? { name: m[1] } : { name: m[1], width };
}

export function imageMarkerNameOfLine(line: string): string | null {
  return imageMarkerOfLine(line)?.name ?? null;
}

export function audioMarkerOfLine(line: string): string | null {
  const l = str(line);
  if (!l.includes("<!--audio:")) return null;
  return AUDIO_LINE.exec(l)?.[1] ?? null;
}

export function fileMarkerOfLine(line: string): string | null {
  const l = str(line);
  if (!l.includes("<!--file:")) return null;
  return FILE_LINE.exec(l)?.[1] ?? null;
}

export function videoMarkerOfLine(line: string): { name: string; posterName?: string; durationSeconds?: number } | null {
  const l = str(line);
  if (!l.includes("<!--video:")) return null;
  const m = VIDEO_LINE.exec(l);
  if (!m) return null;
  const v: { name: string; posterName?: string; durationSeconds?: number } = { name: m[1] };
  if (m[2]) v.posterName = m[2];
  if (m[3] !== undefined) v.durationSeconds = durationOf(m[3]);
  return v;
}

export function videoMarkerNameOfLine(line: string): string | null {
  return videoMarkerOfLine(line)?.name ?? null;
}

export function videoLinkMarkerOfLine(line: string): { posterName: string; href: string } | null {
  const l = str(line);
  if (!l.includes("<!--video-link:")) return null;
  const m = VIDEO_LINK_LINE.exec(l);
  return m ? { posterName: m[1], href: m[2] } : null;
}

/** True when the whole line is one attachment marker of any kind. */
export function isMarkerLine(line: string): boolean {
  const l = str(line);
  if (!l.includes("<!--")) return false;
  return (
    imageMarkerOfLine(l) !== null ||
    audioMarkerOfLine(l) !== null ||
    videoMarkerOfLine(l) !== null ||
    videoLinkMarkerOfLine(l) !== null ||
    fileMarkerOfLine(l) !== null
  );
}

const VIDEO_FILE_LINK = /^\s*\[([^\]\n]*)\]\((https?:\/\/[^\s)]+)\)\s*$/;
const VIDEO_PATH = /\.(?:mp4|m3u8|mov|webm|m4v)$/i;

/** {url, title} when the line is only a Markdown link to a video file address. */
export function videoFileLinkOfLine(line: string): { url: string; title: string } | null {
  const l = str(line);
  if (!l.includes("](http")) return null;
  const m = VIDEO_FILE_LINK.exec(l);
  if (!m) return null;
  let path: string;
  try {
    path = new URL(m[2]).pathname;
  } catch {
    return null;
  }
  return VIDEO_PATH.test(path) ? { url: m[2], title: m[1].trim() } : null;
}

export function stripPlayGlyph(title: string): string {
  return str(title).replace(/^▶\s*/u, "");
}

/** Distinct names: images, audio, videos each followed by its poster, video-link posters, files. */
export function referencedAttachmentNames(text: string): string[] {
  const t = str(text);
  if (!hasAttachmentMarker(t)) return [];
  const names: string[] = [];
  const add = (n: string | undefined) => {
    if (n && !names.includes(n)) names.push(n);
  };
  parseImageMarkers(t).forEach((m) => add(m.name));
  parseAudioMarkers(t).forEach((m) => add(m.name));
  parseVideoMarkers(t).forEach((m) => {
    add(m.name);
    add(m.posterName);
  });
  parseVideoLinkMarkers(t).forEach((m) => add(m.posterName));
  parseFileMarkers(t).forEach((m) => add(m.name));
  return names;
}

/** Fast pre-check: does the text hold any marker prefix? */
export function hasAttachmentMarker(text: string): boolean {
  const t = str(text);
  return t.includes("<!--") && MARKER_PREFIXES.some((p) => t.includes(p));
}

/** True when the text holds a marker of the attachment's kind naming exactly this attachment. */
export function markerPresent(text: string, attachment: AttachmentLike): boolean {
  const t = str(text);
  const prefix = { image: "<!--img:", audio: "<!--audio:", video: "<!--video:", file: "<!--file:" }[kindOf(attachment.type)];
  const needle = prefix + attachment.name;
  // Whole names only: a marker of "attachments/ab" does not stand for "attachments/a".
  for (let at = t.indexOf(needle); at !== -1; at = t.indexOf(needle, at + 1)) {
    const end = at + needle.length;
    if (t.startsWith("-->", end) || /\s/.test(t[end] ?? "")) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Editing

/** The image marker line rebuilt with the new width (null removes it); other lines unchanged. */
export function setImageMarkerWidth(line: string, width: number | string | null | undefined): string {
  const m = imageMarkerOfLine(line);
  return m ? imageMarker(m.name, width) : line;
}

export type NameMap = Map<string, string> | Record<string, string>;

const lookup = (map: NameMap, key: string): string | undefined =>
  map instanceof Map ? map.get(key) : Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;

/** Renames markers from local names to server names; `changed` counts names whose markers changed. */
export function renameMarkers(text: string, map: NameMap): { content: string; changed: number } {
  const t = str(text);
  let content = t;
  let changed = 0;
  for (const name of referencedAttachmentNames(t)) {
    const next = lookup(map, name);
    if (!next || next === name) continue;
    const n = escapeRegExp(name);
    const before = content;
    content = content
      .replace(new RegExp(`<!--img:${n}(?:\\s+width=(\\d{1,3}))?\\s*-->`, "g"), (_m, w?: string) => imageMarker(next, w))
      .replace(new RegExp(`<!--audio:${n}\\s*-->`, "g"), () => audioMarker(next))
      .replace(new RegExp(`<!--video:${n}(?=\\s|-->)`, "g"), () => `<!--video:${next}`)
      .replace(new RegExp(`(<!--video:${NAME}\\s+poster:)${n}(?=\\s|-->)`, "g"), (_m, head: string) => head + next)
      .replace(new RegExp(`(<!--video-link:)${n}(?=\\s+href:)`, "g"), (_m, head: string) => head + next)
      .replace(new RegExp(`<!--file:${n}\\s*-->`, "g"), () => fileMarker(next));
    if (content !== before) changed++;
  }
  return { content, changed };
}

/** The text without audio marker lines (used for the transcript view of a voice memo). */
export function removeAudioMarkerLines(text: string): string {
  const t = str(text);
  if (!t.includes("<!--audio:")) return collapseBlankRuns(t).trim();
  const kept = t.split("\n").filter((l) => audioMarkerOfLine(l) === null);
  return collapseBlankRuns(kept.join("\n")).trim();
}

const AUDIO_FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const AUDIO_FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})\s*$/;

/** For every audio marker line, the number of paragraphs that begin before it. */
export function audioMarkerPositions(text: string): Array<{ name: string; afterParagraph: number }> {
  const t = str(text);
  if (!t.includes("<!--audio:")) return [];
  const lines = t.split("\n");
  const heads: number[] = [];
  let open = false;
  let fenceChar = "";
  let fenceLen = 0;
  lines.forEach((line, i) => {
    let fenced = false;
    if (fenceChar) {
      fenced = true;
      const m = AUDIO_FENCE_CLOSE.exec(line);
      if (m && m[1][0] === fenceChar && m[1].length >= fenceLen) fenceChar = "";
    } else {
      const m = AUDIO_FENCE_OPEN.exec(line);
      if (m) {
        fenced = true;
        fenceChar = m[1][0];
        fenceLen = m[1].length;
      }
    }
    if (fenced) return; // joins a paragraph, never opens one
    if (line.trim() === "") {
      open = false;
      return;
    }
    if (isTagsOnlyLine(line)) return;
    if (!open) {
      heads.push(i);
      open = true;
    }
  });
  const out: Array<{ name: string; afterParagraph: number }> = [];
  let before = 0;
  lines.forEach((line, k) => {
    while (before < heads.length && heads[before] < k) before++;
    const name = audioMarkerOfLine(line);
    if (name !== null) out.push({ name, afterParagraph: before });
  });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Addresses

/** The image address of an attachment on the API whose origin (no trailing slash) is apiBase. */
export function attachmentImageUrl(name: string, apiBase: string): string {
  return `${str(apiBase).replace(/\/+$/, "")}/file/${name}/image`;
}

export function attachmentThumbnailUrl(name: string, apiBase: string): string {
  return `${attachmentImageUrl(name, apiBase)}?thumbnail=1280`;
}

export function attachmentNameOfUrl(url: string): string | null {
  const m = /\/file\/(attachments\/[^/?#]+)\/image(?:[?#]|$)/.exec(str(url));
  return m ? m[1] : null;
}

export function widthOfImageUrl(url: string): number | null {
  const m = /#w=(\d{1,3})$/.exec(str(url));
  return m ? (validImageWidth(m[1]) ?? null) : null;
}

export function stripImageUrlWidth(url: string): string {
  return str(url).replace(/#w=\d{1,3}$/, "");
}
