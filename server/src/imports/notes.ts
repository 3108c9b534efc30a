// From an extracted file to the memos it becomes: Markdown as it is, Evernote notes as plain text,
// long notes split into cards.
import { createReadStream } from "node:fs";
import { posix } from "node:path";
import { StringDecoder } from "node:string_decoder";
import { ImportError } from "./archive.js";

export interface SourceNote {
  /** Stable within the archive: the entry path, with the note's place for files holding several. */
  originKey: string;
  title: string;
  text: string;
  createdSec: number;
}

/** Splits at blank lines where it can, else hard at maxChars code points. */
export function splitCards(text: string, maxChars: number): string[] {
  const chars = Array.from(text);
  if (chars.length <= maxChars) return [text];
  const cards: string[] = [];
  let start = 0;
  while (start < chars.length) {
    let end = Math.min(chars.length, start + maxChars);
    if (end < chars.length) {
      // The last paragraph break that keeps the card within maxChars.
      for (let i = end; i > start; i--) {
        if (chars[i] === "\n" && chars[i + 1] === "\n") {
          end = i;
          break;
        }
      }
    }
    const card = chars.slice(start, end).join("").trim();
    if (card) cards.push(card);
    start = end;
    while (start < chars.length && chars[start] === "\n") start++;
  }
  return cards.length > 0 ? cards : [""];
}

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

export function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : "";
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function cdataOrText(inner: string): string {
  const m = /^\s*<!\[CDATA\[([\s\S]*?)\]\]>\s*$/.exec(inner);
  return m ? m[1]! : decodeEntities(inner);
}

function enmlToText(enml: string): string {
  return decodeEntities(
    enml
      .replace(/<\?xml[\s\S]*?\?>|<!DOCTYPE[\s\S]*?>/gi, "")
      .replace(/<(br|hr)\b[^>]*\/?>/gi, "\n")
      .replace(/<\/(div|p|li|h[1-6]|tr|blockquote|pre)>/gi, "\n")
      .replace(/<[^>]*>/g, ""),
  )
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

// Evernote's "20200102T030405Z".
function enexTime(text: string): number {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text.trim());
  if (!m) return 0;
  const ms = Date.UTC(+m[1]!, +m[2]! - 1, +m[3]!, +m[4]!, +m[5]!, +m[6]!);
  return Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
}

export function enexNote(xml: string, originKey: string): SourceNote {
  const field = (tag: string) => new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`).exec(xml)?.[1];
  const title = decodeEntities(field("title") ?? "").trim();
  const body = enmlToText(cdataOrText(field("content") ?? ""));
  const tags = [...xml.matchAll(/<tag>([\s\S]*?)<\/tag>/g)]
    .map((m) => decodeEntities(m[1]!).trim().replace(/\s+/g, "_"))
    .filter((t) => t && !t.includes("#"));
  const parts = [title ? `# ${title}` : "", body, tags.map((t) => `#${t}`).join(" ")].filter(Boolean);
  return { originKey, title, text: parts.join("\n\n"), createdSec: enexTime(field("created") ?? "") };
}

/** The notes of an .enex file, read as a stream; no note may pass maxNoteBytes. */
export async function* readEnex(path: string, entryName: string, maxNoteBytes: number): AsyncGenerator<SourceNote> {
  const decoder = new StringDecoder("utf8");
  let buffer = "";
  let count = 0;
  const tooLarge = () => new ImportError(413, "note_too_large", `a note is larger than ${maxNoteBytes} bytes`, buffer.length, maxNoteBytes);
  for await (const chunk of createReadStream(path, { highWaterMark: 256 * 1024 })) {
    buffer += decoder.write(chunk as Buffer);
    for (;;) {
      const open = buffer.search(/<note[\s>]/);
      if (open < 0) {
        // Keep only a tail that could begin the next "<note".
        buffer = buffer.slice(Math.max(0, buffer.length - 6));
        break;
      }
      const close = buffer.indexOf("</note>", open);
      if (close < 0) {
        buffer = buffer.slice(open);
        if (buffer.length > maxNoteBytes) throw tooLarge();
        break;
      }
      const xml = buffer.slice(open, close + 7);
      buffer = buffer.slice(close + 7);
      if (Buffer.byteLength(xml) > maxNoteBytes) throw tooLarge();
      yield enexNote(xml, `${entryName}#${count++}`);
    }
  }
}

export function markdownNote(text: string, path: string, mtimeSec: number): SourceNote {
  const title = posix.basename(path).replace(/\.(md|markdown|txt)$/i, "");
  return { originKey: path, title, text: text.replace(/^\uFEFF/, "").replace(/\r\n/g, "\n"), createdSec: mtimeSec };
}

/** Local images a Markdown note names: "![alt](path)" and "![[name]]", resolved against the note's folder. */
export function imageRefs(text: string, notePath: string): { raw: string; path: string; name: string }[] {
  const dir = posix.dirname(notePath);
  const out: { raw: string; path: string; name: string }[] = [];
  const add = (raw: string, link: string) => {
    let target = link.trim().replace(/^<|>$/g, "");
    if (!target || /^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith("/")) return;
    try {
      target = decodeURIComponent(target);
    } catch {
      // kept as written
    }
    const resolved = posix.normalize(posix.join(dir === "." ? "" : dir, target));
    out.push({ raw, path: resolved, name: posix.basename(target) });
  };
  for (const m of text.matchAll(/!\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)/g)) add(m[0], m[1]!);
  for (const m of text.matchAll(/!\[\[([^\]|#]+)(?:[|#][^\]]*)?\]\]/g)) add(m[0], m[1]!);
  return out;
}
