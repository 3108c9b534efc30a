import { defineConfig } from "vitest/config";

// Each test file starts real shell processes under the Xvfb display of the run.
export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
