// Per-line rules of the live preview (drawn lines only): hashtags, attachment lines, wiki links, task chips,
// and the lines that may hold inline math.

import { Decoration, WidgetType } from "@codemirror/view";
import type { Line, Text } from "@codemirror/state";
import {
  audioMarkerOfLine,
  fileMarkerOfLine,
  findTaskMetaSpans,
  hasAttachmentMarker,
  imageMarkerOfLine,
  isAiCacheLine,
  parseFootnotes,
  parseMemoLinks,
  parseTitleLinks,
  recognizePlatformVideo,
  tokenizeHashtags,
  videoFileLinkOfLine,
  videoLinkMarkerOfLine,
  videoMarkerOfLine,
} from "../textModel";
import { hidden, lineClass, markClass } from "./widgets";
import { InlineImageWidget, SlotWidget } from "./media";
import type { PassBuilder } from "./pass";
import { mayHaveFootnotes } from "./blocks";

export interface LineRuleContext {
  builder: PassBuilder;
  rich: boolean;
  hiddenAudio: readonly string[];
}

const PLACEHOLDER = /\[\[(?:\|[^\]\n]*)?\]\]/g;

/** Occurrence index of a media line among the lines with the same key; one scan per document. */
const occurrenceCache = new WeakMap<Text, Map<string, number[]>>();
function occurrenceOf(doc: Text, key: string, lineNo: number): number {
  let map = occurrenceCache.get(doc);
  if (!map) {
    map = new Map();
    let n = 0;
    for (const iter = doc.iterLines(); !iter.next().done; ) {
      n++;
      const text = iter.value;
      if (!text.includes("<!--") && !text.includes("](")) continue;
      const k = mediaKey(text);
      if (!k) continue;
      let list = map.get(k);
      if (!list) map.set(k, (list = []));
      list.push(n);
    }
    occurrenceCache.set(doc, map);
  }
  const list = map.get(key);
  const i = list ? list.indexOf(lineNo) : -1;
  return i < 0 ? 0 : i;
}

function mediaKey(text: string): string | null {
  const img = imageMarkerOfLine(text);
  if (img) return "img|" + img.name;
  const audio = audioMarkerOfLine(text);
  if (audio) return "audio|" + audio;
  const video = videoMarkerOfLine(text);
  if (video) return "video|" + video.name;
  const vl = videoLinkMarkerOfLine(text);
  if (vl) return "video-link|" + vl.posterName + "|" + vl.href;
  const file = fileMarkerOfLine(text);
  if (file) return "file|" + file;
  const platform = platformVideoOfLine(text);
  if (platform) return "platform|" + platform.embedUrl;
  const link = videoFileLinkOfLine(text);
  if (link) return "platform|" + link.url;
  return null;
}

const LINK_ONLY = /^\s*\[([^\]\n]*)\]\((https:\/\/[^\s()]+)\)\s*$/;

/** A line that is only a Markdown link to a video platform's page. */
export function platformVideoOfLine(
  text: string,
): { embedUrl: string; externalUrl: string; provider: string; title: string } | null {
  const m = LINK_ONLY.exec(text);
  if (!m) return null;
  const v = recognizePlatformVideo(m[2]);
  return v ? { ...v, title: m[1].trim() } : null;
}

/** A line shown as a media card (video, video link, file or video address). */
export function isMediaLineText(text: string): boolean {
  if (!text.includes("<!--") && !text.includes("](")) return false;
  return !!(
    videoMarkerOfLine(text) ||
    videoLinkMarkerOfLine(text) ||
    fileMarkerOfLine(text) ||
    platformVideoOfLine(text) ||
    videoFileLinkOfLine(text)
  );
}

export function lineRules(ctx: LineRuleContext, line: Line): void {
  const b = ctx.builder;
  const n = line.number;
  const text = line.text;
  const inCode = b.lineInCode(n);
  const wiki: [number, number][] = [];

  if (!inCode && text.includes("[[")) {
    for (const l of parseMemoLinks(text)) {
      if (l.index > 0 && text[l.index - 1] === "!") continue;
      const from = line.from + l.index;
      const to = from + l.raw.length;
      if (b.overlapsCode(from, to)) continue;
      wiki.push([from, to]);
      // The data attributes let the composer open the link on a click.
      const attributes: Record<string, string> = { "data-memo-link": l.uid };
      if (l.anchor) attributes["data-memo-anchor"] = l.anchor;
      b.add(from, to, Decoration.mark({ class: "cm-md-wikilink", attributes }));
    }
    for (const l of parseTitleLinks(text)) {
      const from = line.from + l.index;
      const to = from + l.raw.length;
      if (b.overlapsCode(from, to)) continue;
      wiki.push([from, to]);
      b.add(from, to, Decoration.mark({ class: "cm-md-wikilink cm-md-wikilink-title", attributes: { "data-new-link": l.title.trim() } }));
    }
    PLACEHOLDER.lastIndex = 0;
    for (let m = PLACEHOLDER.exec(text); m; m = PLACEHOLDER.exec(text)) {
      const from = line.from + m.index;
      const to = from + m[0].length;
      if (b.overlapsCode(from, to)) continue;
      b.add(from, to, markClass("cm-md-wikilink-new-chrome"));
    }
    for (const w of wiki) {
      b.wikiSpans.push(w);
      b.wikiIndex.add(w[0], w[1]);
    }
  }

  if (!inCode && text.includes("#")) {
    for (const t of tokenizeHashtags(text)) {
      const from = line.from + t.start;
      const to = line.from + t.end;
      if (b.overlapsCode(from, to) || b.wikiIndex.overlaps(from, to)) continue;
      b.add(from, to, markClass("cm-md-tag"));
    }
  }

  if (ctx.rich && !inCode && (text.includes("<!--") || text.includes("]("))) mediaLine(ctx, line);

  if (!inCode && b.lineIsTask(n)) {
    const done = /^\s*(?:>+\s*)?[-*+]\s+\[[xX]\]/.test(text);
    for (const s of findTaskMetaSpans(text)) {
      const from = line.from + s.start;
      const to = line.from + s.end;
      if (to <= from || b.overlapsCode(from, to)) continue;
      b.add(from, to, Decoration.replace({ widget: new TaskChipWidget(text.slice(s.start, s.end), done) }));
    }
  }

  if (text.includes("$")) b.mathCandidates.push(line);
}

function mediaLine(ctx: LineRuleContext, line: Line): void {
  const b = ctx.builder;
  const text = line.text;
  const n = line.number;
  const doc = b.doc;
  const replaceLine = (cls: string, deco: Decoration) => {
    b.addLine(line, cls);
    b.add(line.from, line.to, deco);
    b.atomic.push(deco.range(line.from, line.to));
  };
  if (hasAttachmentMarker(text)) {
    const img = imageMarkerOfLine(text);
    if (img) {
      b.markImageOrAudioLine(n);
      const labels = b.opts.labels;
      const widget = new InlineImageWidget(
        img.name,
        img.width,
        labels.imageLoadFailed,
        labels.viewInAttachments,
        occurrenceOf(doc, "img|" + img.name, n),
      );
      replaceLine("cm-md-inline-image-line", Decoration.replace({ widget }));
      b.inlineImageLines.push(n);
      return;
    }
    const audio = audioMarkerOfLine(text);
    if (audio) {
      b.markImageOrAudioLine(n);
      if (ctx.hiddenAudio.includes(audio)) {
        replaceLine("cm-audio-line-hidden", hidden);
        return;
      }
      const occ = occurrenceOf(doc, "audio|" + audio, n);
      const widget = new SlotWidget(
        "cm-audio-slot",
        { audioName: audio, audioSlot: `audio|${audio}|${occ}`, audioOccurrence: String(occ) },
      );
      replaceLine("cm-audio-line", Decoration.replace({ widget }));
      b.cardLines.push(n);
      return;
    }
    const video = videoMarkerOfLine(text);
    if (video) {
      b.markMediaLine(n, false);
      const occ = occurrenceOf(doc, "video|" + video.name, n);
      const data: Record<string, string> = {
        mediaName: video.name,
        mediaSlot: `video|${video.name}|${occ}`,
        mediaOccurrence: String(occ),
      };
      if (video.posterName) data.mediaPosterName = video.posterName;
      if (video.durationSeconds !== undefined) data.mediaDuration = String(video.durationSeconds);
      replaceLine("cm-video-line", Decoration.replace({ widget: new SlotWidget("cm-video-slot", data) }));
      b.cardLines.push(n);
      return;
    }
    const vl = videoLinkMarkerOfLine(text);
    if (vl) {
      b.markMediaLine(n, false);
      const occ = occurrenceOf(doc, "video-link|" + vl.posterName + "|" + vl.href, n);
      const data = {
        mediaName: vl.posterName,
        mediaPosterName: vl.posterName,
        videoHref: vl.href,
        mediaSlot: `video-link|${vl.posterName}|${occ}`,
        mediaOccurrence: String(occ),
      };
      replaceLine("cm-video-line", Decoration.replace({ widget: new SlotWidget("cm-video-link-slot", data) }));
      b.cardLines.push(n);
      return;
    }
    const file = fileMarkerOfLine(text);
    if (file) {
      b.markMediaLine(n, false);
      const occ = occurrenceOf(doc, "file|" + file, n);
      const data = { mediaName: file, mediaSlot: `file|${file}|${occ}`, mediaOccurrence: String(occ) };
      replaceLine("cm-file-line", Decoration.replace({ widget: new SlotWidget("cm-file-slot", data) }));
      b.cardLines.push(n);
      return;
    }
  }
  const platform = platformVideoOfLine(text);
  if (platform) {
    b.markMediaLine(n, false);
    const occ = occurrenceOf(doc, "platform|" + platform.embedUrl, n);
    const data = {
      videoUrl: platform.embedUrl,
      videoExternalUrl: platform.externalUrl,
      videoTitle: platform.title,
      videoProvider: platform.provider,
      videoOccurrence: String(occ),
    };
    replaceLine("cm-platform-video-line", Decoration.replace({ widget: new SlotWidget("cm-platform-video-slot", data) }));
    b.cardLines.push(n);
    return;
  }
  const link = videoFileLinkOfLine(text);
  if (link) {
    b.markMediaLine(n, false);
    const occ = occurrenceOf(doc, "platform|" + link.url, n);
    const data = {
      videoUrl: link.url,
      videoExternalUrl: link.url,
      videoTitle: link.title,
      videoProvider: "file",
      videoOccurrence: String(occ),
    };
    replaceLine(
      "cm-platform-video-line",
      Decoration.replace({ widget: new SlotWidget("cm-platform-video-slot", data) }),
    );
    b.cardLines.push(n);
    return;
  }
  if (isAiCacheLine(text)) replaceLine("cm-voice-ai-cache-line", hidden);
}

// --- task chips ---

const PRIORITY: Record<string, string> = { "⏫": "high", "🔼": "medium", "🔽": "low", "⏬": "lowest" };
const FIELD: Record<string, string> = {
  "✅": "done",
  "📅": "due",
  "❌": "cancelled",
  "🛫": "start",
  "⏳": "scheduled",
  "⏰": "reminder",
  "🔁": "repeat",
};

function today(): string {
  const d = new Date();
  const p = (x: number) => String(x).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function chipKind(raw: string, taskDone: boolean): string {
  const t = raw.trim();
  for (const [emoji, name] of Object.entries(PRIORITY)) if (t.startsWith(emoji)) return `priority ${name}`;
  const chars = Array.from(t);
  const field = FIELD[chars.slice(0, 2).join("")] ?? FIELD[chars[0] ?? ""] ?? "due";
  if (field !== "due" || taskDone) return field;
  const date = /\d{4}-\d{2}-\d{2}/.exec(t)?.[0];
  if (!date) return "due";
  const now = today();
  return date < now ? "overdue" : date === now ? "due-today" : "due";
}

const ICON_PATHS: Record<string, string> = {
  high: "m17 11-5-5-5 5M17 18l-5-5-5 5",
  medium: "m18 15-6-6-6 6",
  low: "m6 9 6 6 6-6",
  lowest: "m7 6 5 5 5-5M7 13l5 5 5-5",
  done: "M20 6 9 17l-5-5",
  cancelled: "M18 6 6 18M6 6l12 12",
  start: "M2 22h20M6.4 14.5 2 12l2-1 4 1 6-5-6-4 2-1 9 3 3-1a2 2 0 0 1 1 3l-13 8z",
  scheduled: "M5 22h14M5 2h14M17 22v-4.2a2 2 0 0 0-.6-1.4L12 12l-4.4 4.4a2 2 0 0 0-.6 1.4V22M7 2v4.2a2 2 0 0 0 .6 1.4L12 12l4.4-4.4a2 2 0 0 0 .6-1.4V2",
  reminder: "M12 21a8 8 0 1 0 0-16 8 8 0 0 0 0 16zM12 9v4l2 2M5 3 2 6M22 6l-3-3",
  repeat: "m17 2 4 4-4 4M3 11v-1a4 4 0 0 1 4-4h14M7 22l-4-4 4-4M21 13v1a4 4 0 0 1-4 4H3",
  due: "M8 2v4M16 2v4M3 10h18M5 4h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
};

function chipIcon(kind: string): SVGElement {
  const key = kind.startsWith("priority ") ? kind.slice(9) : kind === "overdue" || kind === "due-today" ? "due" : kind;
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("class", "cm-task-chip-icon");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "1em");
  svg.setAttribute("height", "1em");
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", "2");
  svg.setAttribute("stroke-linecap", "round");
  svg.setAttribute("stroke-linejoin", "round");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(ns, "path");
  path.setAttribute("d", ICON_PATHS[key] ?? ICON_PATHS.due);
  svg.appendChild(path);
  return svg;
}

export class TaskChipWidget extends WidgetType {
  constructor(
    readonly raw: string,
    readonly taskDone: boolean,
  ) {
    super();
  }
  override eq(o: TaskChipWidget): boolean {
    return o.raw === this.raw && o.taskDone === this.taskDone;
  }
  toDOM(): HTMLElement {
    const kind = chipKind(this.raw, this.taskDone);
    const el = document.createElement("span");
    el.className = `cm-task-chip cm-task-chip-${kind}`;
    const t = this.raw.trim();
    let label = "";
    if (kind.startsWith("priority")) label = "";
    else if (kind === "repeat") label = t.replace(/^🔁\s*/u, "");
    else {
      const d = /\d{4}-\d{2}-\d{2}.*$/.exec(t);
      label = d ? d[0] : t;
    }
    el.appendChild(chipIcon(kind));
    if (label) el.appendChild(document.createTextNode(label));
    el.title = t;
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

// --- footnotes ---

class FootnoteRefWidget extends WidgetType {
  constructor(
    readonly id: string,
    readonly ordinal: number,
  ) {
    super();
  }
  override eq(o: FootnoteRefWidget): boolean {
    return o.id === this.id && o.ordinal === this.ordinal;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("sup");
    el.className = "cm-md-footnote-ref";
    el.dataset.footnoteId = this.id;
    el.textContent = String(this.ordinal);
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

const footnoteCache = new WeakMap<Text, { from: number; to: number; widget: WidgetType }[]>();
/** Footnote references of the drawn lines with their ordinals (the whole text is parsed, once per document). */
export function footnoteRefs(b: PassBuilder): { from: number; to: number; widget: WidgetType }[] {
  let all = footnoteCache.get(b.doc);
  if (!all) {
    all = [];
    if (mayHaveFootnotes(b.state)) {
      for (const r of parseFootnotes(b.doc.toString()).refs) {
        all.push({ from: r.from, to: r.to, widget: new FootnoteRefWidget(r.id, r.ordinal) });
      }
    }
    footnoteCache.set(b.doc, all);
  }
  return all.filter((r) => b.visible.some((v) => r.from < v.to && r.to > v.from));
}

// --- inline math ---

/** Inline formulas of a line: a run of n "$" (not escaped) closed by the next run of exactly n, non-empty. */
export function findInlineMath(text: string): { from: number; to: number; tex: string }[] {
  const out: { from: number; to: number; tex: string }[] = [];
  if (!text.includes("$")) return out;
  // Every run of "$" once, then each opener looks up the next run of its length.
  const runs: { at: number; len: number; escaped: boolean }[] = [];
  for (let i = text.indexOf("$"); i >= 0; ) {
    let end = i;
    while (end < text.length && text.charCodeAt(end) === 36) end++;
    let bs = 0;
    for (let k = i - 1; k >= 0 && text.charCodeAt(k) === 92; k--) bs++;
    runs.push({ at: i, len: end - i, escaped: bs % 2 === 1 });
    i = text.indexOf("$", end);
  }
  const byLen = new Map<number, number[]>();
  runs.forEach((r, i) => {
    let list = byLen.get(r.len);
    if (!list) byLen.set(r.len, (list = []));
    list.push(i);
  });
  const nextOfLen = (len: number, after: number): number => {
    const list = byLen.get(len)!;
    let lo = 0;
    let hi = list.length - 1;
    let ans = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid] > after) {
        ans = list[mid];
        hi = mid - 1;
      } else lo = mid + 1;
    }
    return ans;
  };
  for (let i = 0; i < runs.length; ) {
    const open = runs[i];
    if (open.escaped) {
      i++;
      continue;
    }
    const j = nextOfLen(open.len, i);
    const contentFrom = open.at + open.len;
    if (j < 0 || runs[j].at === contentFrom) {
      i++;
      continue;
    }
    const close = runs[j];
    out.push({ from: open.at, to: close.at + close.len, tex: text.slice(contentFrom, close.at) });
    i = j + 1;
  }
  return out;
}
