// The open-source licence list, gathered when the front end is built from the packages it depends on as
// installed (their package.json and licence file). Run by the build only; the page gets the result as the
// module "virtual:licences".
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";

export interface LicenceEntry {
  name: string;
  version: string;
  licence: string;
  text: string;
}

function packageDir(name: string, from: string): string | null {
  let dir = from;
  for (;;) {
    const candidate = join(dir, "node_modules", name, "package.json");
    if (existsSync(candidate)) return dirname(candidate);
    const up = dirname(dir);
    if (up === dir) return null;
    dir = up;
  }
}

export function collectLicences(webDir: string): LicenceEntry[] {
  const own = JSON.parse(readFileSync(join(webDir, "package.json"), "utf8")) as { dependencies?: Record<string, string> };
  const out: LicenceEntry[] = [];
  for (const name of Object.keys(own.dependencies ?? {}).sort()) {
    if (name.startsWith("@quorvale/") || name.startsWith("@types/")) continue;
    const dir = packageDir(name, webDir);
    if (!dir) continue;
    const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as { version?: string; license?: string | { type?: string } };
    const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.|$)/i.test(f));
    out.push({
      name,
      version: pkg.version ?? "",
      licence: typeof pkg.license === "string" ? pkg.license : (pkg.license?.type ?? ""),
      text: file ? readFileSync(join(dir, file), "utf8").trim() : "",
    });
  }
  return out;
}

/** The Vite plugin that serves the list as "virtual:licences". */
export function licencesPlugin(webDir: string) {
  const id = "virtual:licences";
  const resolved = "\0" + id;
  return {
    name: "quorvale-licences",
    resolveId: (source: string) => (source === id ? resolved : null),
    load: (loaded: string) => (loaded === resolved ? `export default ${JSON.stringify(collectLicences(webDir))};` : null),
  };
}

