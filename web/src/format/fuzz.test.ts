// Every parser of the memo text format and the task syntax over random, adversarial and real Markdown:
// none may throw, and none may take longer than 50 ms on a memo-sized input (a regular expression that
// backtracks catastrophically takes seconds here).

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import * as F from "./index";
import * as T from "../tasks";
import { MEMO_SYNTAX, parseMarkdown } from "../markdown/parse";
import { cutCandidates } from "../markdown/blocks";

const NOW = new Date(2026, 2, 10, 12);
const BUDGET_MS = 50;

// The bound is meant for an unloaded machine. When other processes slow this one down, the budget
// grows by the slowdown of a reference parse measured before each case, at most eightfold: a
// catastrophic case takes seconds and still fails.
const REFERENCE_MEMO = Array.from({ length: 24 }, (_, i) => `- [ ] task ${i} 📅 2026-01-0${(i % 9) + 1} with [[memo:a|link]] and **bold** text\n`).join("") + "\n> quote\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
const NOMINAL_REFERENCE_MS = 2.5;
let budgetMs = BUDGET_MS;
function calibrate(): void {
  for (let i = 0; i < 30; i++) parseMarkdown(REFERENCE_MEMO + i);
  const runs: number[] = [];
  for (let i = 0; i < 15; i++) runs.push(timed(() => parseMarkdown(REFERENCE_MEMO + " " + i)));
  runs.sort((a, b) => a - b);
  budgetMs = BUDGET_MS * Math.min(8, Math.max(1, runs[7] / NOMINAL_REFERENCE_MS));
}

type Parser = [string, (text: string) => unknown];

// Functions over the text itself (regular expressions and scanners of our own).
const TEXT_PARSERS: Parser[] = [
  ["parseMemoLinks", F.parseMemoLinks],
  ["parseTitleLinks", F.parseTitleLinks],
  ["parsePlaceholderLinks", F.parsePlaceholderLinks],
  ["parseMemoEmbed", F.parseMemoEmbed],
  ["parseBoardEmbed", F.parseBoardEmbed],
  ["maskCodeSpans", F.maskCodeSpans],
  ["uniqueMemoLinks", F.uniqueMemoLinks],
  ["memoLinkContexts", (t) => F.memoLinkContexts(t, "a")],
  ["findUnlinkedMention", (t) => F.findUnlinkedMention(t, "a")],
  ["findUnlinkedMention#", (t) => F.findUnlinkedMention(t, "b")],
  ["replaceMemoLinksWithAliases", F.replaceMemoLinksWithAliases],
  ["memoPlainText", F.memoPlainText],
  ["stripMemoLinks", F.stripMemoLinks],
  ["resolveTitleLinks", (t) => F.resolveTitleLinks(t, "a", "x1")],
  ["retargetMemoLinks", (t) => F.retargetMemoLinks(t, "a", "b")],
  ["blockAnchorOf", F.blockAnchorOf],
  ["stripBlockAnchor", F.stripBlockAnchor],
  ["listBlockAnchors", (t) => F.listBlockAnchors(t)],
  ["ensureBlockAnchor", (t) => F.ensureBlockAnchor(t, Math.floor(t.split("\n").length / 2))],
  ["blockTextForAnchor", (t) => F.blockTextForAnchor(t, "a")],
  ["linkAliasCaret", (t) => F.linkAliasCaret(t, 2, 9)],
  ["linkQueryOf", (t) => [F.linkQueryOf(t), F.linkAliasOf(t)]],
  ["parseFrontmatter", F.parseFrontmatter],
  ["setFrontmatterProperty", (t) => F.setFrontmatterProperty(t, { key: "title", value: "x: y" })],
  ["replaceFrontmatterBlock", (t) => F.replaceFrontmatterBlock(t, "---\nai: generated\n---")],
  ["splitFrontmatterHead", F.splitFrontmatterHead],
  ["parseFootnotes", F.parseFootnotes],
  ["maskCodeForFootnotes", F.maskCodeForFootnotes],
  ["trailingFootnoteBlock", F.trailingFootnoteBlock],
  ["nextFootnoteId", F.nextFootnoteId],
  ["removeFootnoteDefinitions", F.removeFootnoteDefinitions],
  ["removeFootnote", (t) => F.removeFootnote(t, "1")],
  ["orphanFootnoteRefs", F.orphanFootnoteRefs],
  ["planFootnoteInsertion", (t) => F.planFootnoteInsertion(t, Math.floor(t.length / 2))],
  ["referencedFootnotes", F.referencedFootnotes],
  ["normalizeTag", F.normalizeTag],
  ["firstLineTags", F.firstLineTags],
  ["insertTagsAtHead", (t) => F.insertTagsAtHead(t, ["a", "new tag"])],
  ["appendTagsAtTail", (t) => F.appendTagsAtTail(t, ["a", "z"])],
  ["lastContentLineRange", F.lastContentLineRange],
  ["plainTextOfMarkdown", F.plainTextOfMarkdown],
  ["firstTextLine", F.firstTextLine],
  ["nthTextLine", (t) => F.nthTextLine(t, 5)],
  ["memoSummary", F.memoSummary],
  ["firstLineTitle", (t) => F.firstLineTitle(t, 12)],
  ["linkTargetTitle", (t) => F.linkTargetTitle({ content: t }, "a", "")],
  ["memoCardSubtitle", (t) => F.memoCardSubtitle({ content: t, displayTime: 1 })],
  ["parseImageMarkers", F.parseImageMarkers],
  ["parseAudioMarkers", F.parseAudioMarkers],
  ["parseVideoMarkers", F.parseVideoMarkers],
  ["parseVideoLinkMarkers", F.parseVideoLinkMarkers],
  ["parseFileMarkers", F.parseFileMarkers],
  ["markerOfLine", (t) => [F.imageMarkerOfLine(t), F.audioMarkerOfLine(t), F.videoMarkerOfLine(t), F.videoLinkMarkerOfLine(t), F.fileMarkerOfLine(t)]],
  ["videoFileLinkOfLine", F.videoFileLinkOfLine],
  ["referencedAttachmentNames", F.referencedAttachmentNames],
  ["renameMarkers", (t) => F.renameMarkers(t, { "attachments/a": "attachments/B1" })],
  ["markerPresent", (t) => F.markerPresent(t, { name: "attachments/a", type: "image/png" })],
  ["removeAudioMarkerLines", F.removeAudioMarkerLines],
  ["audioMarkerPositions", F.audioMarkerPositions],
  ["locateVoiceSummary", F.locateVoiceSummary],
  ["stripVoiceSummaryBlock", F.stripVoiceSummaryBlock],
  ["readAiCache", F.readAiCache],
  ["removeAiCacheLines", F.removeAiCacheLines],
  ["writeAiCache", (t) => F.writeAiCache(t, { summary: { gist: "g", points: ["a", "b"] }, mindmap: null })],
  ["aiCacheFingerprint", F.aiCacheFingerprint],
  ["splitTaskMeta", T.splitTaskMeta],
  ["findTaskMetaSpans", T.findTaskMetaSpans],
  ["stripTaskMeta", T.stripTaskMeta],
  ["plainTaskText", T.plainTaskText],
  ["memoTodoTitle", T.memoTodoTitle],
  ["appendTask", (t) => T.appendTask(t, "x")],
  ["parseRepeatRule", T.parseRepeatRule],
  ["parseChildLines", (t) => T.parseChildLines(t.split("\n"))],
  ["cutCandidates", cutCandidates],
];

// Functions that go through the Markdown parse (the library's own cost grows with the number of blocks).
const PARSE_PARSERS: Parser[] = [
  ["parseMarkdown", parseMarkdown],
  ["parseMarkdown (memo grammar)", (t) => parseMarkdown(t, MEMO_SYNTAX)],
  ["parseTasks", T.parseTasks],
  ["taskCounts", T.taskCounts],
  ["readTaskLine", (t) => T.readTaskLine(t, 0)],
  ["readChildBlock", (t) => T.readChildBlock(t, 0)],
  ["writeChildBlock", (t) => T.writeChildBlock(t, 0, { note: "n", images: [], subtasks: [{ text: "s", done: false }] })],
  ["removeCheckedTasks", T.removeCheckedTasks],
  ["setTaskChecked", (t) => T.setTaskChecked(t, 0, true, NOW)],
  ["setTaskPriority", (t) => T.setTaskPriority(t, 0, "high")],
  ["deleteTask", (t) => T.deleteTask(t, 0)],
  ["taskBodyEndOffset", (t) => T.taskBodyEndOffset(t, 0)],
  ["skipOccurrence", (t) => T.skipOccurrence(t, 0, NOW)],
];

const ALL_PARSERS = [...TEXT_PARSERS, ...PARSE_PARSERS];

function timed(fn: () => unknown): number {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

/** Runs the parsers on the text; returns those slower than the budget (best of three runs). */
function slowParsers(text: string, parsers: Parser[] = ALL_PARSERS): string[] {
  const slow: string[] = [];
  for (const [name, fn] of parsers) {
    let best = timed(() => fn(text));
    for (let retry = 0; retry < 2 && best > budgetMs; retry++) best = Math.min(best, timed(() => fn(text + " ")));
    // A load spike during the case: measure the machine again and give the call two more tries.
    if (best > budgetMs) calibrate();
    for (let retry = 0; retry < 2 && best > budgetMs; retry++) best = Math.min(best, timed(() => fn(text + "  ")));
    if (best > budgetMs) slow.push(`${name} ${best.toFixed(0)} ms (budget ${budgetMs.toFixed(0)} ms)`);
  }
  return slow;
}

const TOKENS = [
  "[[", "]]", "[", "]", "|", "#", "^", "!", "`", "```", "~~~", "*", "**", "_", "-", ">", " ", "  ", "\t", "\n", "\n\n",
  "\r\n", "<!--", "-->", "img:", "audio:", "video:", "video-link:", "file:", "attachments/a", " width=50", " poster:",
  " href:", "memo:", "memo:a", "new:", "board:", "---", "...", "- [ ] ", "- [x] ", "1. [X] ", "> ", "title: ", "tags: [",
  "[^1]", "[^", "]: ", "(", ")", "https://x.test/v.mp4", "📅 ", "2026-01-31", " 09:30", "⏰ ", "🔁 every ", "month", " when done",
  "✅ ", "❌ ", "⏫", "🔽", "🛫", "⏳", "☐ ", "☑ ", "😀", "\ufeff", "\u200b", ":", "'", '"', "· AI**", "**Summary · AI**",
  "<!--voice-summary:v1-->", "<!--voice-summary:gist-->", "<!--voice-ai-cache:", "e30", "a", "b", "中文", "\\", "=", "..",
];

const tokenSoup = fc.array(fc.constantFrom(...TOKENS), { maxLength: 400 }).map((parts) => parts.join(""));

/** Adversarial size for the text functions, and for the functions that parse Markdown (a memo's size). */
const N = 16_000;
const MEMO = 1_600;
const rep = (s: string) => s.repeat(Math.ceil(N / s.length)).slice(0, N);
const NESTING = new Set(["quotes", "angles", "quoted lists", "ordered lists"]);
const ADVERSARIAL: Record<string, string> = {
  "open links": rep("[["),
  "open memo anchors": rep("[[memo:a#"),
  "open title aliases": rep("[[a|"),
  "open placeholders": rep("[[ |"),
  "closing-less links": rep("[[x]") + "]",
  "footnote refs": rep("[^a"),
  "image openers": rep("!["),
  "link openers": rep("[a]("),
  "backticks": rep("`"),
  "backtick runs": rep("`` ```` ` "),
  "fence then a backtick": "a\n\n" + rep("`") + "a`\n\nb",
  "fence lines": rep("```\n\nx\n\n"),
  "bold openers": rep("**a"),
  "underscores": rep("_a"),
  "stars": rep("*"),
  "spaces": rep(" ") + "x",
  "repeat and spaces": "- [ ] t 🔁" + rep(" ") + "x",
  "due and spaces": "- [ ] t 📅" + rep(" ") + "x",
  "repeat runs": "- [ ] " + rep("🔁 a "),
  "image markers": rep("<!--img:attachments/a "),
  "marker dashes": "<!--img:attachments/" + rep("-"),
  "letters": rep("a"),
  "tags then word": rep("#a ") + "x",
  "quotes": rep("> "),
  "quoted lists": rep("> - "),
  "ordered lists": rep("1. "),
  "anchored quotes": rep("> x ^a\n"),
  "tasks": rep("- [ ] x\n"),
  "nested tasks": Array.from({ length: 400 }, (_, i) => " ".repeat(i % 40) + "- [x] t 📅 2026-01-01\n").join(""),
  "carets": rep(" ^a"),
  "frontmatter": "---\n" + rep("a: b\n"),
  "unclosed frontmatter": "---\n" + rep("- x\n"),
  "definitions": rep("[^1]: x\n"),
  "line feeds": rep("\n"),
  "crlf": rep("\r\n"),
  "hashes": rep("#"),
  "angles": rep(">"),
  "dashes": rep("-"),
  "brackets": rep("[]"),
  "pipes in links": rep("[[|]]|"),
  "cache lines": rep("<!--voice-ai-cache:e30-->\n"),
  "summary quote": "> **S · AI**\n" + rep("> - p\n"),
  "html comments": rep("<!--"),
  "emoji": rep("😀⏫"),
  "repeat suffixes": "every day" + rep(" when done"),
};

// Generous test timeouts: the per-call bound above is what is checked, not the total run time.
describe("fuzz: memo text format and task syntax", { timeout: 300_000 }, () => {
  it("warms up and calibrates", () => {
    for (const [, fn] of ALL_PARSERS) fn("# t\n- [ ] a 📅 2026-01-01\n[[memo:a|b]] <!--img:attachments/a-->");
    calibrate();
    expect(budgetMs).toBeLessThanOrEqual(8 * BUDGET_MS);
  });

  beforeEach(calibrate);

  it("random token soup: no exception, no slow call", () => {
    fc.assert(
      fc.property(tokenSoup, (text) => {
        expect(slowParsers(text)).toEqual([]);
      }),
      { seed: 20260310, numRuns: 300 },
    );
  });

  it.each(Object.entries(ADVERSARIAL))("adversarial: %s", (name, text) => {
    expect(slowParsers(text, TEXT_PARSERS)).toEqual([]);
    expect(slowParsers(text.slice(0, MEMO), PARSE_PARSERS)).toEqual([]);
    // Deep nesting is capped before the parse, so it stays cheap at any length.
    if (NESTING.has(name)) expect(slowParsers(text, PARSE_PARSERS)).toEqual([]);
  });

  it("real Markdown files (README files under node_modules)", () => {
    const root = resolve(__dirname, "../../../node_modules");
    const files: string[] = [];
    for (const pkg of readdirSync(root).sort()) {
      const dirs = pkg.startsWith("@") ? readdirSync(join(root, pkg)).map((p) => join(pkg, p)) : [pkg];
      for (const dir of dirs) {
        const file = join(root, dir, "README.md");
        try {
          if (statSync(file).isFile()) files.push(file);
        } catch {
          // no README
        }
      }
    }
    expect(files.length).toBeGreaterThan(50);
    for (const file of files.slice(0, 400)) {
      const text = readFileSync(file, "utf8");
      expect([file, slowParsers(text.slice(0, N), TEXT_PARSERS)]).toEqual([file, []]);
      expect([file, slowParsers(text.slice(0, 4 * MEMO), PARSE_PARSERS)]).toEqual([file, []]);
    }
  });
});
