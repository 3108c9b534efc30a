// Editor keystrokes and list scrolling inside the shell's own web view (the test build's WebKitGTK under
// Xvfb, driven through WebDriver), each against its floor loaded in the same view:
//   key to painted frame   the memo editor against a bare CodeMirror Markdown editor, 5 KB and 100 KB memos:
//                          real key events (WebDriver key actions into the focused editor), timed in the page
//                          from the key event's time stamp to the frame after the one that shows the change;
//   scrolling              a 10,000-memo virtual list of memo cards against the same list of plain text rows:
//                          frame intervals (what the user sees, held to the view's frame clock) and the main
//                          thread's work per frame (scroll handling, render and layout of new rows).
// Ours and the floor alternate run by run; each run gives one sample (its p95), the rows carry the medians of
// the runs, their spread and the CPU time of the shell's process tree (shell, web and network processes; not
// the driver, whose share is the same for both) per key or per run.
//   bench/shellview/run.sh [test build dir (default build-test)] [runs (default 7)]
// BENCH_KEYS: keys per editor and run (default 30); BENCH_FRAMES: frames per scrolling run (default 240);
// BENCH_PAGE_DIR: a folder to build the page into once and reuse; BENCH_PARTS: comma-separated parts of the
// parts' names to run only those (e.g. "tables,scrolling").
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeProfile, processesOn, startDriverSession, waitFor, type DriverSession } from "../../e2e/src/harness";
import { exitCode, printRow, type Row } from "../row.mjs";
import { linkedCaret, makeDoc, makeLinkedDoc, middleCaret } from "../editor/docs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const RUNS = Number(process.argv[3] ?? 7);
const KEYS = Number(process.env.BENCH_KEYS ?? 30);
const FRAMES = Number(process.env.BENCH_FRAMES ?? 240);
const ONLY = process.env.BENCH_PARTS?.split(",").filter(Boolean);
const BENCH = "shellview";
process.env.QV_BINARY = path.join(buildDir, "quorvale");

const p95 = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(0.95 * s.length) - 1))];
};

/** CPU ms (user + system) used so far by the processes running on the profile, the driver left out. */
function cpuMs(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (stat.includes("(WebKitWebDriver)")) continue;
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // gone meanwhile
    }
  }
  return (ticks * 1000) / 100;
}

type Kind = "bare" | "memo";

interface EditorCase {
  label: string;
  doc: string;
  caret: number;
  /** Typing in a table cell (the grid's cell; the row's source line in the bare editor). */
  cell?: boolean;
  /** Memo links resolved to titles, as a composer shows them. */
  labels?: boolean;
  goal?: number;
}

async function editorRuns(app: DriverSession, pids: () => number[], c: EditorCase, rows: Row[]): Promise<void> {
  const d = app.driver;
  const { label } = c;
  await d.executeAsyncScript("window.shellBenchMode('editor'); window.benchMount(arguments[0], arguments[1], arguments[2]).then(arguments[3])", c.doc, c.caret, { labels: !!c.labels });
  const type = async (k: Kind, n: number) => {
    const focused = await d.executeAsyncScript<boolean>(
      "const [k, cell, done] = arguments; (cell ? Promise.resolve(window.benchFocusCell(k)) : window.benchFocus(k).then(() => true)).then(done)",
      k,
      !!c.cell,
    );
    if (!focused) throw new Error(`no table cell to type in (${k})`);
    for (let i = 0; i < n; i++) {
      const had = await d.executeScript<number>("return window.benchKeyLatencies[arguments[0]].length", k);
      await d.actions().sendKeys(String.fromCharCode(97 + (i % 26))).perform();
      await d.executeAsyncScript(
        `const [k, n, done] = arguments;
         const t = setTimeout(() => done(false), 10000);
         const poll = () => (window.benchKeyLatencies[k].length > n ? (clearTimeout(t), done(true)) : setTimeout(poll, 5));
         poll();`,
        k,
        had,
      );
    }
  };
  // Warm-up (first-use compilation) is not counted.
  for (const k of ["bare", "memo"] as const) await type(k, 10);
  const samples: Record<Kind, number[]> = { bare: [], memo: [] };
  const medians: Record<Kind, number[]> = { bare: [], memo: [] };
  const cpu: Record<Kind, number[]> = { bare: [], memo: [] };
  for (let r = 0; r < RUNS; r++) {
    for (const k of r % 2 ? (["memo", "bare"] as const) : (["bare", "memo"] as const)) {
      await d.executeScript("window.benchKeyLatencies[arguments[0]] = []", k);
      const c0 = cpuMs(pids());
      await type(k, KEYS);
      cpu[k].push((cpuMs(pids()) - c0) / KEYS);
      const xs = await d.executeScript<number[]>("return window.benchKeyLatencies[arguments[0]]", k);
      samples[k].push(p95(xs));
      medians[k].push(xs.sort((a, b) => a - b)[xs.length >> 1]);
    }
  }
  const note = `CPU per key; ${KEYS} keys a run`;
  rows.push(printRow({ bench: BENCH, what: `key to painted frame p95, ${label}: memo editor vs bare CodeMirror`, unit: "ms", ours: samples.memo, baseline: samples.bare, cpuOurs: cpu.memo, cpuBaseline: cpu.bare, goal: c.goal, note }));
  rows.push(printRow({ bench: BENCH, what: `key to painted frame median, ${label}`, unit: "ms", ours: medians.memo, baseline: medians.bare, note }));
  // The frame budget: the memo editor's p95 against 16 ms.
  if (c.labels) rows.push(printRow({ bench: BENCH, what: `key to painted frame p95 against the 16 ms frame, ${label}`, unit: "ms", ours: samples.memo, baseline: samples.memo.map(() => 16), goal: 1, note: "memo editor only" }));
}

async function scrollRuns(app: DriverSession, pids: () => number[], rows: Row[]): Promise<void> {
  const d = app.driver;
  await d.executeScript("window.shellBenchMode('list')");
  type Out = { deltas: number[]; work: number[]; mounted: number; first: string };
  const run = (plain: boolean) => d.executeAsyncScript<Out>("window.bench.scroll(arguments[0], 60, arguments[1]).then(arguments[2])", FRAMES, plain);
  // Warm-up: both lists once.
  await run(true);
  await run(false);
  const frames = { plain: [] as number[], cards: [] as number[] };
  const work = { plain: [] as number[], cards: [] as number[] };
  const cpu = { plain: [] as number[], cards: [] as number[] };
  let mounted = 0;
  for (let r = 0; r < RUNS; r++) {
    for (const k of r % 2 ? (["cards", "plain"] as const) : (["plain", "cards"] as const)) {
      const c0 = cpuMs(pids());
      const out = await run(k === "plain");
      cpu[k].push(cpuMs(pids()) - c0);
      frames[k].push(p95(out.deltas));
      work[k].push(p95(out.work));
      if (k === "cards") mounted = out.mounted;
      if (!out.first) throw new Error(`the ${k} list showed no rows while scrolling`);
    }
  }
  const note = `${FRAMES} frames of 60 px a run; CPU per run; ${mounted} cards mounted at the end`;
  rows.push(printRow({ bench: BENCH, what: "scrolling 10,000 memos, frame interval p95: cards vs plain rows", unit: "ms", ours: frames.cards, baseline: frames.plain, cpuOurs: cpu.cards, cpuBaseline: cpu.plain, goal: 1.3, note }));
  rows.push(printRow({ bench: BENCH, what: "scrolling 10,000 memos, main-thread work per frame p95", unit: "ms", ours: work.cards, baseline: work.plain, note: "scroll handling, render and layout, free of the frame clock" }));
}

async function main(): Promise<number> {
  const out = mkdtempSync(path.join(os.tmpdir(), "qv-bench-shellview-"));
  const profile = makeProfile();
  let app: DriverSession | undefined;
  const rows: Row[] = [];
  try {
    // Built by vite in a process of its own: this script's loader renames functions in ways the bundle cannot run.
    // BENCH_PAGE_DIR reuses a page built before (the build takes minutes on a busy machine).
    const page = process.env.BENCH_PAGE_DIR ? path.resolve(process.env.BENCH_PAGE_DIR) : out;
    if (!existsSync(path.join(page, "index.html"))) {
      execFileSync("npx", ["vite", "build", "--config", path.join(here, "vite.config.mjs")], { stdio: "inherit", env: { ...process.env, QV_BENCH_OUT: page } });
    }
    const open = async () => {
      app = await startDriverSession(profile, { assetDir: page });
      await app.driver.manage().window().setRect({ width: 1640, height: 900 });
      await waitFor(() => app!.driver.executeScript<boolean>("return window.shellBenchReady === true && !!window.bench"), 120_000, "the bench page");
      // A busy machine makes a scrolling run take minutes; the driver's 30 s default would end it.
      await app.driver.manage().setTimeouts({ script: 15 * 60_000 });
    };
    await open();
    const pids = () => processesOn(profile);
    console.log(`in the shell's web view (WebKitGTK, Xvfb); ${RUNS} runs a side, alternating; ${os.cpus().length} cores, load ${os.loadavg().map((x) => x.toFixed(1)).join(" ")}`);
    // A part that fails gives a failed row, and the others still run.
    const part = async (what: string, fn: () => Promise<void>) => {
      if (ONLY && !ONLY.some((p) => what.includes(p))) return;
      const seen = app!.output().length;
      try {
        await fn();
      } catch (e) {
        // The web process may have ended under the part (the shell says so and reloads the page once): the
        // row names that, not only the driver's error for the script it was running.
        const ended = app!.output().slice(seen).find((l) => l.includes("ended unexpectedly"));
        const message = String((e as Error).message ?? e).split("\n")[0];
        rows.push(printRow({ bench: BENCH, what, unit: "ms", ours: [], baseline: [], failure: ended ? `${message} (the web process ended: ${ended.trim()})` : message }));
        // The page's state, or the session itself, went with it: the next part starts on a fresh session.
        const alive = await app!.driver.executeScript<boolean>("return window.shellBenchReady === true").catch(() => false);
        if (ended || !alive) {
          console.log(`starting a new session after "${what}" failed`);
          await app!.close();
          await open();
        }
      }
    };
    const plain = (kb: number) => makeDoc(kb * 1024);
    const [small, large, linked] = [plain(5), plain(100), makeLinkedDoc(100 * 1024)];
    const cases: EditorCase[] = [
      { label: "5 KB memo", doc: small, caret: middleCaret(small) },
      { label: "100 KB memo", doc: large, caret: middleCaret(large), goal: 1.3 },
      { label: "100 KB with 20 tables and 200 links, paragraph", doc: linked, caret: linkedCaret(linked), labels: true, goal: 1.5 },
      { label: "100 KB with 20 tables and 200 links, table cell", doc: linked, caret: linkedCaret(linked), labels: true, cell: true, goal: 1.5 },
    ];
    for (const c of cases) await part(`key to painted frame, ${c.label}`, () => editorRuns(app!, pids, c, rows));
    await part("scrolling 10,000 memos", () => scrollRuns(app!, pids, rows));
    console.log(`load at the end ${os.loadavg().map((x) => x.toFixed(1)).join(" ")}`);
    for (const r of rows) {
      const ratio = r.ratio === null ? "no ratio" : `${r.ratio.toFixed(2)}x`;
      console.log(`  ${r.what}: ours ${r.ours} ${r.unit}, floor ${r.baseline} ${r.unit}, ${ratio}, spread ${r.spread}, ${r.status}${r.note ? ` (${r.note})` : ""}`);
    }
    return exitCode(rows);
  } finally {
    await app?.close();
    profile.dispose();
    rmSync(out, { recursive: true, force: true });
  }
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
