// Where a clipped article's title and byline block stand in its memo text: the lines a header shows
// instead, which the editor folds away.
import type { Memo } from "@quorvale/proto";
import { audioMarkerOfLine } from "../format";

export function isClippedArticle(memo: Pick<Memo, "linkCard">): boolean {
  return memo.linkCard?.captureKind === "article";
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const TITLE = /^ {0,3}#\s+(.+?)\s*$/;
const WEB_ADDRESS = /^https?:\/\/\S+$/i;
const LINKED_AUTHOR = /^\[([^\]\n]+)\]\((https?:\/\/[^\s)]+)\)$/i;
const BRACKETED_AUTHOR = /^(?:【[^】\n]+】|\[[^\]\n]+\])$/;
const PLAIN_AUTHOR = /^\p{L}[\p{L}\p{N}\p{M} .·・_'-]{0,39}$/u;
const SEPARATOR = / (?:·|•|\|) /;
const DATE = /^(?:\d{4}[-/.]\d{1,2}[-/.]\d{1,2}|\d{4}年\d{1,2}月\d{1,2}日)/;
const LONE_NUMBER = /^(?:\d{1,3}(?:,\d{3})+|\d+)$/;
const METRIC = [/^阅读\s*\d+\s*分钟$/, /^\d+\s*分钟阅读$/, /^\d{1,3}(?:,\d{3})+$/, /^[\d,]+\s*次浏览$/, /^[\d,]+\s*人阅读$/, /^[\d,]+\s+views$/i];
const NOISE = [/^#剪藏$/, /^#[^\s#]+$/];

/** Per line: whether it is code (fenced or indented), so title and byline rules skip it. */
export function codeLines(lines: readonly string[]): boolean[] {
  const code = lines.map(() => false);
  let fence: { char: string; size: number } | null = null;
  let prevProse = false;
  let indented = false;
  lines.forEach((line, i) => {
    if (fence) {
      code[i] = true;
      const close = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
      if (close && close[1]![0] === fence.char && close[1]!.length >= fence.size) fence = null;
      prevProse = false;
      return;
    }
    const open = FENCE_OPEN.exec(line);
    if (open && !(open[1]![0] === "`" && open[2]!.includes("`"))) {
      fence = { char: open[1]![0]!, size: open[1]!.length };
      code[i] = true;
      prevProse = false;
      indented = false;
      return;
    }
    const blank = line.trim() === "";
    if (/^(?: {4}|\t)/.test(line) && !blank && (indented || !prevProse)) {
      indented = true;
      code[i] = true;
      prevProse = false;
      return;
    }
    if (blank) {
      // A blank line inside an indented block belongs to it; prose starts over after it.
      if (indented) code[i] = true;
      prevProse = false;
      return;
    }
    indented = false;
    prevProse = true;
  });
  return code;
}

export function isNoise(line: string): boolean {
  const t = line.trim();
  if (t.startsWith("[阅读原文](") && /^\[阅读原文\]\((?:[^()\s]|\([^()\s]*\))*\)$/.test(t)) return true;
  return NOISE.some((re) => re.test(t)) || (t.startsWith("<!--audio:") && audioMarkerOfLine(t) !== null);
}

export interface ClipBylineLines {
  /** 0-based index of the title line, or -1. */
  title: number;
  /** The byline block's first and last line, when one was accepted. */
  byline?: { first: number; last: number; author: string; authorUrl?: string; url?: string; publishedAt?: string; metrics: string[] };
}

/** The title line and the byline block of a clipped article's text. */
export function findClipHeader(text: string): ClipBylineLines {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const code = codeLines(lines);
  let title = -1;
  for (let i = 0; i < lines.length; i++) {
    if (code[i]) continue;
    const m = TITLE.exec(lines[i]!);
    if (m && m[1]!.replace(/\s+#+$/, "").trim()) {
      title = i;
      break;
    }
  }
  // The lines after the title that the byline rules look at: blank and noise lines are skipped.
  const start = title >= 0 ? title + 1 : 0;
  const next = (from: number): number => {
    for (let i = from; i < lines.length; i++) {
      if (code[i]) return i;
      const t = lines[i]!.trim();
      if (t && !isNoise(t)) return i;
    }
    return -1;
  };
  const first = next(start);
  if (first < 0 || code[first]) return { title };
  const authorText = lines[first]!.trim();
  const linked = LINKED_AUTHOR.exec(authorText);
  const bracketed = BRACKETED_AUTHOR.test(authorText);
  let author = "";
  let authorUrl: string | undefined;
  if (linked) {
    author = linked[1]!.trim();
    authorUrl = linked[2];
  } else if (bracketed) {
    author = authorText.slice(1, -1).trim();
  } else if (PLAIN_AUTHOR.test(authorText)) {
    const after = next(first + 1);
    if (after < 0 || code[after] || !WEB_ADDRESS.test(lines[after]!.trim())) return { title };
    author = authorText;
  } else {
    return { title };
  }
  let last = first;
  let url: string | undefined;
  let publishedAt: string | undefined;
  const metrics: string[] = [];
  let stoppedAtLoneNumber = false;
  for (let i = next(first + 1); i >= 0 && !code[i]; i = next(i + 1)) {
    const t = lines[i]!.trim();
    if (WEB_ADDRESS.test(t)) {
      if (url) break;
      url = t;
      last = i;
      continue;
    }
    const parts = t.split(SEPARATOR).map((p) => p.trim());
    let ok = true;
    let dateHere = false;
    const found: string[] = [];
    for (const part of parts) {
      if (!publishedAt && !dateHere && DATE.test(part)) {
        dateHere = true;
        continue;
      }
      if (METRIC.some((re) => re.test(part))) found.push(part);
      else ok = false;
    }
    if (!ok) {
      stoppedAtLoneNumber = LONE_NUMBER.test(t);
      break;
    }
    if (dateHere) publishedAt = parts.find((p) => DATE.test(p));
    metrics.push(...found);
    last = i;
  }
  const accepted = !!publishedAt || metrics.length > 0 || ((linked || bracketed) && !stoppedAtLoneNumber);
  if (!accepted) return { title };
  return { title, byline: { first, last, author, authorUrl, url, publishedAt, metrics } };
}

/** The 0-based lines the editor folds: from the line after the title to the byline's last line. */
export function detectClipHeaderLines(text: string): Set<number> {
  const found = findClipHeader(text);
  const out = new Set<number>();
  if (!found.byline) return out;
  for (let i = found.title >= 0 ? found.title + 1 : found.byline.first; i <= found.byline.last; i++) out.add(i);
  return out;
}

export type ClipChannel = "wechat" | "zhihu" | "xiaohongshu" | "bilibili" | "youtube" | "x" | "web";

export interface ClipSource {
  channel: ClipChannel;
  siteNameKey: string;
  url: string;
  color: string;
}

// Article and short-link hosts of each channel (a host matches itself and its subdomains).
const CHANNEL_HOSTS: [ClipChannel, string[]][] = [
  ["wechat", ["mp.weixin.qq.com"]],
  ["zhihu", ["zhihu.com"]],
  ["xiaohongshu", ["xiaohongshu.com", "xhslink.com", "xhs.cn"]],
  ["bilibili", ["bilibili.com", "b23.tv"]],
  ["youtube", ["youtube.com", "youtu.be"]],
  ["x", ["x.com", "twitter.com"]],
];

const CHANNEL_COLORS: Record<ClipChannel, string> = {
  wechat: "#07C160",
  zhihu: "#0084FF",
  bilibili: "#FB7299",
  youtube: "#FF0000",
  x: "var(--foreground)",
  xiaohongshu: "#FF2442",
  web: "var(--primary)",
};

/** The site a clipped article came from, by its address's host. */
export function clipSource(address: string): ClipSource {
  let channel: ClipChannel = "web";
  try {
    const u = new URL(address);
    if (u.protocol === "http:" || u.protocol === "https:") {
      const host = u.hostname.toLowerCase().replace(/^www\./, "");
      channel = CHANNEL_HOSTS.find(([, hosts]) => hosts.some((h) => host === h || host.endsWith(`.${h}`)))?.[0] ?? "web";
    }
  } catch {
    // not an address: a web article
  }
  return { channel, siteNameKey: `editor.clip-source-${channel}`, url: address, color: CHANNEL_COLORS[channel] };
}
