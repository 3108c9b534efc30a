// AI-written summary block at the top of a memo body, inside a block quote.

import { parseFrontmatter, splitLinesWithOffsets } from "./frontmatter";

export interface VoiceSummary {
  gist: string;
  overview?: string;
  points: string[];
  keyFacts?: string[];
  note?: string;
}

export interface VoiceSummaryBlock {
  summary: VoiceSummary;
  start: number;
  end: number;
  stripEnd: number;
  startLine: number;
  endLine: number;
  lineCount: number;
}

export interface VoiceSummaryLabels {
  overview: string;
  points: string;
  keyFacts: string;
  note: string;
}

function cleanList(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const out: string[] = [];
  for (const v of value) {
    if (typeof v !== "string") continue;
    const s = v.trim();
    if (s && !out.includes(s)) out.push(s);
  }
  return out;
}

const nonEmpty = (v: unknown): string | undefined => (typeof v === "string" && v.trim() ? v.trim() : undefined);

/** A clean summary record, or null when the gist is empty or there are fewer than minPoints points. */
export function normalizeVoiceSummary(value: unknown, minPoints = 2): VoiceSummary | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const gist = nonEmpty(v.gist);
  if (!gist) return null;
  const points = cleanList(v.points);
  if (!points || points.length < minPoints) return null;
  const out: VoiceSummary = { gist, points };
  const overview = nonEmpty(v.overview);
  if (overview) out.overview = overview;
  if (Array.isArray(v.keyFacts) && v.keyFacts.every((x) => typeof x === "string")) {
    const facts = cleanList(v.keyFacts)!;
    if (facts.length > 0) out.keyFacts = facts;
  }
  const note = nonEmpty(v.note);
  if (note) out.note = note;
  return out;
}

const QUOTE_LINE = /^\s*>/;
const QUOTE_MARK = /^\s*> ?/;
const HEADING = /^\*\*.+· AI\*\*$/;
const BOLD_LINE = /^\*\*.+\*\*$/;
const LIST_ITEM = /^[-*+]\s+(.*)$/;
const VERSION_LINE = "<!--voice-summary:v1-->";
const SECTIONS = [
  ["gist", "<!--voice-summary:gist-->"],
  ["overview", "<!--voice-summary:overview-->"],
  ["points", "<!--voice-summary:points-->"],
  ["keyFacts", "<!--voice-summary:key-facts-->"],
  ["note", "<!--voice-summary:note-->"],
] as const;
type SectionField = (typeof SECTIONS)[number][0];

function listItems(lines: string[]): string[] {
  const out: string[] = [];
  for (const l of lines) {
    const m = LIST_ITEM.exec(l.trim());
    if (m) out.push(m[1].trim());
  }
  return out;
}

function parseVersion1(inner: string[]): VoiceSummary | null {
  const content = new Map<SectionField, string[]>();
  let order = -1;
  let current: string[] | null = null;
  for (let i = 0; i < inner.length; i++) {
    const trimmed = inner[i].trim();
    const k = SECTIONS.findIndex(([, marker]) => marker === trimmed);
    if (k === -1) {
      current?.push(inner[i]);
      continue;
    }
    if (k <= order) return null; // repeated or out of order
    order = k;
    const label = inner[i + 1];
    if (label === undefined || !BOLD_LINE.test(label.trim())) return null;
    current = [];
    content.set(SECTIONS[k][0], current);
    i++;
  }
  if (content.size === 0) return null;
  const text = (f: SectionField) => (content.get(f) ?? []).map((l) => l.trim()).join("\n").trim();
  const record: Record<string, unknown> = { gist: text("gist"), points: listItems(content.get("points") ?? []) };
  if (content.has("overview")) record.overview = text("overview");
  if (content.has("keyFacts")) record.keyFacts = listItems(content.get("keyFacts")!);
  if (content.has("note")) record.note = text("note");
  return normalizeVoiceSummary(record, 2);
}

function parseLegacy(inner: string[]): VoiceSummary | null {
  const gist: string[] = [];
  const points: string[] = [];
  let seenItem = false;
  for (const l of inner) {
    const t = l.trim();
    if (!t) continue;
    const m = LIST_ITEM.exec(t);
    if (m) {
      seenItem = true;
      points.push(m[1].trim());
    } else if (!seenItem) {
      gist.push(t);
    }
  }
  return normalizeVoiceSummary({ gist: gist.join("\n"), points }, 0);
}

/** Position and content of the summary block at the top of the body, or null. */
export function locateVoiceSummary(text: string): VoiceSummaryBlock | null {
  const t = typeof text === "string" ? text : "";
  if (!t.includes(">") || !t.includes("· AI**")) return null;
  const bodyStart = parseFrontmatter(t).to;
  const lines = splitLinesWithOffsets(t, Infinity, bodyStart);
  let i = 0;
  while (i < lines.length && lines[i].text.trim() === "") i++;
  if (i >= lines.length || !QUOTE_LINE.test(lines[i].text)) return null;
  const first = i;
  while (i < lines.length && QUOTE_LINE.test(lines[i].text)) i++;
  const last = i - 1;
  const inner = lines.slice(first, last + 1).map((l) => l.text.replace(QUOTE_MARK, ""));
  const h = inner.findIndex((l) => l.trim() !== "");
  if (h === -1 || !HEADING.test(inner[h].trim())) return null;
  const afterHeading = inner.slice(h + 1);
  const v = afterHeading.findIndex((l) => l.trim() === VERSION_LINE);
  const summary = v === -1 ? parseLegacy(afterHeading) : parseVersion1(afterHeading.slice(v + 1));
  if (!summary) return null;
  const start = lines[first].start;
  const end = lines[last].end;
  let stripEnd = end;
  for (let j = last + 1; j < lines.length && lines[j].text.trim() === ""; j++) stripEnd = lines[j].end;
  let startLine = 1;
  for (let k = t.indexOf("\n"); k !== -1 && k < start; k = t.indexOf("\n", k + 1)) startLine++;
  const lineCount = last - first + 1;
  return { summary, start, end, stripEnd, startLine, endLine: startLine + lineCount - 1, lineCount };
}

export function parseVoiceSummary(text: string): VoiceSummary | null {
  return locateVoiceSummary(text)?.summary ?? null;
}

export function voiceSummaryLines(
  text: string,
): { summary: VoiceSummary; startLine: number; endLine: number; lineCount: number } | null {
  const b = locateVoiceSummary(text);
  return b ? { summary: b.summary, startLine: b.startLine, endLine: b.endLine, lineCount: b.lineCount } : null;
}

export function stripVoiceSummaryBlock(text: string): string {
  const b = locateVoiceSummary(text);
  return b ? text.slice(0, b.start) + text.slice(b.stripEnd) : text;
}

/** Text for copying a summary. */
export function voiceSummaryPlainText(summary: VoiceSummary, labels: VoiceSummaryLabels): string {
  const points = summary.points ?? [];
  if (!summary.overview && !summary.keyFacts?.length && !summary.note) {
    return [summary.gist, ...points.map((p) => "· " + p)].join("\n");
  }
  const parts = [summary.gist];
  if (summary.overview) parts.push(`${labels.overview}\n${summary.overview}`);
  if (points.length) parts.push(`${labels.points}\n${points.map((p, i) => `${i + 1}. ${p}`).join("\n")}`);
  if (summary.keyFacts?.length) parts.push(`${labels.keyFacts}\n${summary.keyFacts.map((f) => "- " + f).join("\n")}`);
  if (summary.note) parts.push(`${labels.note}: ${summary.note}`);
  return parts.join("\n\n");
}
