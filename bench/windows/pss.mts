// Memory of the extra windows: the whole process tree's PSS once settled, the main window alone against the
// main window plus the quick-memo window and two note windows, signed in with memos shown.
//   xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx bench/windows/pss.mts [test build dir (default build-test)] [runs (default 3)]
// Runs alternate (alone, with windows, with windows, alone, ...) on one signed-in profile against the stand-in server.
// The quick-memo window exists hidden in both cases (the shell creates it at start); "with windows" shows it.
// Rows for bench/all.sh: PSS and USS with the windows against alone, with the CPU time of the tree from start
// to settled; and the PSS per extra window against the allowed 60 MiB.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer } from "@quorvale/server";
import { createAccount, directClient, signIn } from "../../web/tests/sync/testing/profile";
import { agreeToTerms, makeProfile, startDriverSession, waitFor, type DriverSession } from "../../e2e/src/harness";
import { readFileSync } from "node:fs";
import { exitCode, printRow } from "../row.mjs";
import { median, tree, treeCpuMs, treeMemKiB } from "../startup/proctree.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build-test");
const runs = Number(process.argv[3] ?? 3);
process.env.QV_BINARY = path.join(buildDir, "quorvale");
const SETTLE_MS = 6_000;
const GOAL_MIB_PER_WINDOW = 60;

const dataDir = mkdtempSync(path.join(tmpdir(), "qv-bench-windows-"));
const server = await startServer({ dataDir, port: 0, accessTtlSeconds: 7 * 24 * 3600, log: () => {} });
const account = await createAccount(server.url);
const client = directClient(server.url, await signIn(server.url, account));
for (let i = 0; i < 20; i++) await client.createMemo({ memo: { content: `# Bench memo ${i}\n\n${"Some words of the memo. ".repeat(20)}` } });
const profile = makeProfile();

async function call<T>(app: DriverSession, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

async function open(): Promise<DriverSession> {
  const app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  return app;
}

const cards = (app: DriverSession) => app.driver.executeScript<number>("return document.querySelectorAll('[data-memo-name]').length");

// Signed in once, with memos to show.
{
  const app = await open();
  await (await app.find("[data-testid=provider-password]", 60_000)).click();
  await (await app.find("[data-testid=password-username]")).sendKeys(account.username);
  await (await app.find("[data-testid=password-password]")).sendKeys(account.password);
  await agreeToTerms(app);
  await (await app.find("[data-testid=password-submit]")).click();
  await app.find("[data-testid=sidebar]", 60_000);
  await waitFor(async () => (await cards(app)) >= 2, 60_000, "the memos listed");
  await app.close();
}

interface Memory {
  pss: number;
  uss: number;
  cpu: number;
}

async function measure(withWindows: boolean): Promise<Memory> {
  const app = await open();
  try {
    await app.find("[data-testid=sidebar]", 60_000);
    await waitFor(async () => (await cards(app)) >= 2, 60_000, "the memos listed");
    if (withWindows) {
      await call(app, "qv_test_show_quick_memo");
      const names = await app.driver.executeScript<string[]>(
        "return [...document.querySelectorAll('[data-memo-name]')].slice(0, 2).map((e) => e.getAttribute('data-memo-name'))",
      );
      for (const name of names) {
        const { label } = await call<{ label: string }>(app, "open_note_window", { name });
        await waitFor(async () => (await call<{ title: string }>(app, "qv_test_window_geometry", { label })).title.startsWith("Bench memo"), 30_000, "a note window with its memo");
      }
    }
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const pid = await call<number>(app, "qv_test_pid");
    if (process.env.QV_BENCH_DEBUG)
      for (const p of tree(pid)) {
        try {
          const comm = readFileSync(`/proc/${p}/comm`, "utf8").trim();
          const pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, "utf8"))?.[1] ?? 0);
          console.log(`  ${withWindows ? "with" : "alone"} ${p} ${comm} ${(pss / 1024).toFixed(0)} MiB`);
        } catch {
          // gone
        }
      }
    const { pss, uss } = treeMemKiB(pid);
    return { pss: pss / 1024, uss: uss / 1024, cpu: treeCpuMs(pid) };
  } finally {
    await app.close();
  }
}

const alone: Memory[] = [];
const more: Memory[] = [];
const failures: string[] = [];
const mib = (m: Memory) => `PSS ${m.pss.toFixed(0)} MiB, USS ${m.uss.toFixed(0)} MiB`;
for (let i = 0; i < runs; i++) {
  // A run that fails costs the comparison, not just a sample: both sides of it are dropped.
  try {
    let a: Memory, m: Memory;
    if (i % 2) {
      m = await measure(true);
      a = await measure(false);
    } else {
      a = await measure(false);
      m = await measure(true);
    }
    alone.push(a);
    more.push(m);
    console.log(`run ${i + 1}: main alone ${mib(a)}; with quick memo + 2 note windows ${mib(m)}`);
  } catch (e) {
    const why = `run ${i + 1} failed: ${String((e as Error).message ?? e).split("\n")[0]}`;
    console.log(why);
    failures.push(why);
  }
}
const failure = failures.length ? failures.join("; ") : undefined;
const note = "CPU from start to settled, whole tree";
const rows = (["pss", "uss"] as const).map((k) =>
  printRow({
    bench: "windows", what: `tree ${k.toUpperCase()} settled, main + quick memo + 2 note windows vs main alone`, unit: "MiB",
    ours: more.map((m) => m[k]), baseline: alone.map((m) => m[k]),
    cpuOurs: more.map((m) => m.cpu), cpuBaseline: alone.map((m) => m.cpu), note, failure,
  }),
);
// Each run's own increase, so that a run's neighbours on the machine weigh on both of its sides alike.
const perWindow = more.map((m, i) => (m.pss - alone[i].pss) / 3);
rows.push(
  printRow({
    bench: "windows", what: "tree PSS per extra window vs the allowed 60 MiB", unit: "MiB",
    ours: perWindow, baseline: perWindow.map(() => GOAL_MIB_PER_WINDOW), goal: 1, failure,
    note: ["baseline: the budget", more.length && `USS per extra window ${(median(more.map((m, i) => (m.uss - alone[i].uss) / 3))).toFixed(1)} MiB`].filter(Boolean).join("; "),
  }),
);
profile.dispose();
await server.close();
rmSync(dataDir, { recursive: true, force: true });
process.exit(exitCode(rows));
