// CPU profile of typing into the memo editor (headless Chromium): where the time of a keystroke goes, by
// function and by source file. Run from the repository root: npx tsx bench/editor/profile.ts [size in KB] [memo|bare]
// (BENCH_KEYS sets the keystrokes; default 200).
import { makeDoc, middleCaret } from "./docs";
import { openBenchPage } from "./open";

const KEYS = Number(process.env.BENCH_KEYS ?? 200);
const KB = Number(process.argv[2] ?? 100);
const KIND = (process.argv[3] ?? "memo") as "memo" | "bare";

interface Node {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
  children?: number[];
}

async function main() {
  const { page, close } = await openBenchPage();
  const doc = makeDoc(KB * 1024);
  await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret), { doc, caret: middleCaret(doc) });
  for (let i = 0; i < 20; i++) await page.evaluate((k) => window.benchType(k, "z"), KIND);

  if (KIND === "memo") {
    const runs: number[] = [];
    for (let i = 0; i < 5; i++) runs.push(await page.evaluate(() => window.benchPass(50)));
    runs.sort((a, b) => a - b);
    console.log(`live-preview pass over the drawn lines: best ${runs[0].toFixed(3)} ms, median ${runs[2].toFixed(3)} ms per run`);
  }
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const times: number[] = [];
  // BENCH_PASS=1 profiles the live-preview pass alone instead of whole keystrokes.
  if (process.env.BENCH_PASS) await page.evaluate((n) => window.benchPass(n), KEYS);
  else for (let i = 0; i < KEYS; i++) {
    const [u] = await page.evaluate(([k, ch]) => window.benchType(k, ch), [KIND, String.fromCharCode(97 + (i % 26))] as const);
    times.push(u);
  }
  const { profile } = (await cdp.send("Profiler.stop")) as { profile: { nodes: Node[]; samples: number[]; timeDeltas: number[] } };
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map<number, number>();
  profile.samples.forEach((id, i) => self.set(id, (self.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000));
  const fnSelf = new Map<string, number>();
  const fileSelf = new Map<string, number>();
  let total = 0;
  for (const [id, ms] of self) {
    const n = byId.get(id)!;
    const file = n.callFrame.url.replace(/^.*?\/(node_modules|web|bench)\//, "$1/").replace(/\?.*$/, "") || "(native)";
    const name = n.callFrame.functionName || "(anonymous)";
    if (name === "(idle)" || name === "(program)") continue;
    total += ms;
    fnSelf.set(`${name}  ${file}:${n.callFrame.lineNumber + 1}`, (fnSelf.get(`${name}  ${file}:${n.callFrame.lineNumber + 1}`) ?? 0) + ms);
    fileSelf.set(file, (fileSelf.get(file) ?? 0) + ms);
  }
  // Inclusive time of our own functions (web/src), each counted once per sample: which of our layers a
  // keystroke's library and native time is spent under.
  const ours = new Map<string, number>();
  profile.samples.forEach((leaf, i) => {
    const ms = (profile.timeDeltas[i] ?? 0) / 1000;
    const seen = new Set<string>();
    for (let id: number | undefined = leaf; id !== undefined; id = parent.get(id)) {
      const f = byId.get(id)!.callFrame;
      if (!f.url.includes("/web/src/")) continue;
      const key = `${f.functionName || "(anonymous)"}  ${f.url.replace(/^.*?\/web\//, "web/").replace(/\?.*$/, "")}:${f.lineNumber + 1}`;
      if (!seen.has(key)) ours.set(key, (ours.get(key) ?? 0) + ms);
      seen.add(key);
    }
  });
  const top = (m: Map<string, number>, n: number) =>
    [...m.entries()].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `  ${(v / KEYS).toFixed(3).padStart(7)} ms/key  ${k}`);
  if (!times.length) times.push(0);
  times.sort((a, b) => a - b);
  console.log(`${KIND}, ${KB} KB, ${KEYS} keys: update+layout p50 ${times[times.length >> 1].toFixed(1)} p95 ${times[Math.floor(times.length * 0.95)].toFixed(1)} ms; sampled busy ${(total / KEYS).toFixed(2)} ms/key`);
  console.log("by file:\n" + top(fileSelf, 15).join("\n"));
  console.log("by function:\n" + top(fnSelf, 30).join("\n"));
  console.log("our functions, inclusive:\n" + top(ours, 30).join("\n"));
  await close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
