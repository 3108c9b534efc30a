// Gathering the task items of 2,000 memos of about 1.6 KB (what the store and the todo page do on load),
// against the bare Markdown parse of the same texts in the same run; then gathering again over the
// unchanged memos (answered by the parse cache keyed by content).
// Run from the repo root: npx tsx bench/format/gather.ts
// Goals: cold gathering at most 1.3x the bare parse; repeated gathering at least 20x faster than cold.

import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { MEMO_SYNTAX } from "../../web/src/markdown/parse";
import { clearTaskCache, parseTasks, splitTaskMeta } from "../../web/src/tasks/index";
import { median, memos, time } from "./memos";

// The library parse of the memo grammar (GFM, math, no setext headings), without anything of ours.
const extensions = [gfm(), ...(MEMO_SYNTAX.extensions ?? [])];
const mdastExtensions = [gfmFromMarkdown(), ...(MEMO_SYNTAX.mdastExtensions ?? [])];
const bareParse = (text: string) => fromMarkdown(text, { extensions, mdastExtensions });

/** What a todo list needs of every memo: its top-level tasks with their metadata. */
function gather(contents: string[]): number {
  let items = 0;
  for (const content of contents) {
    for (const task of parseTasks(content)) {
      if (task.parentTask) continue;
      splitTaskMeta(task.content);
      items++;
    }
  }
  return items;
}

function run(label: string, contents: string[], rounds: number): void {
  const bytes = contents.reduce((n, c) => n + c.length, 0);
  // Warm both paths up on other texts so that neither pays for compilation in the measured rounds.
  const warm = memos(200, 99, 1);
  for (let i = 0; i < 3; i++) {
    warm.forEach(bareParse);
    clearTaskCache();
    gather(warm);
  }
  const bare: number[] = [];
  const cold: number[] = [];
  const again: number[] = [];
  let items = 0;
  for (let round = 0; round < rounds; round++) {
    // Fresh string objects each round: nothing can come from a previous round's cache.
    const texts = contents.map((c) => (" " + c).slice(1));
    const measureBare = () => bare.push(time(() => texts.forEach(bareParse)));
    // Alternate which side runs first so that neither always inherits the other's garbage.
    if (round % 2 === 1) measureBare();
    clearTaskCache();
    cold.push(time(() => (items = gather(texts))));
    again.push(time(() => gather(texts)));
    if (round % 2 === 0) measureBare();
  }
  const b = median(bare);
  const c = median(cold);
  const a = median(again);
  console.log(
    `${label}: ${contents.length} memos, ${(bytes / contents.length / 1024).toFixed(2)} KB each, ${items} top-level task items\n` +
      `  bare parse      ${b.toFixed(1)} ms\n` +
      `  gather (cold)   ${c.toFixed(1)} ms  = ${(c / b).toFixed(2)}x the bare parse (goal <= 1.3x)\n` +
      `  gather (again)  ${a.toFixed(1)} ms  = ${(c / a).toFixed(0)}x faster than cold (goal >= 20x)`,
  );
}

const rounds = Number(process.argv[2] ?? 4);
run("every memo with tasks", memos(2000, 1, 1), rounds);
run("60 % of memos with tasks", memos(2000, 2, 0.6), rounds);
