// "No lost edit" with memos shared between two or three devices: conflict blocks and edits in and around
// them, deletions racing edits, and kills of devices and of the server (see faultRun.ts). CI runs a fixed
// set of seeds; bench/sync/no-lost-edit.sh runs a thousand and more.

import { expect, it, vi } from "vitest";
import { runSharedSeeds } from "./faultRun";

/** Seeds that once failed; they run first, every time. */
const REGRESSION_SEEDS: number[] = [];
const SEEDS = Number(process.env.QV_SYNC_FAULT_SEEDS ?? 8);

vi.setConfig({ testTimeout: Math.max(900_000, SEEDS * 20_000), hookTimeout: 60_000 });
const FIRST_SEED = Number(process.env.QV_SYNC_FAULT_FIRST ?? 5000);

it("loses no committed line and converges, with shared memos, conflict blocks, racing deletes and kills", async () => {
  const seeds = [...new Set([...REGRESSION_SEEDS, ...Array.from({ length: SEEDS }, (_, i) => FIRST_SEED + i)])];
  const results = await runSharedSeeds(seeds, Number(process.env.QV_SYNC_FAULT_WORKERS ?? 4));
  const committed = results.reduce((n, r) => n + r.committed, 0);
  const lost = results.reduce((n, r) => n + r.lost, 0);
  const failing = results.filter((r) => r.problems.length > 0).map((r) => r.seed);
  console.log(
    `[no-lost-edit] ${results.length} seeds, ${committed} committed lines, ${lost} lost, ` +
      `${results.filter((r) => !r.converged).length} not converged; failing seeds: ${failing.join(", ") || "none"}`,
  );
  expect(results.flatMap((r) => r.problems)).toEqual([]);
});
