import { defineConfig } from "vitest/config";

// Browser tests drive headless Chromium through playwright-core; see tests/browser/harness.ts.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
