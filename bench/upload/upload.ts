// A 50 MB attachment through `uploadFiles` in the real shell (the page's uploader: name query, 1 MiB
// chunks on the byte route, the shell's multipart post) against `curl -F file=@…` to the same stand-in
// route, alternating (curl first on even runs). curl's time is its whole process, start to exit; the
// shell's is the page's call, the shell being up already. CPU: curl's user + system; the shell's whole
// process tree's (shell, web and network processes) over the call. The stand-in runs in this process for
// both sides. Memory: the peak growth over each upload of the page (web process) and of the shell
// process, anonymous and shared-memory pages sampled every 20 ms, against the file's size: flat means far
// below it.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { startServer } from "@quorvale/server";
import { makeProfile, signInWithPassword, standInCall, startDriverSession, waitFor } from "../../e2e/src/harness";
import { exitWith, printRow, type Row } from "../row.mjs";
import { children, treeCpuMs } from "../startup/proctree.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const SIZE = 50 * 1024 * 1024;
const MIB = 1024 * 1024;
const GOAL = 2;
/** Peak growth allowed over one upload, as a share of the file's size. */
const MEMORY_GOAL = 0.25;

/** The same bytes here and in the page: xorshift32, little-endian words (no compressor shortens them). */
const NOISE_SOURCE = `(size) => {
  const out = new Uint8Array(size);
  const words = new Uint32Array(out.buffer, 0, size >>> 2);
  let x = 0x9e3779b9;
  for (let i = 0; i < words.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x >>> 0; }
  return out;
}`;
const noise = eval(NOISE_SOURCE) as (size: number) => Uint8Array;

interface Sample {
  ms: number;
  cpuMs: number;
}

/**
 * Private memory of a process, KiB: its anonymous and shared-memory pages, from the kernel's counters.
 * Not smaps_rollup: that walks every mapping under the process's memory-map lock, 20-30 ms for a web
 * process, so sampling it every 20 ms stalled the page's own allocations and slowed the measured side
 * several-fold (curl, not sampled, paid nothing).
 */
function privateKiB(pid: number): number {
  try {
    const text = readFileSync(`/proc/${pid}/status`, "utf8");
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return field("RssAnon") + field("RssShmem");
  } catch {
    return 0;
  }
}

/** The shell's web processes (the pages). */
function webProcesses(shell: number): number[] {
  return ((children() as Map<number, number[]>).get(shell) ?? []).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

/** Samples page and shell memory while `work` runs; the peak growth of each over its start, KiB. */
async function peakGrowth<T>(shell: number, work: () => Promise<T>): Promise<{ result: T; page: number; shell: number }> {
  const pages = webProcesses(shell);
  const pageNow = () => pages.reduce((n, pid) => n + privateKiB(pid), 0);
  const page0 = pageNow();
  const shell0 = privateKiB(shell);
  let page = 0;
  let own = 0;
  const sample = () => {
    page = Math.max(page, pageNow() - page0);
    own = Math.max(own, privateKiB(shell) - shell0);
  };
  const timer = setInterval(sample, 20);
  try {
    const result = await work();
    sample();
    return { result, page, shell: own };
  } finally {
    clearInterval(timer);
  }
}

function curlUpload(file: string, url: string, token: string): Promise<Sample & { body: string }> {
  const t0 = performance.now();
  return new Promise((resolve, reject) =>
    execFile(
      "/usr/bin/time",
      ["-f", "QVCPU %U %S", "curl", "-s", "-S", "-f", "-H", `Authorization: Bearer ${token}`, "-F", `file=@${file};type=application/octet-stream`, url],
      { maxBuffer: 1 << 20 },
      (err, out, errText) => {
        const ms = performance.now() - t0;
        if (err) return reject(new Error(`curl failed: ${err.message} ${errText}`));
        const m = /QVCPU ([\d.]+) ([\d.]+)/.exec(errText);
        resolve({ ms, cpuMs: m ? (Number(m[1]) + Number(m[2])) * 1000 : NaN, body: out });
      },
    ),
  );
}

/** A new user of the stand-in and its access token (the stand-in's JSON routes). */
async function account(url: string): Promise<{ username: string; password: string; token: string }> {
  const username = `bench${Date.now() % 1_000_000}`;
  const password = "upload bench password";
  await standInCall(url, "UserService/CreateUser", { user: { username, password } });
  const res = await standInCall<{ accessToken: string }>(url, "AuthService/SignIn", { passwordCredentials: { username, password } });
  return { username, password, token: res.accessToken };
}

async function main(): Promise<Row[]> {
  const tmp = mkdtempSync(path.join(tmpdir(), "qv-upload-bench-"));
  mkdirSync(path.join(tmp, "server"));
  const server = await startServer({ dataDir: path.join(tmp, "server"), port: 0, log: () => {} });
  const profile = makeProfile();
  const file = path.join(tmp, "big.bin");
  const bytes = noise(SIZE);
  writeFileSync(file, bytes);
  const digest = createHash("sha256").update(bytes).digest("hex");
  let session: Awaited<ReturnType<typeof startDriverSession>> | null = null;
  try {
    console.log(`${RUNS} alternated runs of ${SIZE / MIB} MiB; load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at start`);
    const user = await account(server.url);
    const token = user.token;
    session = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
    const app = session;
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await signInWithPassword(app, user, { english: true });
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__"), 60_000, "the sync probe");
    const pid = (await app.invoke("qv_test_pid")).ok as number;
    if (typeof pid !== "number") throw new Error("no pid of the shell");
    // The file in the page, made there (the same bytes as curl's).
    await app.driver.executeScript(`window.benchFile = new File([(${NOISE_SOURCE})(arguments[0])], "big.bin", { type: "application/octet-stream" });`, SIZE);

    const remove = (name: string) => standInCall(server.url, "AttachmentService/DeleteAttachment", { name }, token);
    const stored = async (name: string, filename: string) => {
      const res = await fetch(`${server.url}/file/${name}/${encodeURIComponent(filename)}`, { headers: { Authorization: `Bearer ${token}` } });
      return createHash("sha256").update(Buffer.from(await res.arrayBuffer())).digest("hex");
    };
    const ours = async (check: boolean): Promise<Sample & { page: number; shell: number }> => {
      const cpu0 = treeCpuMs(pid);
      const { result, page, shell } = await peakGrowth(pid, () =>
        app.driver.executeAsyncScript<{ ms?: number; made?: { name: string; filename: string; size: number }[]; error?: string }>(
          `const done = arguments[arguments.length - 1];
           const t0 = performance.now();
           window.__QV_SYNC_PROBE__.uploadFiles([window.benchFile]).then(
             (made) => done({ ms: performance.now() - t0, made }), (e) => done({ error: String(e) }));`,
        ),
      );
      const cpuMs = treeCpuMs(pid) - cpu0;
      const made = result.made?.[0];
      if (!made || result.ms === undefined) throw new Error(`uploadFiles failed: ${JSON.stringify(result)}`);
      if (made.size !== SIZE) throw new Error(`the server holds ${made.size} bytes`);
      if (check && (await stored(made.name, made.filename)) !== digest) throw new Error("the stored file differs from the page's");
      await remove(made.name);
      return { ms: result.ms, cpuMs, page, shell };
    };
    const baseline = async (check: boolean): Promise<Sample> => {
      const r = await curlUpload(file, `${server.url}/upload/attachment`, token);
      const made = JSON.parse(r.body) as { name: string; filename: string };
      if (check && (await stored(made.name, made.filename)) !== digest) throw new Error("curl's stored file differs");
      await remove(made.name);
      return r;
    };

    // Warm-up of both paths, with the stored bytes checked.
    await ours(true);
    await baseline(true);
    const shellSide: (Sample & { page: number; shell: number })[] = [];
    const curlSide: Sample[] = [];
    for (let i = 0; i < RUNS; i++) {
      if (i % 2) {
        shellSide.push(await ours(false));
        curlSide.push(await baseline(false));
      } else {
        curlSide.push(await baseline(false));
        shellSide.push(await ours(false));
      }
    }
    const fmt = (xs: Sample[]) => xs.map((x) => `${x.ms.toFixed(0)} ms (CPU ${x.cpuMs.toFixed(0)})`).join(", ");
    console.log(`uploadFiles: ${fmt(shellSide)}`);
    console.log(`curl: ${fmt(curlSide)}`);
    console.log(`peak growth per upload, MiB: page ${shellSide.map((s) => (s.page / 1024).toFixed(1)).join(", ")}; shell ${shellSide.map((s) => (s.shell / 1024).toFixed(1)).join(", ")}`);
    const fileMiB = shellSide.map(() => SIZE / MIB);
    const memoryNote = `peak private (anonymous + shared-memory) growth over one upload against the file's ${SIZE / MIB} MiB (goal: under a quarter)`;
    const rows = [
      printRow({
        bench: "upload", what: "50 MB attachment: uploadFiles in the shell vs curl -F to the same route", unit: "ms",
        ours: shellSide.map((s) => s.ms), baseline: curlSide.map((s) => s.ms),
        cpuOurs: shellSide.map((s) => s.cpuMs), cpuBaseline: curlSide.map((s) => s.cpuMs), goal: GOAL,
        note: "CPU: the shell's process tree vs curl's process; the stand-in serves both in the bench's process",
      }),
      printRow({
        bench: "upload", what: "page memory over a 50 MB upload vs the file's size", unit: "MiB",
        ours: shellSide.map((s) => s.page / 1024), baseline: fileMiB, goal: MEMORY_GOAL, maxSpread: Infinity, note: memoryNote,
      }),
      printRow({
        bench: "upload", what: "shell memory over a 50 MB upload vs the file's size", unit: "MiB",
        ours: shellSide.map((s) => s.shell / 1024), baseline: fileMiB, goal: MEMORY_GOAL, maxSpread: Infinity, note: memoryNote,
      }),
    ];
    console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at the end`);
    return rows;
  } finally {
    await session?.close();
    profile.dispose();
    await server.close();
    rmSync(tmp, { recursive: true, force: true });
  }
}

void exitWith(main());
