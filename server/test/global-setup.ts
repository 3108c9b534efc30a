// The tests import the generated protocol code; generate it when it is missing or older than the .proto files.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export default function setup(): void {
  const proto = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "proto");
  const index = join(proto, "gen", "index.ts");
  const dir = join(proto, "api", "v1");
  const newest = Math.max(...readdirSync(dir).map((f) => statSync(join(dir, f)).mtimeMs));
  if (!existsSync(index) || statSync(index).mtimeMs < newest) {
    execFileSync(process.execPath, [join(proto, "scripts", "generate.mjs")], { stdio: "inherit" });
  }
}
