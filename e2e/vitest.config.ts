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
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
});
