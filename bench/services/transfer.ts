// Measures the shell's fetch and chunked upload against curl on the same loopback server. Bodies and
// chunks travel on the byte route (the web-process extension) only.
import { execFile } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildFixture, patternBytes, startHttpServer, type TestServer } from "../../e2e/fixtures/services/servers";

const RUNS = Number(process.argv[2] ?? 5);
const DOWNLOAD = 50 * 1024 * 1024;
const UPLOAD = 10 * 1024 * 1024;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Asynchronous: the server answering curl runs in this process.
function curlMs(args: string[]): Promise<number> {
  return new Promise((resolve, reject) =>
    execFile("curl", ["-s", "-S", "-o", "/dev/null", "-w", "%{time_total}", ...args], (err, out) =>
      err ? reject(err) : resolve(Number(out) * 1000),
    ),
  );
}

interface Samples {
  shellDown: number[];
  shellUp: number[];
}

// One shell session on one route: RUNS downloads and uploads, each right after its curl twin.
async function measure(
  server: TestServer,
  uploadFile: string,
  env: Record<string, string>,
  curl: { down: number[]; up: number[] },
): Promise<Samples> {
  const profile = makeProfile();
  const session = await startDriverSession(profile, { assetDir: await buildFixture(), env: { QV_TEST_API_BASE: server.url, ...env } });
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
    const out: Samples = { shellDown: [], shellUp: [] };
    // Warm-up of both paths (connections, code).
    await curlMs([bigUrl]);
    await inPage(`const r = await qv.fetch(args[0]); await r.arrayBuffer();`, `${server.url}/big?n=1048576`);
    await inPage(`window.benchBytes = qv.base64ToBytes(args[0]);`, patternBytes(UPLOAD, 5).toString("base64"));

    for (let i = 0; i < RUNS; i++) {
      curl.down.push(await curlMs([bigUrl]));
      const d = await inPage(
        `const t0 = performance.now();
         const res = await qv.fetch(args[0]);
         const reader = res.body.getReader(); let n = 0;
         for (;;) { const c = await reader.read(); if (c.done) break; n += c.value.length; }
         return { ms: performance.now() - t0, n };`,
        bigUrl,
      );
      if (d.n !== DOWNLOAD) throw new Error(`download delivered ${d.n} bytes: ${JSON.stringify(d)}`);
      out.shellDown.push(d.ms);

      curl.up.push(await curlMs(["-F", `file=@${uploadFile};type=application/octet-stream`, uploadUrl]));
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
      out.shellUp.push(u.ms);
    }
    return out;
  } finally {
    await session.close();
    profile.dispose();
  }
}

async function main(): Promise<void> {
  const server = await startHttpServer();
  const tmp = mkdtempSync(path.join(tmpdir(), "qv-bench-services-"));
  const uploadFile = path.join(tmp, "upload.bin");
  writeFileSync(uploadFile, patternBytes(UPLOAD, 5));
  try {
    const routes: [string, Record<string, string>][] = [["byte route", {}]];
    const row = (name: string, shell: number[], curl: number[]) => {
      const s = median(shell), c = median(curl);
      console.log(`${name.padEnd(44)} shell ${s.toFixed(1).padStart(8)} ms   curl ${c.toFixed(1).padStart(8)} ms   ratio ${(s / c).toFixed(2)}x`);
    };
    console.log(`median of ${RUNS} runs; load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at start`);
    for (const [name, env] of routes) {
      const curl = { down: [] as number[], up: [] as number[] };
      const r = await measure(server, uploadFile, env, curl);
      row(`download 50 MB (fetch), ${name}`, r.shellDown, curl.down);
      row(`upload 10 MB (chunks), ${name}`, r.shellUp, curl.up);
    }
    console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at the end`);
  } finally {
    await server.close();
    rmSync(tmp, { recursive: true, force: true });
  }
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
