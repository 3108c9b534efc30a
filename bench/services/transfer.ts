// Measures the shell's fetch and chunked upload against curl on the same loopback server. Bodies and
// chunks travel on the byte route (the web-process extension) only. Runs alternate (curl first on even
// runs, the shell first on odd ones). curl's time is its whole process, start to exit, as a user's
// download program runs; the shell's is the page's call to its last byte, the shell being up already.
// CPU time: curl's user + system time; the shell's whole process tree's (shell, web and network
// processes) over the call.
import { execFile } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildFixture, patternBytes, startHttpServer, type TestServer } from "../../e2e/fixtures/services/servers";
import { exitCode, printRow } from "../row.mjs";
import { treeCpuMs, treeMemKiB, treeMinorFaults } from "../startup/proctree.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const DOWNLOAD = 50 * 1024 * 1024;
const UPLOAD = 10 * 1024 * 1024;
const GOAL_DOWNLOAD = 1.5;

interface Sample {
  ms: number;
  cpuMs: number;
  /** The shell's: minor page faults of its process tree over the call, and its private memory after. */
  faults?: number;
  ussMiB?: number;
}

// Asynchronous: the server answering curl runs in this process. /usr/bin/time reports curl's CPU time.
function curl(args: string[]): Promise<Sample> {
  const t0 = performance.now();
  return new Promise((resolve, reject) =>
    execFile("/usr/bin/time", ["-f", "QVCPU %U %S", "curl", "-s", "-S", "-f", "-o", "/dev/null", ...args], (err, _out, errText) => {
      const ms = performance.now() - t0;
      if (err) return reject(new Error(`curl failed: ${err.message} ${errText}`));
      const m = /QVCPU ([\d.]+) ([\d.]+)/.exec(errText);
      resolve({ ms, cpuMs: m ? (Number(m[1]) + Number(m[2])) * 1000 : NaN });
    }),
  );
}

interface Samples {
  shellDown: Sample[];
  shellUp: Sample[];
  curlDown: Sample[];
  curlUp: Sample[];
}

// One shell session: RUNS downloads and uploads, each beside its curl twin.
async function measure(server: TestServer, uploadFile: string): Promise<Samples> {
  const profile = makeProfile();
  const session = await startDriverSession(profile, { assetDir: await buildFixture(), env: { QV_TEST_API_BASE: server.url } });
  try {
    await session.driver.manage().setTimeouts({ script: 300_000 });
    await session.text("#status");
    const inPage = (body: string, ...args: unknown[]) =>
      session.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1]; const args = Array.prototype.slice.call(arguments, 0, -1);
         (async function () { const qv = window.qv; ${body} }).apply(null, args).then(done, (e) => done({ error: String(e) }));`,
        ...args,
      ) as Promise<any>;
    const bigUrl = `${server.url}/big?n=${DOWNLOAD}`;
    const uploadUrl = `${server.url}/upload/attachment`;
    const out: Samples = { shellDown: [], shellUp: [], curlDown: [], curlUp: [] };
    const pidAnswer = await session.invoke("qv_test_pid", {});
    const pid = pidAnswer.ok as number;
    if (typeof pid !== "number") throw new Error(`no pid of the shell: ${JSON.stringify(pidAnswer)}`);
    const shell = async (f: () => Promise<number>): Promise<Sample> => {
      const cpu0 = treeCpuMs(pid);
      const faults0 = treeMinorFaults(pid);
      const ms = await f();
      return { ms, cpuMs: treeCpuMs(pid) - cpu0, faults: treeMinorFaults(pid) - faults0, ussMiB: treeMemKiB(pid).uss / 1024 };
    };
    // Warm-up of both paths (connections, code).
    await curl([bigUrl]);
    await inPage(`const r = await qv.fetch(args[0]); await r.arrayBuffer();`, `${server.url}/big?n=1048576`);
    await inPage(`window.benchBytes = qv.base64ToBytes(args[0]);`, patternBytes(UPLOAD, 5).toString("base64"));

    const shellDown = () =>
      shell(async () => {
        const d = await inPage(
          `const t0 = performance.now();
           const res = await qv.fetch(args[0]);
           const reader = res.body.getReader(); let n = 0;
           for (;;) { const c = await reader.read(); if (c.done) break; n += c.value.length; }
           return { ms: performance.now() - t0, n };`,
          bigUrl,
        );
        if (d.n !== DOWNLOAD) throw new Error(`download delivered ${d.n} bytes: ${JSON.stringify(d)}`);
        return d.ms;
      });
    const shellUp = () =>
      shell(async () => {
        const u = await inPage(
          `const bytes = window.benchBytes;
           const t0 = performance.now();
           const id = await qv.invoke("attachment_upload_begin", {});
           for (let off = 0; off < bytes.length; off += 1048576) await qv.uploadChunk(id, bytes.subarray(off, off + 1048576));
           const r = await qv.invoke("attachment_upload_finish", { uploadId: id, url: args[0], filename: "upload.bin",
             contentType: "application/octet-stream", voiceDurationSeconds: null, headers: {} });
           return { ms: performance.now() - t0, status: r.status };`,
          uploadUrl,
        );
        if (u.status !== 201) throw new Error(`upload answered ${JSON.stringify(u)}`);
        const got = server.uploads.at(-1)!.body;
        if (!got.includes(patternBytes(4096, 5))) throw new Error("the upload did not carry the file's bytes");
        server.uploads.length = 0;
        return u.ms;
      });
    const curlUp = async () => {
      const r = await curl(["-F", `file=@${uploadFile};type=application/octet-stream`, uploadUrl]);
      server.uploads.length = 0;
      return r;
    };
    for (let i = 0; i < RUNS; i++) {
      if (i % 2) {
        out.shellDown.push(await shellDown());
        out.curlDown.push(await curl([bigUrl]));
        out.shellUp.push(await shellUp());
        out.curlUp.push(await curlUp());
      } else {
        out.curlDown.push(await curl([bigUrl]));
        out.shellDown.push(await shellDown());
        out.curlUp.push(await curlUp());
        out.shellUp.push(await shellUp());
      }
    }
    return out;
  } finally {
    await session.close();
    profile.dispose();
  }
}

async function main(): Promise<number> {
  const server = await startHttpServer();
  const tmp = mkdtempSync(path.join(tmpdir(), "qv-services-bench-"));
  const uploadFile = path.join(tmp, "upload.bin");
  writeFileSync(uploadFile, patternBytes(UPLOAD, 5));
  try {
    console.log(`${RUNS} alternated runs; load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at start`);
    const r = await measure(server, uploadFile);
    const ms = (xs: Sample[]) => xs.map((x) => x.ms);
    const cpu = (xs: Sample[]) => xs.map((x) => x.cpuMs);
    const more = (x: Sample) => (x.faults === undefined ? "" : `, ${x.faults} faults, USS ${x.ussMiB!.toFixed(0)} MiB`);
    for (const [name, xs] of Object.entries(r))
      console.log(`${name}: ${xs.map((x: Sample) => `${x.ms.toFixed(0)} ms (CPU ${x.cpuMs.toFixed(0)}${more(x)})`).join(", ")}`);
    const rows = [
      printRow({
        bench: "download", what: "50 MB through the page's fetch (byte route) vs curl, start to exit", unit: "ms",
        ours: ms(r.shellDown), baseline: ms(r.curlDown), cpuOurs: cpu(r.shellDown), cpuBaseline: cpu(r.curlDown), goal: GOAL_DOWNLOAD,
        note: "the test build (the driver starts it); the byte route is the release one",
      }),
      printRow({
        bench: "upload", what: "10 MB in 1 MiB chunks (byte route) + finish vs curl multipart", unit: "ms",
        ours: ms(r.shellUp), baseline: ms(r.curlUp), cpuOurs: cpu(r.shellUp), cpuBaseline: cpu(r.curlUp),
      }),
    ];
    console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at the end`);
    return exitCode(rows);
  } finally {
    await server.close();
    rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
