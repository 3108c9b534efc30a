// The import rules of the front end, checked on the source files themselves: no import cycles; the pure
// text folders stay free of the platform, React and the DOM; the store is reached only through its index;
// the test scaffolding of web/tests is never reached from the app.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

const EXTENSIONS = [".ts", ".tsx", "/index.ts", "/index.tsx", ""];

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

const onDisk = (path: string) => isFile(join(SRC, path));

function resolveSpecifier(from: string, spec: string, exists: (path: string) => boolean): string {
  if (!spec.startsWith(".")) return spec;
  const base = relative(SRC, resolve(dirname(join(SRC, from)), spec));
  for (const ext of EXTENSIONS) {
    if (exists(base + ext)) return base + ext;
  }
  // A file that does not exist: keep the written path so the failure names it.
  return base;
}

/** The files and packages one source text imports or re-exports, types and `import()` included: a loop
 *  through a type or a lazy load still ties the two files to each other. */
export function importsOf(file: string, text: string, exists: (path: string) => boolean = onDisk): string[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const edges: string[] = [];
  const add = (spec: ts.Node | undefined) => {
    if (spec && ts.isStringLiteralLike(spec)) edges.push(resolveSpecifier(file, spec.text, exists));
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) add(node.moduleSpecifier);
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) add(node.arguments[0]);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) add(node.argument.literal);
    ts.forEachChild(node, visit);
  };
  visit(source);
  return edges;
}

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts")) out.push(relative(SRC, path));
  }
  return out.sort();
}

/** Every cycle of the graph, each named once from its least file. */
export function findCycles(graph: Map<string, string[]>): string[][] {
  const cycles = new Map<string, string[]>();
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  let next = 0;
  // Tarjan's components; inside each, one shortest cycle through every member names the loop to cut.
  const components: string[][] = [];
  const strong = (v: string): void => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        strong(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) === index.get(v)) {
      const component: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        component.push(w);
      } while (w !== v);
      const selfLoop = component.length === 1 && (graph.get(v) ?? []).includes(v);
      if (component.length > 1 || selfLoop) components.push(component.sort());
    }
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) strong(v);
  for (const component of components) {
    const members = new Set(component);
    for (const start of component) {
      // Breadth-first from `start` back to itself, inside the component.
      const prev = new Map<string, string>();
      const queue = [start];
      let found = false;
      while (queue.length && !found) {
        const v = queue.shift()!;
        for (const w of graph.get(v) ?? []) {
          if (!members.has(w)) continue;
          if (w === start) {
            const path = [v];
            while (path[0] !== start) path.unshift(prev.get(path[0])!);
            const least = path.indexOf([...path].sort()[0]);
            const named = [...path.slice(least), ...path.slice(0, least)];
            cycles.set(named.join(" -> "), named);
            found = true;
            break;
          }
          if (!prev.has(w) && w !== start) {
            prev.set(w, v);
            queue.push(w);
          }
        }
      }
    }
  }
  return [...cycles.values()];
}

const PURE_TEXT = ["format/", "tasks/", "markdown/"];
const OFF_LIMITS_FOR_PURE_TEXT = [/^api\//, /^platform\//, /^frame\//, /^(react|react-dom)(\/|$)/, /(^|[/-])react([/-]|$)/, /^dompurify$/];

function importRuleFaults(edges: Map<string, string[]>): { cycles: string[]; pureText: string[]; storeIndex: string[]; tests: string[] } {
  const cycles = findCycles(edges).map((c) => [...c, c[0]].join(" -> "));
  const pureText: string[] = [];
  const storeIndex: string[] = [];
  const tests: string[] = [];
  for (const [file, list] of edges) {
    for (const to of list) {
      if (to.startsWith("../tests/")) tests.push(`${file} imports ${to}`);
      if (PURE_TEXT.some((p) => file.startsWith(p)) && OFF_LIMITS_FOR_PURE_TEXT.some((re) => re.test(to))) {
        pureText.push(`${file} imports ${to}`);
      }
      if (!file.startsWith("store/") && to.startsWith("store/") && to !== "store/index.ts") {
        storeIndex.push(`${file} imports ${to}`);
      }
    }
  }
  return { cycles, pureText, storeIndex, tests };
}

function graphOf(files: Record<string, string>): Map<string, string[]> {
  const exists = (path: string) => path in files;
  return new Map(Object.entries(files).map(([file, text]) => [file, importsOf(file, text, exists)]));
}

describe("import rules of web/src", () => {
  const files = sourceFiles(SRC);
  const edges = new Map(files.map((file) => [file, importsOf(file, readFileSync(join(SRC, file), "utf8"))]));
  const faults = importRuleFaults(edges);

  it("reads the graph: a known import of the entry resolves to its file", () => {
    expect(files).toContain("main.tsx");
    expect(edges.get("frame/boot/boot.tsx")).toContain("frame/App.tsx");
  });

  it("has no import cycle", () => {
    expect(faults.cycles).toEqual([]);
  });

  it("keeps format, tasks and markdown free of the platform, React and the DOM", () => {
    expect(faults.pureText).toEqual([]);
  });

  it("reaches the store only through its index", () => {
    expect(faults.storeIndex).toEqual([]);
  });

  it("never reaches the test scaffolding of web/tests", () => {
    expect(faults.tests).toEqual([]);
  });

  it("fills the service registries only in the composition root, never at import time elsewhere", () => {
    const registries = /\b(configureStore|configureSync|provideNeighbours|provideSignInFlows|provideMemoMenuSlots|provideEditorMenuSlots|provideWechatBindingDialog|installSplitIntoCards)\(/;
    // The registries' own modules define them; the sync index keeps the direct binding its Node suites use.
    const allowed = new Set([
      "frame/boot/wiring.ts",
      "store/env.ts",
      "sync/env.ts",
      "frame/neighbours.ts",
      "auth/flows.ts",
      "sync/index.ts",
      "memo/actions/slots.ts",
      "composer/menu/slots.ts",
      "settings/account/wechatHook.ts",
      "composer/LengthLimitStrip.tsx",
    ]);
    const callers = files.filter((file) => !allowed.has(file) && registries.test(readFileSync(join(SRC, file), "utf8")));
    expect(callers).toEqual([]);
  });
});

describe("the rule checker itself", () => {
  // Paths are read relative to web/src; these fixtures name files that need not exist.
  it.each([
    ["a two-file cycle", { "a/x.ts": 'import { y } from "../b/y";', "b/y.ts": 'import { x } from "../a/x";' }, ["a/x.ts -> b/y.ts -> a/x.ts"]],
    ["a three-file cycle through a re-export", { "a.ts": 'export * from "./b";', "b.ts": 'import "./c";', "c.ts": 'export { a } from "./a";' }, ["a.ts -> b.ts -> c.ts -> a.ts"]],
    ["a cycle closed by a type import and a lazy load", { "a.ts": 'import type { B } from "./b";', "b.ts": 'const a = () => import("./a");' }, ["a.ts -> b.ts -> a.ts"]],
    ["no cycle in a chain that only shares a leaf", { "a.ts": 'import "./b";\nimport "./c";', "b.ts": 'import "./c";', "c.ts": 'import "react";' }, []],
  ])("finds %s", (_name, sources, expected) => {
    expect(importRuleFaults(graphOf(sources)).cycles).toEqual(expected);
  });

  it("names the pure-text, store and test-scaffolding faults, static or dynamic, types included", () => {
    const faults = importRuleFaults(
      graphOf({
        "format/a.ts": 'import { API } from "../api/config";\nimport type { ReactNode } from "react";\nimport { x } from "./b";',
        "format/b.ts": "export const x = 1;",
        "tasks/t.ts": 'const p = () => import("../platform/bridge");\nimport { useQuery } from "@tanstack/react-query";',
        "markdown/m.ts": 'import { fromMarkdown } from "mdast-util-from-markdown";',
        "memo/v.ts": 'import { a } from "../store";\nimport { b } from "../store/index";\nimport type { Row } from "../store/rows";',
        "api/w.ts": 'const fake = () => import("../../tests/fakes/shell");',
        "store/index.ts": 'export { env } from "./env";',
        "store/env.ts": "export const env = {};",
        "store/rows.ts": "export type Row = {};",
      }),
    );
    expect(faults.pureText).toEqual([
      "format/a.ts imports api/config",
      "format/a.ts imports react",
      "tasks/t.ts imports platform/bridge",
      "tasks/t.ts imports @tanstack/react-query",
    ]);
    expect(faults.storeIndex).toEqual(["memo/v.ts imports store/rows.ts"]);
    expect(faults.tests).toEqual(["api/w.ts imports ../tests/fakes/shell"]);
  });
});
