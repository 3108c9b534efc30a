// A benchmark page run in the shell's web view: its script bundled as it is (the front end's own modules with
// it), served through the test build's asset folder, and driven through `window.bench` over WebDriver.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { DriverSession } from "../../e2e/src/harness";

/** The page every benchmark shows: its bundle and a status line the driver waits on ("ready"). */
const PAGE = `<!doctype html>
<html>
  <head>
    <meta charset="UTF-8" />
    <script type="module" src="page.js"></script>
  </head>
  <body>
    <p id="status">loading</p>
  </body>
</html>
`;

/** Bundles `<dir>/page.ts` into a fresh folder with the page, which the caller removes. */
export async function buildBenchPage(dir: string, prefix: string): Promise<string> {
  const esbuild = await import("esbuild");
  const out = mkdtempSync(path.join(tmpdir(), prefix));
  await esbuild.build({
    entryPoints: [path.join(dir, "page.ts")],
    bundle: true,
    format: "esm",
    target: "es2022",
    outfile: path.join(out, "page.js"),
    logLevel: "error",
  });
  writeFileSync(path.join(out, "index.html"), PAGE);
  return out;
}

/** Runs `window.bench[method](...args)` in the page and gives its answer; a failure in the page throws here. */
export async function callBench(s: DriverSession, method: string, ...args: unknown[]): Promise<any> {
  const r = (await s.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.bench[arguments[0]](...Array.prototype.slice.call(arguments, 1, -1)).then(done, (e) => done({ benchError: String(e && e.stack || e) }));`,
    method,
    ...args,
  )) as any;
  if (r && typeof r === "object" && "benchError" in r) throw new Error(`${method}: ${r.benchError}`);
  return r;
}

/** Waits for the page's script to say "ready", with a long script timeout for the calls that follow. */
export async function waitForBenchPage(s: DriverSession): Promise<void> {
  await s.driver.manage().setTimeouts({ script: 600_000 });
  for (let i = 0; (await s.text("#status")) !== "ready"; i++) {
    if (i > 300) throw new Error("the bench page did not load");
    await new Promise((r) => setTimeout(r, 50));
  }
}
