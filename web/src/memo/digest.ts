// What a list row shows of a memo instead of its content (the digest), and the one-row form of a memo
// that is only a link card. Pure functions over the memo.

import type { Attachment, Memo } from "@quorvale/proto";
import { MemoRelation_Type } from "@quorvale/proto";
import { isMarkerLine, normalizedText, parseFrontmatter, stripBlockAnchor, videoLinkMarkerOfLine, videoMarkerOfLine } from "../format";

export interface Digest {
  title: string;
  /** Non-task units after the title (a row shows two lines of it). */
  body: string;
  /** The first open task's text. */
  task?: string;
  openTasks: number;
}

const TASK = /^\s*(?:>\s*)*(?:[-*+]|\d+[.)])\s+\[( |x|X)\]\s?/;
const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const TABLE_ROW = /^\s*\|.*\|\s*$/;
const TABLE_RULE = /^\s*\|?\s*:?-{1,}:?\s*(?:\|\s*:?-{1,}:?\s*)*\|?\s*$/;
const GENERIC_HEADER = /^(?:header|column|列)\s*\d+$/i;

const cells = (row: string) =>
  row
    .trim()
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((c) => normalizedText(c));

/** One unit for a table: up to three distinct header cells, or its size when the headers say nothing. */
export function tableUnit(header: string, dataRows: number): string {
  const heads = cells(header);
  const named = [...new Set(heads.filter((h) => h !== "" && !GENERIC_HEADER.test(h)))];
  if (named.length === 0) return `表格 · ${heads.length} 列 × ${dataRows} 行`;
  return `表格：${named.slice(0, 3).join(" · ")}`;
}

type Unit = { text: string; task: boolean; open: boolean };

/** The text without frontmatter, cut into units with their Markdown stripped. */
export function digestUnits(content: string): Unit[] {
  const front = parseFrontmatter(content);
  const text = front.kind === "ok" ? front.body : content;
  const lines = text.split(/\r\n|\r|\n/);
  const units: Unit[] = [];
  let fence = "";
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = FENCE.exec(line);
    if (fence) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length) fence = "";
      else units.push({ text: line.trim(), task: false, open: false });
      continue;
    }
    if (f) {
      fence = f[1];
      continue;
    }
    if (TABLE_ROW.test(line) && i + 1 < lines.length && TABLE_RULE.test(lines[i + 1])) {
      let end = i + 2;
      while (end < lines.length && TABLE_ROW.test(lines[end])) end++;
      units.push({ text: tableUnit(line, end - i - 2), task: false, open: false });
      i = end - 1;
      continue;
    }
    if (line.includes("<!--") && isMarkerLine(line)) continue;
    const task = TASK.exec(line);
    units.push({ text: normalizedText(stripBlockAnchor(line)), task: !!task, open: task?.[1] === " " });
  }
  return units.filter((u) => u.text !== "");
}

export function memoDigest(content: string): Digest {
  const units = digestUnits(content);
  const title = units[0]?.text ?? "";
  const body = units
    .slice(1)
    .filter((u) => !u.task)
    .map((u) => u.text)
    .join(" ");
  const open = units.filter((u) => u.task && u.open);
  return { title, body, task: open[0]?.text, openTasks: open.length };
}

export const referenceCount = (memo: Memo) => memo.relations.filter((r) => r.type === MemoRelation_Type.REFERENCE).length;

/** The digest's thumbnail: the first image, else the first attachment. */
export function digestThumbnail(memo: Memo): Attachment | undefined {
  return memo.attachments.find((a) => a.type.startsWith("image/")) ?? memo.attachments[0];
}

// ---------------------------------------------------------------------------------------------
// Link cards

export interface LinkCardRow {
  title: string;
  /** Set for a video: the poster attachment and the length in seconds, when the text names them. */
  video?: { posterName?: string; durationSeconds?: number };
}

/** A memo drawn as a one-row link card: its link card is card-only and collapsing is not switched off. */
export const isCompactLinkCard = (memo: Memo, collapseLinkCard = true) => collapseLinkCard && !!memo.linkCard?.cardOnly;

const LEADING_LINK = /^\s*\[([^\]]*)\]\([^)]*\)/;

export function linkCardRow(content: string): LinkCardRow {
  const lines = content.split(/\r\n|\r|\n/);
  let video: LinkCardRow["video"];
  for (const line of lines) {
    const v = videoMarkerOfLine(line);
    if (v) {
      video = { posterName: v.posterName, durationSeconds: v.durationSeconds };
      break;
    }
    const link = videoLinkMarkerOfLine(line);
    if (link) {
      video = { posterName: link.posterName };
      break;
    }
  }
  const first = lines.find((l) => l.trim() !== "" && !(l.includes("<!--") && isMarkerLine(l))) ?? "";
  const link = LEADING_LINK.exec(first);
  let title = link ? link[1].trim() : normalizedText(first);
  if (video) title = title.replace(/^▶\uFE0F?\s*/, "");
  return { title, video };
}

/** "m:ss" */
export function clipDuration(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
