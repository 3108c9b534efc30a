// The app lock's PIN hash (PBKDF2-SHA256, 600,000 iterations, 32-byte salt, 256 bits): WebCrypto in the
// shell's page (test build, under Xvfb) against Node's crypto.pbkdf2Sync (OpenSSL) on the same inputs,
// alternating run by run. While the page derives, a spinner animates and the page records the longest gap
// between animation frames: the lock screen must keep drawing.
// Usage (repo root): xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx bench/applock/pbkdf2.mts [build-test] [runs]
import { pbkdf2Sync, randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { exitCode, printRow } from "../row.mjs";
import { makeProfile, spawnShell } from "../../e2e/src/harness";

const buildDir = process.argv[2] ?? "build-test";
const runs = Number(process.argv[3] ?? 7);
process.env.QV_BINARY ??= path.resolve(buildDir, "quorvale");
const ITERATIONS = 600_000;

const profile = makeProfile();
const dataDir = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop");
mkdirSync(dataDir, { recursive: true });
const pageDir = mkdtempSync(path.join(tmpdir(), "qv-bench-pbkdf2-"));
writeFileSync(
  path.join(pageDir, "index.html"),
  `<!doctype html><html><head><meta charset="UTF-8"><title>pbkdf2</title><script src="/page.js"></script>` +
    `<style>@keyframes s{to{transform:rotate(360deg)}}#s{width:40px;height:40px;border:4px solid #888;border-top-color:#000;border-radius:50%;animation:s 1s linear infinite}</style>` +
    `</head><body><div id="s"></div></body></html>`,
);
writeFileSync(
  path.join(pageDir, "page.js"),
  `const bridge = window.__QV_BRIDGE__;
   if (bridge.label !== "main") throw new Error("main only");
   const fromB64 = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
   (async () => {
     await bridge.invoke("reveal_main_window", {});
     for (let n = 0; ; n++) {
       const go = ${JSON.stringify(dataDir)} + "/go-" + n;
       while (!(await bridge.invoke("plugin:fs|exists", { path: go }))) await new Promise((r) => setTimeout(r, 20));
       const read = await bridge.invoke("plugin:fs|read_file", { path: go });
       const input = JSON.parse(typeof read === "string" ? atob(read) : new TextDecoder().decode(new Uint8Array(read)));
       let last = performance.now(), gap = 0, running = true;
       const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (running) requestAnimationFrame(frame); };
       requestAnimationFrame((t) => { last = t; requestAnimationFrame(frame); });
       await new Promise((r) => setTimeout(r, 50));
       const t0 = performance.now();
       const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(input.pin), "PBKDF2", false, ["deriveBits"]);
       const bits = new Uint8Array(await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: fromB64(input.salt), iterations: ${ITERATIONS} }, key, 256));
       const ms = performance.now() - t0;
       running = false;
       await bridge.invoke("qv_test_report", { line: "derived " + n + " " + ms.toFixed(1) + " " + gap.toFixed(1) + " " + btoa(String.fromCharCode(...bits)) });
     }
   })();`,
);

const shell = spawnShell(profile, { assetDir: pageDir });
const page: number[] = [];
const node: number[] = [];
const gaps: number[] = [];
let failure: string | undefined;
try {
  await shell.waitForLine(/\[main\] revealed by the page/, 30_000);
  for (let n = 0; n < runs; n++) {
    const pin = String(100000 + ((n * 7919) % 900000));
    const salt = randomBytes(32);
    // Node first on even runs, the page first on odd ones.
    const viaNode = () => {
      const t0 = performance.now();
      const out = pbkdf2Sync(pin, salt, ITERATIONS, 32, "sha256").toString("base64");
      node.push(performance.now() - t0);
      return out;
    };
    const viaPage = async () => {
      // Whole before the page can see it.
      writeFileSync(path.join(dataDir, `.go-${n}`), JSON.stringify({ pin, salt: salt.toString("base64") }));
      renameSync(path.join(dataDir, `.go-${n}`), path.join(dataDir, `go-${n}`));
      const m = await shell.waitForLine(new RegExp(`\\[test\\] derived ${n} ([0-9.]+) ([0-9.]+) (\\S+)`), 60_000);
      page.push(Number(m[1]));
      gaps.push(Number(m[2]));
      return m[3]!;
    };
    let a: string, b: string;
    if (n % 2 === 0) {
      a = viaNode();
      b = await viaPage();
    } else {
      b = await viaPage();
      a = viaNode();
    }
    if (a !== b) throw new Error(`run ${n}: the page's hash differs from OpenSSL's`);
  }
} catch (e) {
  failure = String(e);
} finally {
  await shell.stop();
  profile.dispose();
  rmSync(pageDir, { recursive: true, force: true });
}

const rows = [
  printRow({ bench: "applock", what: "PBKDF2-SHA256 600k, 32-byte salt: page WebCrypto vs OpenSSL", unit: "ms", ours: page, baseline: node, goal: 1.3, failure }),
  printRow({
    bench: "applock",
    what: "longest gap between animation frames while deriving (ms; goal < 50)",
    unit: "ms",
    ours: gaps,
    baseline: gaps.map(() => 50),
    goal: 1,
    // The gaps of a busy machine vary run to run; what counts is that each stays under the limit.
    maxSpread: 5,
    failure,
    note: `baseline is the 50 ms limit; longest of all runs ${gaps.length ? Math.max(...gaps).toFixed(0) : "-"} ms`,
  }),
];
process.exit(exitCode(rows));
