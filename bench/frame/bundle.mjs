// What the front end's entry chunk holds, by package and source folder, and which chunks it loads at once.
//   node bench/frame/bundle.mjs [chunk name ...]
// Everything listed for the entry is fetched, parsed and evaluated before the page's first render; name
// other chunks (e.g. RootLayout MainLayout, which boot awaits for a signed-in user) to see theirs too.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const out = mkdtempSync(path.join(os.tmpdir(), "qv-frame-bundle-"));
const result = await build({
  root: path.join(repo, "web"),
  configFile: path.join(repo, "web/vite.config.ts"),
  logLevel: "error",
  build: { outDir: out, emptyOutDir: true },
});
const chunks = (Array.isArray(result) ? result[0] : result).output.filter((c) => c.type === "chunk");
const byName = new Map(chunks.map((c) => [c.fileName, c]));

function group(id) {
  const nm = id.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/);
  if (nm) return nm[1];
  const rel = path.relative(repo, id).split(path.sep);
  return rel.slice(0, Math.min(rel.length - 1, 4)).join("/");
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`.padStart(10);
const wanted = process.argv.slice(2);
const named = chunks.filter((c) => c.isEntry || wanted.some((w) => c.name === w));
for (const entry of named) {
  // the entry and every chunk it imports statically: all of it runs before the entry's own code
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    for (const i of byName.get(name)?.imports ?? []) visit(i);
  };
  visit(entry.fileName);
  const groups = new Map();
  let total = 0;
  for (const name of seen) {
    const c = byName.get(name);
    total += c.code.length;
    for (const [id, m] of Object.entries(c.modules)) groups.set(group(id), (groups.get(group(id)) ?? 0) + m.renderedLength);
  }
  console.log(`${entry.fileName}: ${kb(total)} loaded before boot (${seen.size} chunks)`);
  for (const name of seen) console.log(`  ${kb(byName.get(name).code.length)}  ${name}`);
  console.log("  by source:");
  for (const [g, n] of [...groups].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${kb(n)}  ${g}`);
  const dynamic = new Set([...seen].flatMap((name) => byName.get(name).dynamicImports));
  console.log(`  loads on demand: ${[...dynamic].filter((d) => !seen.has(d)).length} chunks`);
}
rmSync(out, { recursive: true, force: true });
