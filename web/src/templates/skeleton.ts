// Checks that a skeleton survives being inserted into a new memo unchanged, the 500-character cut of a
// selection, and the blank lines the editor would otherwise join blocks over.

import { HEADING_LINE, runeCount, templateDescription, cutRunes } from "./expand";

export const MAX_SKELETON_RUNES = 500;

const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})/;
const HEADING_MARK = /^(#{1,6})[ \t]+/;
const TASK_LINE = /^- \[[ x]\] /;
const BULLET_LINE = /^- /;
const ORDERED_LINE = /^\d+\. /;
const QUOTE_LINE = /^>[ \t]?/;
const BARE_TAG = /(?:^|[ \t])#[^\s#[\]]/;
const CALLOUT = /^>\s*\[!/;

export type SkeletonIssueCode = "heading-depth" | "bare-tag" | "wikilink" | "callout" | "unclosed-fence" | "block-gap" | "too-long";

export interface SkeletonIssue {
  code: SkeletonIssueCode;
  /** 1-based; 0 for the whole text. */
  line: number;
  hint: string;
}

export interface Truncation {
  text: string;
  truncated: boolean;
  keptLines: number;
  droppedLines: number;
  droppedRunes: number;
}

export function isFenceLine(line: string): boolean {
  return FENCE_LINE.test(line);
}

export function truncateSkeleton(text: string, limit = MAX_SKELETON_RUNES): Truncation {
  const lines = text.split("\n");
  const total = runeCount(text);
  if (total <= limit) return { text, truncated: false, keptLines: lines.length, droppedLines: 0, droppedRunes: 0 };
  let kept = 0;
  let used = 0;
  let open = false;
  let lastOpening = -1;
  for (const line of lines) {
    const cost = runeCount(line) + (kept > 0 ? 1 : 0);
    if (used + cost > limit) break;
    used += cost;
    if (isFenceLine(line)) {
      open = !open;
      if (open) lastOpening = kept;
    }
    kept++;
  }
  // A cut inside a code block would leave the fence open: drop the whole block.
  if (open) kept = lastOpening;
  let out = lines.slice(0, kept);
  while (out.length > 1 && out[out.length - 1]!.trim() === "") out.pop();
  let result: string;
  if (out.length === 0) {
    result = cutRunes(lines[0]!, limit);
    out = [result];
  } else {
    result = out.join("\n");
  }
  return { text: result, truncated: true, keptLines: out.length, droppedLines: lines.length - out.length, droppedRunes: total - runeCount(result) };
}

/** 1-based numbers of the lines after which a blank line is missing. */
export function blockGaps(lines: string[]): number[] {
  const gaps: number[] = [];
  let inFence = false;
  for (let i = 0; i < lines.length - 1; i++) {
    const line = lines[i]!;
    if (isFenceLine(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const next = lines[i + 1]!;
    if (line.trim() === "" || next.trim() === "") continue;
    if (HEADING_LINE.test(line)) continue;
    if ([HEADING_LINE, FENCE_LINE, TASK_LINE, BULLET_LINE, ORDERED_LINE, QUOTE_LINE].some((re) => re.test(next))) continue;
    gaps.push(i + 1);
  }
  return gaps;
}

export function fixBlockGaps(text: string): { text: string; added: number } {
  const lines = text.split("\n");
  let added = 0;
  for (;;) {
    const [first] = blockGaps(lines);
    if (first === undefined) break;
    lines.splice(first, 0, "");
    added++;
  }
  return { text: lines.join("\n"), added };
}

export const ISSUE_HINTS = {
  headingDepth: (depth: number) => `只支持 h1–h4，当前是 h${depth}`,
  bareTag: "裸 `#词` 会变成真标签，要标记就写进标题文字里",
  wikilink: "`[[…]]` 会变成真链接，骨架里不要引用具体笔记",
  callout: "编辑器没有 callout/admonition 块，`> [!tip]` 只会渲染成引用",
  unclosedFence: "围栏没有闭合，插入后文末会被当成闭端",
  blockGap: "这里缺一个空行，插入瞬间会被编辑器改写",
  tooLong: (runes: number, max: number) => `骨架 ${runes} 字，超过 ${max} 字的上限，用户的正文会没地方写`,
};

export function lintSkeleton(text: string, opts: { maxRunes?: number } = {}): SkeletonIssue[] {
  const maxRunes = opts.maxRunes ?? MAX_SKELETON_RUNES;
  const lines = text.split("\n");
  const issues: SkeletonIssue[] = [];
  let inFence = false;
  lines.forEach((line, i) => {
    if (isFenceLine(line)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
    const n = i + 1;
    const mark = HEADING_MARK.exec(line);
    if (mark && mark[1]!.length > 4) issues.push({ code: "heading-depth", line: n, hint: ISSUE_HINTS.headingDepth(mark[1]!.length) });
    const body = mark ? line.slice(mark[0].length) : line;
    if (BARE_TAG.test(body)) issues.push({ code: "bare-tag", line: n, hint: ISSUE_HINTS.bareTag });
    if (body.includes("[[")) issues.push({ code: "wikilink", line: n, hint: ISSUE_HINTS.wikilink });
    if (QUOTE_LINE.test(line) && CALLOUT.test(line)) issues.push({ code: "callout", line: n, hint: ISSUE_HINTS.callout });
  });
  if (inFence) issues.push({ code: "unclosed-fence", line: 0, hint: ISSUE_HINTS.unclosedFence });
  for (const gap of blockGaps(lines)) issues.push({ code: "block-gap", line: gap, hint: ISSUE_HINTS.blockGap });
  const runes = runeCount(text);
  if (runes > maxRunes) issues.push({ code: "too-long", line: 0, hint: ISSUE_HINTS.tooLong(runes, maxRunes) });
  // Array sort is stable: issues of one line keep the order they were found in.
  return issues.sort((a, b) => a.line - b.line);
}

export function defaultTemplateName(text: string): string {
  return templateDescription(text, 20);
}
