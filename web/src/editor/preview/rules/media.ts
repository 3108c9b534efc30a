// Media: Markdown images become image widgets; attachment marker lines and lines that are only a video
// link become cards the caret steps over as one unit.

import type { Line, Text } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import {
  audioMarkerOfLine,
  fileMarkerOfLine,
  hasAttachmentMarker,
  imageMarkerOfLine,
  isAiCacheLine,
  recognizePlatformVideo,
  videoFileLinkOfLine,
  videoLinkMarkerOfLine,
  videoMarkerOfLine,
} from "../../textModel";
import type { PassContext } from "../context";
import { ImageWidget, InlineImageWidget, SlotWidget } from "../media";
import type { PassOutput } from "../output";
import { hidden } from "../widgets";
import type { NodeRules } from "./types";

function image(cx: PassContext, out: PassOutput, node: SyntaxNode): boolean {
  const rp = cx.revealPos;
  if (rp !== null && rp >= node.from && rp < node.to) return false;
  const doc = cx.doc;
  let url: SyntaxNode | null = null;
  let title: SyntaxNode | null = null;
  const marks: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "URL") url = c;
    else if (c.name === "LinkTitle") title = c;
    else if (c.name === "LinkMark") marks.push(c);
  }
  if (!url) return false;
  let src = doc.sliceString(url.from, url.to).trim();
  if (src.startsWith("<") && src.endsWith(">")) src = src.slice(1, -1).trim();
  if (!src) return false;
  const alt = marks.length >= 2 ? doc.sliceString(marks[0].to, marks[1].from) : "";
  const titleText = title ? doc.sliceString(title.from + 1, title.to - 1) : "";
  const para = node.parent;
  let block = false;
  if (para?.name === "Paragraph" && doc.sliceString(para.from, para.to).trim() === doc.sliceString(node.from, node.to)) {
    let inItem = false;
    for (let p = para.parent; p; p = p.parent) if (p.name === "ListItem") inItem = true;
    block = !inItem;
  }
  if (block) {
    const line = cx.lineOf(node.from);
    cx.facts.at(line.number).imageBlock = true;
    out.addLine(line, "cm-md-image-block-line");
  }
  const opts = cx.opts;
  const widget = new ImageWidget(
    src,
    alt,
    titleText,
    block,
    opts.labels.imageLoadFailed,
    opts.lazyImages,
    opts.unavailableImages.has(src),
  );
  out.add(node.from, node.to, Decoration.replace({ widget }));
  cx.facts.imageSpans.push([node.from, node.to]);
  return false;
}

export const mediaRules: NodeRules = {
  Image(cx, out, node) {
    if (cx.rich) return image(cx, out, node);
  },
};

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

/** A drawn line that is only an attachment marker or a video link becomes its card. */
export function mediaLine(cx: PassContext, out: PassOutput, line: Line): void {
  const text = line.text;
  if (cx.facts.of(line.number).inCode || !(text.includes("<!--") || text.includes("]("))) return;
  const n = line.number;
  const doc = cx.doc;
  const facts = cx.facts;
  /** A card drawn by the host in a slot, numbered among the lines with the same key. */
  const card = (lineCls: string, slotCls: string, key: string, data: (occurrence: number) => Record<string, string>) => {
    facts.at(n).mediaLine = true;
    const widget = new SlotWidget(slotCls, data(occurrenceOf(doc, key, n)));
    out.replaceLine(line, lineCls, Decoration.replace({ widget }));
    facts.cardLines.push(n);
  };
  if (hasAttachmentMarker(text)) {
    const img = imageMarkerOfLine(text);
    if (img) {
      facts.at(n).imageOrAudioLine = true;
      const labels = cx.opts.labels;
      const widget = new InlineImageWidget(
        img.name,
        img.width,
        labels.imageLoadFailed,
        labels.viewInAttachments,
        occurrenceOf(doc, "img|" + img.name, n),
      );
      out.replaceLine(line, "cm-md-inline-image-line", Decoration.replace({ widget }));
      facts.inlineImageLines.push(n);
      return;
    }
    const audio = audioMarkerOfLine(text);
    if (audio) {
      facts.at(n).imageOrAudioLine = true;
      if (cx.opts.hiddenAudio.includes(audio)) {
        out.replaceLine(line, "cm-audio-line-hidden", hidden);
        return;
      }
      const occ = occurrenceOf(doc, "audio|" + audio, n);
      const widget = new SlotWidget("cm-audio-slot", {
        audioName: audio,
        audioSlot: `audio|${audio}|${occ}`,
        audioOccurrence: String(occ),
      });
      out.replaceLine(line, "cm-audio-line", Decoration.replace({ widget }));
      facts.cardLines.push(n);
      return;
    }
    const video = videoMarkerOfLine(text);
    if (video) {
      card("cm-video-line", "cm-video-slot", "video|" + video.name, (occ) => {
        const data: Record<string, string> = {
          mediaName: video.name,
          mediaSlot: `video|${video.name}|${occ}`,
          mediaOccurrence: String(occ),
        };
        if (video.posterName) data.mediaPosterName = video.posterName;
        if (video.durationSeconds !== undefined) data.mediaDuration = String(video.durationSeconds);
        return data;
      });
      return;
    }
    const vl = videoLinkMarkerOfLine(text);
    if (vl) {
      card("cm-video-line", "cm-video-link-slot", "video-link|" + vl.posterName + "|" + vl.href, (occ) => ({
        mediaName: vl.posterName,
        mediaPosterName: vl.posterName,
        videoHref: vl.href,
        mediaSlot: `video-link|${vl.posterName}|${occ}`,
        mediaOccurrence: String(occ),
      }));
      return;
    }
    const file = fileMarkerOfLine(text);
    if (file) {
      card("cm-file-line", "cm-file-slot", "file|" + file, (occ) => ({
        mediaName: file,
        mediaSlot: `file|${file}|${occ}`,
        mediaOccurrence: String(occ),
      }));
      return;
    }
  }
  const platform = platformVideoOfLine(text);
  const link = platform ? null : videoFileLinkOfLine(text);
  if (platform || link) {
    const url = platform ? platform.embedUrl : link!.url;
    card("cm-platform-video-line", "cm-platform-video-slot", "platform|" + url, (occ) => ({
      videoUrl: url,
      videoExternalUrl: platform ? platform.externalUrl : link!.url,
      videoTitle: platform ? platform.title : link!.title,
      videoProvider: platform ? platform.provider : "file",
      videoOccurrence: String(occ),
    }));
    return;
  }
  if (isAiCacheLine(text)) out.replaceLine(line, "cm-voice-ai-cache-line", hidden);
}
