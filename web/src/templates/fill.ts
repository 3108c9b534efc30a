// The AI fill's answer merged into the template skeleton: each section gets its slot's lines, a section the
// source did not cover keeps its heading with the "Not mentioned" line.

import { HEADING_LINE } from "./expand";
import { fixBlockGaps, isFenceLine, lintSkeleton, type SkeletonIssue } from "./skeleton";

export interface TemplateFillRequest {
  templateTitle: string;
  templateContent: string;
  aiSpec: string;
  source: string;
}

export interface TemplateFillSlot {
  heading: string;
  content: string;
  missing: boolean;
  kind?: string;
}

export interface TemplateFillAnswer {
  slots: TemplateFillSlot[];
}

/** A heading as the fill compares it: marks gone, white space collapsed. */
export function normaliseHeading(line: string): string {
  return line
    .trim()
    .replace(/^#{1,6}[ \t]*/, "")
    .replace(/\s+/g, " ")
    .trim();
}

export interface MergeResult {
  text: string;
  issues: SkeletonIssue[];
  missingHeadings: string[];
}

const SLOT_LINE_PREFIX: Record<string, string> = { todo: "- [ ] ", quote: "> " };

function slotLines(slot: TemplateFillSlot, missingLabel: string): string[] {
  const content = slot.content.trim();
  if (content === "") return [missingLabel];
  const prefix = SLOT_LINE_PREFIX[slot.kind ?? ""] ?? "";
  return content.split("\n").map((l) => {
    const line = l.trim();
    return line === "" ? "" : prefix + line;
  });
}

function trimBlankEnds(lines: string[]): string[] {
  let start = 0;
  let end = lines.length;
  while (start < end && lines[start]!.trim() === "") start++;
  while (end > start && lines[end - 1]!.trim() === "") end--;
  return lines.slice(start, end);
}

export function mergeTemplateFill(skeleton: string, slots: TemplateFillSlot[], missingLabel: string): MergeResult {
  const byHeading = new Map<string, TemplateFillSlot>();
  for (const slot of slots) {
    const key = normaliseHeading(slot.heading);
    if (key && !byHeading.has(key)) byHeading.set(key, slot);
  }
  const lines = skeleton.split("\n");
  const out: string[] = [];
  const missingHeadings: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (!HEADING_LINE.test(line)) {
      out.push(line);
      i++;
      continue;
    }
    // The section runs to the next heading outside fenced code.
    let end = i + 1;
    let inFence = false;
    while (end < lines.length) {
      const l = lines[end]!;
      if (isFenceLine(l)) inFence = !inFence;
      else if (!inFence && HEADING_LINE.test(l)) break;
      end++;
    }
    const key = normaliseHeading(line);
    const slot = byHeading.get(key);
    if (slot && slot.content.trim() === "") missingHeadings.push(key);
    const body = slot ? slotLines(slot, missingLabel) : trimBlankEnds(lines.slice(i + 1, end));
    out.push(line, "", ...body);
    if (body.length > 0 || end < lines.length) out.push("");
    i = end;
  }
  const joined = out.join("\n").replace(/\n{3,}/g, "\n\n").replace(/\n+$/, "");
  const fixed = fixBlockGaps(joined).text;
  const issues = lintSkeleton(fixed, { maxRunes: Infinity }).filter((issue) => issue.code !== "block-gap");
  return { text: fixed, issues, missingHeadings };
}

const TAG_LINE = /^#[^\s#]+(?:\s+#[^\s#]+)*$/;

/**
 * What replaces a dictation: a heading the dictation began with (and a tag line right after it, blank lines
 * between skipped) stays on top of the filled template.
 */
export function dictationBlock(dictated: string, filled: string): string {
  const lines = dictated.split("\n");
  const kept: string[] = [];
  if (lines.length && HEADING_LINE.test(lines[0]!)) {
    kept.push(lines[0]!.replace(/\s+$/, ""));
    let i = 1;
    while (i < lines.length && lines[i]!.trim() === "") i++;
    if (i < lines.length && TAG_LINE.test(lines[i]!.trim())) kept.push(lines[i]!.trim());
  }
  return kept.length ? `${kept.join("\n\n")}\n\n${filled}` : filled;
}

/**
 * The answer to "add a line now?": the first "Not mentioned" line of the asked section (outside fenced code)
 * replaced by the answer; null when the section or the line is gone.
 */
export function answerTemplateAskText(text: string, heading: string, missingLabel: string, answer: string): { text: string; caret: number } | null {
  const lines = text.split("\n");
  let inFence = false;
  let at = -1;
  for (let i = 0; i < lines.length; i++) {
    if (isFenceLine(lines[i]!)) inFence = !inFence;
    else if (!inFence && HEADING_LINE.test(lines[i]!) && normaliseHeading(lines[i]!) === heading) {
      at = i;
      break;
    }
  }
  if (at < 0) return null;
  for (let i = at + 1; i < lines.length; i++) {
    const line = lines[i]!;
    if (HEADING_LINE.test(line) || isFenceLine(line)) return null;
    if (line.trim() === missingLabel) {
      const trimmed = answer.trim();
      lines[i] = trimmed;
      const caret = lines.slice(0, i).reduce((n, l) => n + l.length + 1, 0) + trimmed.length;
      return { text: lines.join("\n"), caret };
    }
  }
  return null;
}
