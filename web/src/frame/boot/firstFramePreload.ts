// Which built chunks the page should start fetching with its entry: those boot waits for before the first
// render of a signed-in user (the layout and the last-resort language), and what they import. Read by the
// Vite configuration at build time; kept free of browser globals so that Node can load it.

/** The part of a built chunk this needs. */
export interface BuiltChunk {
  type: "chunk" | "asset";
  fileName: string;
  facadeModuleId?: string | null;
  imports?: string[];
  isEntry?: boolean;
}

/** The sources whose chunks boot awaits for a known user, as path endings. */
export const FIRST_FRAME_MODULES = ["/src/frame/layout/RootLayout.tsx", "/src/frame/layout/MainLayout.tsx", "/src/i18n/bundles/zh-Hans.ts"];

/**
 * The file names to preload, in a stable order: each wanted chunk and its static imports, leaving out
 * the entry and everything the entry imports (the page loads those anyway).
 */
export function firstFramePreloads(bundle: Record<string, BuiltChunk>, modules: readonly string[] = FIRST_FRAME_MODULES): string[] {
  const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const closure = (start: string[], into = new Set<string>()) => {
    const stack = [...start];
    while (stack.length) {
      const name = stack.pop()!;
      if (into.has(name) || !byName.has(name)) continue;
      into.add(name);
      stack.push(...(byName.get(name)!.imports ?? []));
    }
    return into;
  };
  const loaded = closure(chunks.filter((c) => c.isEntry).map((c) => c.fileName));
  const wanted = modules.map((m) => chunks.find((c) => c.facadeModuleId?.replaceAll("\\", "/").endsWith(m)));
  if (wanted.some((c) => !c)) {
    const missing = modules.filter((_, i) => !wanted[i]);
    throw new Error(`no chunk of its own for ${missing.join(", ")}: a static import has pulled it into another chunk`);
  }
  const out: string[] = [];
  for (const c of wanted) for (const name of closure([c!.fileName])) if (!loaded.has(name) && !out.includes(name)) out.push(name);
  return out;
}
