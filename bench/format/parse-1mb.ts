// Every parser of the memo text format and the task syntax over one 1 MB memo (a long web clip or an
// imported book), next to the bare Markdown parse of the same text.
// Run from the repo root: npx tsx bench/format/parse-1mb.ts (the bare 1 MB parse alone takes a minute or more)

import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import * as F from "../../web/src/format/index";
import * as T from "../../web/src/tasks/index";
import { MEMO_SYNTAX, parseMarkdown } from "../../web/src/markdown/parse";
import { median, memos, time } from "./memos";

const NOW = new Date(2026, 2, 10, 12);
// The library parse of the memo grammar (GFM, math, no setext headings), without anything of ours.
const extensions = [gfm(), ...(MEMO_SYNTAX.extensions ?? [])];
const mdastExtensions = [gfmFromMarkdown(), ...(MEMO_SYNTAX.mdastExtensions ?? [])];

const base = "---\ntitle: Big memo\ntags: [a, b]\n---\n\n" + memos(700, 7, 0.5, 1500).join("\n\n");
const text = base.slice(0, 1024 * 1024);
const variants = Array.from({ length: 3 }, (_, i) => text + " ".repeat(i + 1)); // distinct texts defeat the caches

// The library's parse of a whole text costs about the square of its length (1 MB: a minute or more);
// parseMarkdown cuts long texts into blocks first. Both at three sizes, the 1 MB bare parse once.
const SIZES: Array<[string, number, number]> = [
  ["10 KB", 10 * 1024, 5],
  ["100 KB", 100 * 1024, 3],
  ["1 MB", 1024 * 1024, 1],
];
const parseCases: Array<[string, (t: string) => unknown]> = [
  ["bare mdast parse (library)", (t) => fromMarkdown(t, { extensions, mdastExtensions })],
  ["parseMarkdown (memo grammar)", (t) => parseMarkdown(t, MEMO_SYNTAX)],
  ["parseTasks (cold)", (t) => {
    T.clearTaskCache();
    return T.parseTasks(t);
  }],
];

const cases: Array<[string, (t: string) => unknown]> = [
  ["parseMemoLinks", F.parseMemoLinks],
  ["parseTitleLinks", F.parseTitleLinks],
  ["uniqueMemoLinks", F.uniqueMemoLinks],
  ["maskCodeSpans", F.maskCodeSpans],
  ["stripMemoLinks", F.stripMemoLinks],
  ["findUnlinkedMention", (t) => F.findUnlinkedMention(t, "zzz")],
  ["listBlockAnchors", (t) => F.listBlockAnchors(t)],
  ["ensureBlockAnchor (last line)", (t) => F.ensureBlockAnchor(t, t.split("\n").length - 2)],
  ["parseFrontmatter", F.parseFrontmatter],
  ["parseFootnotes", F.parseFootnotes],
  ["planFootnoteInsertion", (t) => F.planFootnoteInsertion(t, t.length)],
  ["appendTagsAtTail", (t) => F.appendTagsAtTail(t, ["new"])],
  ["plainTextOfMarkdown", F.plainTextOfMarkdown],
  ["firstTextLine", F.firstTextLine],
  ["memoSummary", F.memoSummary],
  ["referencedAttachmentNames", F.referencedAttachmentNames],
  ["renameMarkers (one name)", (t) => F.renameMarkers(t, { "attachments/a5x1": "attachments/R" })],
  ["audioMarkerPositions", F.audioMarkerPositions],
  ["locateVoiceSummary", F.locateVoiceSummary],
  ["aiCacheFingerprint", F.aiCacheFingerprint],
  ["writeAiCache", (t) => F.writeAiCache(t, { summary: { gist: "g", points: ["a", "b"] }, mindmap: null })],
  ["splitTaskMeta (every line)", (t) => t.split("\n").forEach((l) => T.splitTaskMeta(l))],
  ["memoTodoTitle", T.memoTodoTitle],
  ["parseRepeatRule (every line)", (t) => t.split("\n").forEach((l) => T.parseRepeatRule(l))],
];

console.log(`1 MB memo: ${(text.length / 1024).toFixed(0)} KB, ${text.split("\n").length} lines`);
// Warm both paths up (the block-wise one too) on other texts.
for (const warm of [memos(20, 3).join("\n\n"), memos(60, 4).join("\n\n")]) {
  for (let i = 0; i < 3; i++) {
    parseCases.forEach(([, fn]) => fn(warm + " ".repeat(i)));
  }
}
for (const [label, size, rounds] of SIZES) {
  const sample = text.slice(0, size);
  // Ours first: the bare parse of a long text leaves a heap that slows whatever runs after it.
  const row = [...parseCases]
    .reverse()
    .map(([, fn]) => median(Array.from({ length: rounds }, (_, i) => time(() => fn(sample + " ".repeat(i + 1))))))
    .reverse();
  console.log(`  ${label.padEnd(7)} ` + parseCases.map(([name], i) => `${name} ${row[i].toFixed(1)} ms`).join(" | ") + ` | ours/bare ${(row[1] / row[0]).toFixed(2)}`);
}
// Short blocks are what the library pays for most: a memo of one-line quotes or of tasks split by text.
for (const [label, unit] of [
  ["16 KB of one-line quotes", "> a\n\n"],
  ["16 KB of tasks between lines", "- [ ] a\n\nb\n\n"],
]) {
  const sample = unit.repeat(Math.ceil((16 * 1024) / unit.length));
  const bare = time(() => parseCases[0][1](sample));
  const ours = time(() => parseCases[1][1](sample));
  console.log(`  ${label.padEnd(30)} bare ${bare.toFixed(1)} ms | parseMarkdown ${ours.toFixed(1)} ms | ours/bare ${(ours / bare).toFixed(2)}`);
}
// One list of tasks with no blank line anywhere (a long to-do memo): cut between its items.
const taskList = (size: number) => {
  const lines: string[] = [];
  for (let n = 0, i = 0; n < size; i++) {
    const line = `- [${i % 3 === 0 ? "x" : " "}] task ${i} 📅 2026-01-${String((i % 28) + 1).padStart(2, "0")}`;
    lines.push(line);
    n += line.length + 1;
  }
  return lines.join("\n");
};
{
  const small = taskList(64 * 1024);
  const bare = time(() => parseCases[0][1](small));
  const ours = time(() => parseCases[1][1](small));
  console.log(`  ${"64 KB task list".padEnd(30)} bare ${bare.toFixed(1)} ms | parseMarkdown ${ours.toFixed(1)} ms | ours/bare ${(ours / bare).toFixed(2)}`);
  const big = taskList(1024 * 1024);
  const cold = time(() => parseCases[2][1](big));
  console.log(`  ${"1 MB task list".padEnd(30)} parseTasks (cold) ${cold.toFixed(1)} ms (bare parse not run: it takes far longer)`);
}
T.parseTasks(variants[0]);
console.log(`  ${"parseTasks (cached)".padEnd(32)} ${time(() => T.parseTasks(variants[0])).toFixed(1).padStart(9)} ms`);
// With the task items cached, the rewrites only pay for their own line work.
console.log(`  ${"task items".padEnd(32)} ${String(T.taskCounts(variants[0]).total).padStart(9)}`);
for (const [name, fn] of [
  ["removeCheckedTasks (cached)", T.removeCheckedTasks],
  ["setTaskChecked (cached)", (t: string) => T.setTaskChecked(t, 0, true, NOW)],
] as Array<[string, (t: string) => unknown]>) {
  console.log(`  ${name.padEnd(32)} ${time(() => fn(variants[0])).toFixed(1).padStart(9)} ms`);
}
for (const [name, fn] of cases) {
  fn(variants[0]); // warm up
  const runs = variants.map((v) => time(() => fn(v)));
  console.log(`  ${name.padEnd(32)} ${median(runs).toFixed(1).padStart(9)} ms`);
}
