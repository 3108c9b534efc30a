// Keystroke to paint in a voice memo of 60 paragraphs of 200 characters with the recording's time chips,
// against the same memo editor without them, in headless Chromium. The memo has a title line the recording
// does not have, so the paragraphs are matched by text (the costly path), and typing goes into a paragraph
// mid-memo, so its text stops matching exactly on the first key. The editors alternate key by key in one
// page, so the rows carry no CPU time per side.
// Run from the repository root: npx tsx bench/editor/anchors.ts (BENCH_ROUNDS, default 5; BENCH_KEYS per
// round, default 60). Goal: p95 within 1.2x of the editor without chips.
import { exitWith, printRow, quantile, type Row } from "../row.mjs";
import { KINDS, keyRound, type Kind } from "./keys";
import { openBenchPage } from "./open";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const KEYS = Number(process.env.BENCH_KEYS ?? 60);
const PARAGRAPHS = 60;
const LENGTH = 200;

// A seeded generator of made-up words, so that paragraphs differ as speech does (a small shared vocabulary
// would make unrelated paragraphs look alike to the character comparison).
function words(seed: number): () => string {
  let x = seed * 2654435761 >>> 0 || 1;
  const next = () => ((x ^= x << 13), (x ^= x >>> 17), (x ^= x << 5), (x >>>= 0));
  return () => {
    let w = "";
    const n = 2 + (next() % 7);
    for (let i = 0; i < n; i++) w += "abcdefghijklmnopqrstuvwxyz"[next() % 26];
    return w;
  };
}

/** A paragraph of about LENGTH characters in sentences of 6 to 12 words, seeded by its index. */
function paragraph(n: number): string[] {
  const word = words(n + 1);
  const out: string[] = [];
  let len = 0;
  let k = n * 7 + 3;
  while (len < LENGTH) {
    const ws = [];
    const count = 6 + (k++ % 7);
    for (let i = 0; i < count; i++) ws.push(word());
    const s = ws.join(" ");
    const sentence = s[0]!.toUpperCase() + s.slice(1) + ".";
    out.push(sentence);
    len += sentence.length + 1;
  }
  return out;
}

function voiceMemo() {
  const sentences: { text: string; start: number; end: number }[] = [];
  const paragraphs: string[] = [];
  let t = 0;
  for (let p = 0; p < PARAGRAPHS; p++) {
    const ss = paragraph(p);
    for (const s of ss) {
      // 3 s per sentence, and 5 s of silence between paragraphs; no paragraph runs 10 s before its last sentence
      sentences.push({ text: s, start: t, end: t + 2 });
      t += 2.2;
    }
    t += 5;
    paragraphs.push(ss.join(" "));
  }
  const doc = `Meeting notes\n\n${paragraphs.join("\n\n")}`;
  return { doc, sentences, marks: [30, 300, 900] };
}

async function main(): Promise<Row[]> {
  const { page, close } = await openBenchPage();
  const { doc, sentences, marks } = voiceMemo();
  const voice = { attachmentName: "attachments/rec", sentences, marks };
  const mid = doc.split("\n\n").slice(0, PARAGRAPHS / 2 + 1).join("\n\n").length + 2 + 80;
  const p95: Record<Kind, number[]> = { bare: [], memo: [] };
  let chips = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await page.evaluate(({ doc, caret, voice }) => window.benchMount(doc, caret, { voice }), { doc, caret: mid, voice });
    chips = await page.evaluate(() => document.querySelectorAll("#memo .cm-voice-anchor").length);
    const focus = (k: Kind) => page.evaluate((k) => window.benchFocus(k), k);
    // Warm-up keys are not counted.
    for (const k of KINDS) {
      await focus(k);
      for (let i = 0; i < 5; i++) await page.keyboard.press("z");
    }
    await page.waitForTimeout(300);
    const lat = await keyRound(page, KEYS, focus, round);
    for (const k of KINDS) p95[k].push(quantile(lat[k], 0.95));
  }
  const after = await page.evaluate(() => document.querySelectorAll("#memo .cm-voice-anchor").length);
  const rows = [
    printRow({
      bench: "voice anchors",
      what: `key to paint p95, voice memo of ${PARAGRAPHS} paragraphs x ${LENGTH} characters: time chips on vs off (headless Chromium)`,
      unit: "ms",
      ours: p95.memo,
      baseline: p95.bare,
      goal: 1.2,
      note: `chips drawn ${chips} (after typing ${after}); on ${p95.memo.map((x) => x.toFixed(1)).join(" ")}; off ${p95.bare.map((x) => x.toFixed(1)).join(" ")}; no CPU time: the editors alternate in one page`,
    }),
  ];
  await close();
  return rows;
}

void exitWith(main());
