/// <reference types="vitest/config" />
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { apiBaseSetting, fontHostSetting, mapTileSettings } from "./src/api/buildSetting.js";
import { licencesPlugin } from "./src/settings/about/licenceList.js";

// The word segmenter's module is not among the package's exported files; the walk index fetches it by
// this name and compiles it once.
const segmenterWasm = join(dirname(createRequire(import.meta.url).resolve("jieba-wasm/web")), "jieba_rs_wasm_bg.wasm");

// The built files are embedded in the shell binary and served from app://main/.
export default defineConfig({
  plugins: [react(), tailwindcss(), licencesPlugin(import.meta.dirname)],
  base: "/",
  resolve: {
    alias: [{ find: /^jieba-wasm\/segmenter\.wasm/, replacement: segmenterWasm }],
  },
  // The walk index's worker is a module worker.
  worker: { format: "es" },
  // Pre-bundle every dependency the sources use when the dev server starts, so a page never meets a
  // dependency discovered late (which reloads the page under the browser tests).
  optimizeDeps: {
    entries: ["index.html", "src/**/*.{ts,tsx}", "!src/**/*.test.{ts,tsx}", "tests/browser/pages/*.html"],
  },
  // The server's origin and the font host are fixed when the front end is built (QV_API_BASE,
  // QV_FONT_HOST; default the local stand-in).
  define: {
    __QV_API_BASE__: JSON.stringify(apiBaseSetting(process.env.QV_API_BASE)),
    __QV_FONT_HOST__: JSON.stringify(fontHostSetting(process.env.QV_FONT_HOST)),
    // The map's tile templates and attribution (default: the API server's plain tiles, no attribution).
    __QV_MAP_TILES__: JSON.stringify(mapTileSettings(process.env)),
    // Test runs point the third-party sign-in at loopback fakes (JSON {webApp, apple, wechat}); the page
    // takes loopback origins only.
    __QV_TEST_SIGNIN_ORIGINS__: JSON.stringify(process.env.QV_TEST_SIGNIN_ORIGINS ?? ""),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // Everything the entry needs before its first render in one chunk: a dozen small shared chunks
        // each get a preload link ahead of the style sheet, which holds the first paint back.
        codeSplitting: { groups: [{ name: "boot", tags: ["$initial"] }] },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
    // Browser tests run through vitest.browser.config.ts (headless Chromium, longer time-outs).
    exclude: ["tests/browser/**", "**/node_modules/**"],
    environment: "node",
    // Several suites start servers and SQLite files; a loaded two-core machine needs room.
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
