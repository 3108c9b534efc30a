// scratch: page faults per process over a 50 MB download
import { readFileSync } from "node:fs";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildFixture, startHttpServer } from "../../e2e/fixtures/services/servers";
import { tree } from "../startup/proctree.mjs";

function faults(root: number) {
  const out: Record<string, [number, number]> = {};
  for (const pid of tree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out[`${name}:${pid}`] = [Number(f[7]), Number(f[11]) + Number(f[12])];
    } catch {}
  }
  return out;
}
const server = await startHttpServer();
const profile = makeProfile();
const s = await startDriverSession(profile, { assetDir: await buildFixture(), env: { QV_TEST_API_BASE: server.url } });
await s.driver.manage().setTimeouts({ script: 300_000 });
await s.text("#status");
const pid = (await s.invoke("qv_test_pid", {})).ok as number;
const N = Number(process.env.N ?? 50 * 1024 * 1024);
for (let i = 0; i < Number(process.env.RUNS ?? 4); i++) {
  const f0 = faults(pid);
  const d = (await s.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; (async () => { const t0 = performance.now();
     const res = await window.qv.fetch(arguments[0]); const reader = res.body.getReader(); let n = 0, k = 0;
     for (;;) { const c = await reader.read(); if (c.done) break; n += c.value.length; k++; }
     return { ms: performance.now() - t0, n, k }; })().then(done, (e) => done({ error: String(e) }));`,
    `${server.url}/big?n=${N}`,
  )) as any;
  const f1 = faults(pid);
  const diff = Object.entries(f1).map(([k, [mf, t]]) => `${k} minflt+${mf - (f0[k]?.[0] ?? 0)} cpu+${(t - (f0[k]?.[1] ?? 0)) * 10}ms`);
  console.log(JSON.stringify(d), diff.join(" | "));
}
for (const p of tree(pid)) {
  try {
    const name = readFileSync(`/proc/${p}/comm`, "utf8").trim();
    if (!name.startsWith("WebKitWeb")) continue;
    const sm = readFileSync(`/proc/${p}/smaps`, "utf8").split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/);
    for (const m of sm) {
      const [lo, hi] = m.slice(0, m.indexOf(" ")).split("-").map((x) => parseInt(x, 16));
      const rss = Number(/^Rss:\s+(\d+)/m.exec(m)?.[1] ?? 0);
      const thp = Number(/^AnonHugePages:\s+(\d+)/m.exec(m)?.[1] ?? 0);
      const flags = /^VmFlags:(.*)$/m.exec(m)?.[1] ?? "";
      if (rss > 8192 || thp > 0) console.log(name, p, `size ${((hi - lo) / 2 ** 20).toFixed(0)} MiB rss ${rss} kB thp ${thp} kB`, flags.includes(" hg") ? "hg" : "", m.split("\n")[0].slice(0, 120));
    }
  } catch (e) { console.log(String(e)); }
}
await s.close();
profile.dispose();
server.close?.();
process.exit(0);
