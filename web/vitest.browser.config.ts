import os from "node:os";
import { defineConfig } from "vitest/config";

// Files run side by side, each with its own dev server and browser: half the cores, at most four
// (QV_BROWSER_WORKERS overrides).
const workers = Number(process.env.QV_BROWSER_WORKERS) || Math.max(1, Math.min(4, Math.floor(os.availableParallelism() / 2)));

// Browser tests drive headless Chromium through playwright-core; see tests/browser/harness.ts.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    // A file's first page pays the dev server's cold compile of the frame: close to a minute on a busy
    // two-core machine.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // Pages and shells share a machine that other files keep busy, and a starved page can miss a wait that
    // holds on a quiet run; a case that fails runs once more, and the report marks it "(retry x1)", so a
    // flaky case stays visible while only a repeated failure fails the run.
    retry: 1,
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
});
