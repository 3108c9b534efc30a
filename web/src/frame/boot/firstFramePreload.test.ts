import { describe, expect, it } from "vitest";
import { firstFramePreloads, type BuiltChunk } from "./firstFramePreload";

const chunk = (fileName: string, imports: string[] = [], more: Partial<BuiltChunk> = {}): BuiltChunk => ({ type: "chunk", fileName, imports, ...more });

function bundleOf(...chunks: BuiltChunk[]): Record<string, BuiltChunk> {
  return Object.fromEntries(chunks.map((c) => [c.fileName, c]));
}

describe("chunks preloaded with the entry", () => {
  const modules = ["/src/frame/layout/RootLayout.tsx", "/src/i18n/bundles/zh-Hans.ts"];

  it("takes each wanted chunk and what it imports, less what the entry loads anyway", () => {
    const bundle = bundleOf(
      chunk("assets/index.js", ["assets/runtime.js", "assets/vendor.js"], { isEntry: true, facadeModuleId: "/r/web/index.html" }),
      chunk("assets/runtime.js"),
      chunk("assets/vendor.js", ["assets/runtime.js"]),
      chunk("assets/RootLayout.js", ["assets/vendor.js", "assets/shortcuts.js"], { facadeModuleId: "/r/web/src/frame/layout/RootLayout.tsx" }),
      chunk("assets/shortcuts.js", ["assets/connect.js", "assets/index.js"]),
      chunk("assets/connect.js"),
      chunk("assets/zh-Hans.js", ["assets/merge.js", "assets/shortcuts.js"], { facadeModuleId: "/r/web/src/i18n/bundles/zh-Hans.ts" }),
      chunk("assets/merge.js"),
      chunk("assets/ListPages.js", ["assets/connect.js"], { facadeModuleId: "/r/web/src/pages/ListPages.tsx" }),
      { type: "asset", fileName: "assets/index.css" },
    );
    const files = firstFramePreloads(bundle, modules);
    expect([...files].sort()).toEqual(["assets/RootLayout.js", "assets/connect.js", "assets/merge.js", "assets/shortcuts.js", "assets/zh-Hans.js"]);
    expect(files.slice(0, 1)).toEqual(["assets/RootLayout.js"]);
  });

  it("refuses a build where a wanted module was pulled into another chunk", () => {
    const bundle = bundleOf(chunk("assets/index.js", [], { isEntry: true }), chunk("assets/zh-Hans.js", [], { facadeModuleId: "C:\\r\\web\\src\\i18n\\bundles\\zh-Hans.ts" }));
    expect(() => firstFramePreloads(bundle, modules)).toThrow("RootLayout.tsx");
    expect(firstFramePreloads(bundle, ["/src/i18n/bundles/zh-Hans.ts"])).toEqual(["assets/zh-Hans.js"]);
  });
});
