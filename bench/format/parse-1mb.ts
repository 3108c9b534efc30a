// Every parser of the memo text format and the task syntax over one 1 MB memo (a long web clip or an
// imported book), next to the bare Markdown parse of the same text.
// Run from the repo root: npx tsx bench/format/parse-1mb.ts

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

// The Markdown parse of 1 MB takes tens of seconds (the library's own cost): these run once.
const parseCases: Array<[string, (t: string) => unknown]> = [
  ["bare mdast parse (library)", (t) => fromMarkdown(t, { extensions, mdastExtensions })],
  ["parseMarkdown (memo grammar)", (t) => parseMarkdown(t, MEMO_SYNTAX)],
  ["parseTasks (cold)", (t) => {
    T.clearTaskCache();
    return T.parseTasks(t);
  }],
  ["parseTasks (cached)", T.parseTasks],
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
parseMarkdown(memos(20, 3).join("\n\n")); // warm the parser up
for (const [name, fn] of parseCases) {
  console.log(`  ${name.padEnd(32)} ${time(() => fn(variants[0])).toFixed(1).padStart(9)} ms`);
}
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
