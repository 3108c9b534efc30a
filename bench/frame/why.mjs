// Why a module is in the front end's entry chunk: the chain of static imports from the entry to it.
//   node bench/frame/why.mjs <part of a module path> [...]
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const out = mkdtempSync(path.join(os.tmpdir(), "qv-frame-why-"));
const graph = new Map();
let entry;
await build({
  root: path.join(repo, "web"),
  configFile: path.join(repo, "web/vite.config.ts"),
  logLevel: "error",
  build: { outDir: out, emptyOutDir: true, write: false },
  plugins: [
    {
      name: "qv-import-graph",
      moduleParsed(info) {
        graph.set(info.id, info.importedIds);
        if (info.isEntry) entry ??= info.id;
      },
    },
  ],
});
rmSync(out, { recursive: true, force: true });
const from = new Map([[entry, null]]);
const queue = [entry];
while (queue.length) {
  const id = queue.shift();
  for (const next of graph.get(id) ?? []) {
    if (from.has(next)) continue;
    from.set(next, id);
    queue.push(next);
  }
}
const short = (id) => (id.includes("node_modules/") ? id.slice(id.lastIndexOf("node_modules/") + 13) : path.relative(repo, id));
for (const needle of process.argv.slice(2)) {
  const hit = [...from.keys()].find((id) => id.includes(needle));
  if (!hit) {
    console.log(`${needle}: not statically reachable from the entry`);
    continue;
  }
  const chain = [];
  for (let id = hit; id; id = from.get(id)) chain.unshift(short(id));
  console.log(`${needle}:\n  ${chain.join("\n  -> ")}`);
}
