import { defineConfig } from "vitest/config";

// Browser tests drive headless Chromium through playwright-core; see tests/browser/harness.ts.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    // A file's first page pays the dev server's cold compile of the frame: close to a minute on a busy
    // two-core machine.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
