// The clipped-article model of a 100,000-character article with a 2,000-character link card summary,
// against the bare Markdown-to-plain-text conversion of the same text; and the same memo asked again
// (unchanged content), which should cost next to nothing.
// Run from the repo root: npx tsx bench/clip/article.ts (BENCH_RUNS, default 31)

import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import { buildClipArticle } from "../../web/src/clip/article";
import { plainTextOfMarkdown } from "../../web/src/format/titles";
import { rand } from "../format/memos";
import { exitCode, printRow } from "../row.mjs";

const RUNS = Number(process.env.BENCH_RUNS) || 31;
const r = rand(35);
const WORDS = "the sea tide moon harbour lamp pier north wind ship rope salt 潮汐 港口 灯塔 月亮 海风".split(" ");
const sentence = (n: number) => Array.from({ length: n }, () => WORDS[Math.floor(r() * WORDS.length)]).join(" ");

// An article as the clipper saves it: title, byline, paragraphs with links and emphasis, some lists,
// quotes, a code block and picture lines.
function article(length: number): string {
  const parts = ["# Harbour lights of the north", "[Ada King](https://a.example/u/ada)", "2026-01-05 · 阅读 12 分钟 · 1,234 次浏览", ""];
  let size = parts.join("\n").length;
  let i = 0;
  while (size < length) {
    const k = r();
    let block: string;
    if (k < 0.6) block = `${sentence(20)} [${sentence(2)}](https://a.example/p/${i}) **${sentence(3)}** ${sentence(25)}.`;
    else if (k < 0.75) block = [`- ${sentence(8)}`, `- ${sentence(6)}`, `- *${sentence(4)}*`].join("\n");
    else if (k < 0.85) block = `> ${sentence(18)}`;
    else if (k < 0.9) block = ["```js", `const lamp${i} = ${i};`, "```"].join("\n");
    else if (k < 0.95) block = `## ${sentence(5)}`;
    else block = `![](https://img.a.example/${i}.jpg)`;
    parts.push(block, "");
    size += block.length + 2;
    i++;
  }
  return parts.join("\n").slice(0, length);
}

const TEXT = article(100_000);
let SUMMARY = "";
while (SUMMARY.length < 2000) SUMMARY += `${sentence(12)}. `;
SUMMARY = SUMMARY.slice(0, 2000);
// Distinct texts per run defeat the model's memory for the cold side.
const variants = Array.from({ length: RUNS + 5 }, (_, i) => `${TEXT}\n\n${"z".repeat(i + 1)}`);
const card = { captureKind: "article", url: "https://a.example/p/1", summary: SUMMARY, author: "Ada King" };
const memos = variants.map((content) => create(MemoSchema, { name: "memos/c1", content, linkCard: card }));

const cpuNow = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};

type Side = "bare" | "model";
const times: Record<Side, number[]> = { bare: [], model: [] };
const cpu: Record<Side, number[]> = { bare: [], model: [] };
const again: number[] = [];
const againBare: number[] = [];
// Warm-up: both compiled at their top tier before timing.
for (let i = 0; i < 5; i++) {
  buildClipArticle(memos[i]!);
  plainTextOfMarkdown(variants[i]!);
}
let chars = 0;
for (let i = 0; i < RUNS; i++) {
  const memo = memos[i + 5]!;
  const text = variants[i + 5]!;
  for (const side of i % 2 ? (["bare", "model"] as const) : (["model", "bare"] as const)) {
    const c = cpuNow();
    const t = performance.now();
    if (side === "bare") plainTextOfMarkdown(text);
    else chars = buildClipArticle(memo).characterCount;
    times[side].push(performance.now() - t);
    cpu[side].push(cpuNow() - c);
  }
  // The same memo content again, as a re-render asks for it (a new memo object with the same text and card).
  const same = create(MemoSchema, { name: "memos/c1", content: text, linkCard: card });
  let t = performance.now();
  buildClipArticle(same);
  again.push(performance.now() - t);
  t = performance.now();
  plainTextOfMarkdown(text);
  againBare.push(performance.now() - t);
}

console.log(`article ${TEXT.length} chars, summary ${SUMMARY.length} chars, body count ${chars}`);
const rows = [
  printRow({
    bench: "clip article",
    what: "buildClipArticle on a 100,000-character article with a 2,000-character summary vs plain-text conversion of it",
    unit: "ms",
    ours: times.model,
    baseline: times.bare,
    cpuOurs: cpu.model,
    cpuBaseline: cpu.bare,
    goal: 1.5,
    note: "cold model (distinct texts) per call",
  }),
  printRow({
    bench: "clip article",
    what: "buildClipArticle on unchanged content (memoised) vs plain-text conversion of it",
    unit: "ms",
    ours: again,
    baseline: againBare,
    goal: 0.05,
    note: "a new memo object with the same text and link card",
  }),
];
process.exitCode = exitCode(rows);
