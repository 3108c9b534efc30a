import os from "node:os";
import { defineConfig } from "vitest/config";

// Each test file starts real shell processes on an X display of its own (src/display.ts), so files run
// side by side: a third of the cores, at most three (QV_E2E_WORKERS overrides).
const workers = Number(process.env.QV_E2E_WORKERS) || Math.max(1, Math.min(3, Math.floor(os.availableParallelism() / 3)));

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    setupFiles: ["src/display.ts"],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    // Pages and shells share a machine that other files keep busy, and a starved page can miss a wait that
    // holds on a quiet run; a case that fails runs once more, and the report marks it "(retry x1)", so a
    // flaky case stays visible while only a repeated failure fails the run.
    retry: 1,
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
});
