// Start-up to the signed-in layout, from process start, against a bare page in a bare WebKitGTK window.
//   bench/startup/layout.sh [test build dir (default build-test)] [runs (default 7)]
//
// Per run, in alternating order, each launch with a fresh profile:
//   bare page     qv_bench_bare serving bare-page.html: spawn -> its reveal call (the bare page's first paint),
//                 and -> its first animation frame after that call;
//   bare app      qv_bench_bare serving the embedded front end: spawn -> its reveal (the shell's own baseline);
//   signed in     the test build on a copy of a signed-in profile, talking to an address that accepts and never
//                 answers: spawn -> the page's reveal call, and -> the mark "qv-layout-painted" (the root layout
//                 drawn from the start-up snapshot, before any server answer);
//   signed out    the test build on an empty profile against the stand-in server: spawn -> reveal, and -> the
//                 first frame after the sign-in page entered the document.
// The two shell runs serve a copy of the built front end (web/dist) from QV_TEST_ASSET_DIR with one extra
// same-origin script (watch.js) that reports the page's marks on stderr; everything else is the app as built.
// The signed-in profile is made once: a real password sign-in through WebDriver against the stand-in server,
// which leaves the access token, the refresh token and the start-up snapshots where the app keeps them.
// Rows for bench/all.sh: the signed-in layout and the sign-in page against their bare floors, with the CPU
// time of each process tree; no goal (the goal is against the previous build; the release-path start-up
// goal is bench/startup/firstframe.sh's).
import { spawn, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Profile } from "../../e2e/src/harness";
import { freshProfile, LAUNCH_TIMEOUT_MS, signedInProfile, silentAddress, standIn } from "./profile.mts";
import { exitCode, printRow, type Row } from "../row.mjs";
import { killTree, median, percentile, treeCpuMs } from "./proctree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const runs = Number(process.argv[3] ?? 7);
const shellBin = path.join(buildDir, "quorvale");
const bareBin = path.join(buildDir, "qv_bench_bare");
process.env.QV_BINARY = shellBin; // the WebDriver harness launches this one too

const work = mkdtempSync(path.join(tmpdir(), "qv-bench-layout-"));
const cleanups: Array<() => unknown> = [() => rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })];
async function cleanUp(): Promise<void> {
  while (cleanups.length) await cleanups.pop()!();
}

// ---------------------------------------------------------------- the front end, with the watcher

/** A copy of the built front end whose index.html also loads watch.js (a file: the page's policy allows no new inline script). */
function assetCopy(): string {
  const dist = path.join(repo, "web", "dist");
  if (!existsSync(path.join(dist, "index.html"))) throw new Error("web/dist is missing; build first with scripts/build.sh");
  const dir = path.join(work, "assets");
  cpSync(dist, dir, { recursive: true });
  cpSync(path.join(here, "watch.js"), path.join(dir, "qv-bench-watch.js"));
  const index = readFileSync(path.join(dir, "index.html"), "utf8");
  if (!index.includes("</head>")) throw new Error("web/dist/index.html has no </head>");
  writeFileSync(path.join(dir, "index.html"), index.replace("</head>", '<script src="/qv-bench-watch.js"></script></head>'));
  return dir;
}

// ---------------------------------------------------------------- one launch

interface Variant {
  name: string;
  bin: string;
  args?: string[];
  env?: Record<string, string>;
  template?: Profile;
  /** The report that ends the run (besides the reveal): a "[test] bench <what> <ms>" line. */
  until?: string;
}

interface Launch {
  reveal: number; // ms from spawn to the reveal line
  cpuAtReveal: number;
  end?: number; // ms from spawn to the `until` report
  cpuAtEnd?: number;
  marks: Record<string, number>; // page-side marks, ms since the page's time origin
  navStart?: number; // ms from spawn to the page's time origin
}

async function launch(v: Variant): Promise<Launch | null> {
  const profile = freshProfile(v.template);
  const spawnEpoch = performance.timeOrigin + performance.now();
  const t0 = performance.now();
  const proc: ChildProcess = spawn(v.bin, v.args ?? [], {
    env: { ...process.env, ...profile.env, NO_AT_BRIDGE: "1", ...v.env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const out: Launch = { reveal: NaN, cpuAtReveal: NaN, marks: {} };
  const lines: string[] = [];
  const ok = await new Promise<boolean>((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${v.name}: not done within ${LAUNCH_TIMEOUT_MS} ms:\n${lines.join("\n")}`)), LAUNCH_TIMEOUT_MS);
    const finish = (r: boolean) => {
      clearTimeout(timer);
      resolve(r);
    };
    proc.stderr!.on("data", (d: Buffer) => {
      const now = performance.now();
      buf += d.toString("utf8");
      let i: number;
      while ((i = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        lines.push(line);
        if (line.includes("[main] revealed by the page")) {
          out.reveal = now - t0;
          out.cpuAtReveal = treeCpuMs(proc.pid!);
        } else if (line.includes("did not reveal")) {
          // Only on an overloaded machine: the page was slower than the shell's fallback.
          return finish(false);
        }
        const m = line.match(/^\[test\] bench (.+) (-?[\d.]+)$/);
        if (m) {
          if (m[1] === "time-origin") out.navStart = Number(m[2]) - spawnEpoch;
          else out.marks[m[1].replace(/^mark /, "")] = Number(m[2]);
          if (m[1] === v.until || m[1] === `mark ${v.until}`) {
            out.end = now - t0;
            out.cpuAtEnd = treeCpuMs(proc.pid!);
          }
        }
        if (!Number.isNaN(out.reveal) && (!v.until || out.end !== undefined)) return finish(true);
      }
    });
    proc.on("exit", (c) => reject(new Error(`${v.name} exited with ${c}:\n${lines.join("\n")}`)));
  }).finally(async () => {
    await killTree(proc);
    rmSync(profile.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });
  return ok ? out : null;
}

// ---------------------------------------------------------------- the runs

function row(name: string, xs: number[]): string {
  if (!xs.length) return `${name}: no runs`;
  return `${name}: median ${median(xs).toFixed(0)} ms, p95 ${percentile(xs, 95).toFixed(0)} ms (runs: ${xs.map((x) => x.toFixed(0)).join(", ")})`;
}

async function main(): Promise<Row[]> {
  for (const bin of [shellBin, bareBin])
    if (!existsSync(bin)) throw new Error(`${bin} is missing: build the test build with the bench target first`);
  const assets = assetCopy();
  const server = await standIn(work, cleanups);
  const silent = (await silentAddress(cleanups))!;
  process.stdout.write("preparing the signed-in profile ... ");
  const signedIn = await signedInProfile(server, cleanups, { assetDir: assets });
  console.log("done");

  const variants: Variant[] = [
    { name: "bare page", bin: bareBin, args: [path.join(here, "bare-page.html")], until: "painted" },
    { name: "bare app", bin: bareBin },
    {
      name: "signed in",
      bin: shellBin,
      template: signedIn,
      env: { QV_TEST_ASSET_DIR: assets, QV_TEST_API_BASE: silent },
      until: "qv-layout-painted",
    },
    { name: "signed out", bin: shellBin, env: { QV_TEST_ASSET_DIR: assets, QV_TEST_API_BASE: server }, until: "sign-in-painted" },
  ];
  const results = new Map<string, Launch[]>(variants.map((v) => [v.name, []]));
  const lost = new Map<string, string[]>(variants.map((v) => [v.name, []]));
  for (const v of variants) await launch(v); // warm the file cache (and fail early); not counted
  for (let i = 0; i < runs; i++) {
    // Each run starts with the next variant, so none always runs first or after the same one.
    const order = variants.map((_, k) => variants[(i + k) % variants.length]);
    for (const v of order) {
      const r = await launch(v).catch((e: Error) => {
        console.log(`${v.name}: run ${i + 1} failed, not counted: ${e.message.split("\n")[0]}`);
        lost.get(v.name)!.push(`run ${i + 1} failed (${e.message.split("\n")[0]})`);
        return undefined;
      });
      if (r === undefined) continue;
      if (r) results.get(v.name)!.push(r);
      else {
        console.log(`${v.name}: run ${i + 1} was slower than the shell's reveal fallback (machine overloaded); not counted`);
        lost.get(v.name)!.push(`run ${i + 1} slower than the reveal fallback`);
      }
    }
  }

  const of = (name: string, pick: (l: Launch) => number | undefined) =>
    results.get(name)!.map(pick).filter((x): x is number => x !== undefined && !Number.isNaN(x));
  const lines = [
    row("bare page, spawn -> reveal (its first paint)", of("bare page", (l) => l.reveal)),
    row("bare page, spawn -> its first frame after the reveal call", of("bare page", (l) => l.end)),
    row("bare app (qv_bench_bare, embedded front end), spawn -> reveal", of("bare app", (l) => l.reveal)),
    row("signed in, spawn -> reveal (first paint)", of("signed in", (l) => l.reveal)),
    row("signed in, spawn -> layout painted", of("signed in", (l) => l.end)),
    row("signed out, spawn -> reveal (first paint)", of("signed out", (l) => l.reveal)),
    row("signed out, spawn -> sign-in page painted", of("signed out", (l) => l.end)),
  ];
  for (const l of lines) console.log(l);
  const withUser = of("signed in", (l) => l.marks["user-row"]);
  console.log(`signed in: the painted layout showed the user's row in ${withUser.filter((x) => x === 1).length} of ${withUser.length} runs`);
  // CPU time of the whole tree (program, web and network processes): it moves much less with the load.
  const cpu = (name: string, pick: (l: Launch) => number | undefined) => {
    const xs = of(name, pick);
    return xs.length ? `${median(xs).toFixed(0)} ms` : "-";
  };
  for (const v of variants)
    console.log(`${v.name}: CPU time of the tree, medians: to the reveal ${cpu(v.name, (l) => l.cpuAtReveal)}` + (v.until ? `, to ${v.until} ${cpu(v.name, (l) => l.cpuAtEnd)}` : ""));

  // Where the time goes in the shell runs: spawn -> the page's time origin (process, web process, first
  // request), then the page's own marks from its time origin.
  type Step = [string, (l: Launch) => number | undefined];
  const bareSteps: Step[] = [
    ["spawn->page origin", (l) => l.navStart],
    ["->reveal-requested", (l) => l.marks["reveal-requested"]],
    ["->painted", (l) => l.marks["painted"]],
  ];
  for (const name of ["bare page", "signed in", "signed out"]) {
    const ls = results.get(name)!;
    const steps: Step[] = name === "bare page" ? bareSteps : [
      ["spawn->page origin", (l) => l.navStart],
      ["->boot-start", (l) => l.marks["qv-boot-start"]],
      ["->first-render", (l) => l.marks["qv-first-render"]],
      ["->reveal-requested", (l) => l.marks["qv-reveal-requested"]],
      ["->revealed", (l) => l.marks["qv-revealed"]],
      ...(name === "signed in"
        ? ([
            ["->layout-mounted", (l: Launch) => l.marks["qv-layout-mounted"]],
            ["->layout-painted", (l: Launch) => l.marks["qv-layout-painted"]],
          ] as Step[])
        : ([
            ["->sign-in-mounted", (l: Launch) => l.marks["sign-in-mounted"]],
            ["->sign-in-painted", (l: Launch) => l.marks["sign-in-painted"]],
          ] as Step[])),
    ];
    const parts = steps.map(([label, pick]) => {
      const xs = ls.map(pick).filter((x): x is number => x !== undefined);
      return `${label} ${xs.length ? median(xs).toFixed(0) : "-"}`;
    });
    console.log(`${name}, medians in ms (page marks from the page's time origin): ${parts.join(", ")}`);
  }

  // A side with runs missing is a failed comparison, not a smaller sample.
  const failure = (...names: string[]) => {
    const why = names.flatMap((n) => lost.get(n)!.map((w) => `${n}: ${w}`));
    return why.length ? why.join("; ") : undefined;
  };
  const note = "test build, front end served from a folder with a watcher; no goal here: the goal is against the previous build";
  const compare = (what: string, ours: string, oursAt: "reveal" | "end", base: string, baseAt: "reveal" | "end") =>
    printRow({
      bench: "startup layout", what, unit: "ms",
      ours: of(ours, (l) => l[oursAt]), baseline: of(base, (l) => l[baseAt]),
      cpuOurs: of(ours, (l) => (oursAt === "end" ? l.cpuAtEnd : l.cpuAtReveal)),
      cpuBaseline: of(base, (l) => (baseAt === "end" ? l.cpuAtEnd : l.cpuAtReveal)),
      note, failure: failure(ours, base),
    });
  const rows = [
    compare("spawn -> signed-in layout painted vs the bare page's first frame after its reveal", "signed in", "end", "bare page", "end"),
    compare("spawn -> signed-in reveal (first paint) vs the bare page's reveal", "signed in", "reveal", "bare page", "reveal"),
    compare("spawn -> sign-in page painted vs the bare program's reveal of the embedded front end", "signed out", "end", "bare app", "reveal"),
  ];
  console.log(`load average at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  return rows;
}

let code = 1;
try {
  code = exitCode(await main());
} catch (e) {
  console.error(e);
} finally {
  await cleanUp();
}
process.exit(code);
