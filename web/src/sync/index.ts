// The sync engine: push, pull, the cycle and its triggers, the change stream, the initial sync and
// reconcile, and the reading relations mirror.
import { configureStore } from "../store";
import { scheduleSync } from "./cycle";
import { beginServerWrite, markServerWrite } from "./online-refresh";

export * from "./env";
export * from "./errors";
export * from "./push";
export * from "./pull";
export * from "./cycle";
export * from "./doorbell";
export * from "./online-refresh";
export * from "./run-flags";
export * from "./initial-sync";
export * from "./reading-relations";
export { resolveServerGone } from "./server-gone";

/** Lets the store's local writes ask this engine for a cycle, and its direct writes mark themselves. */
export function bindStoreToSync(): void {
  configureStore({ scheduleSync: (delayMs) => scheduleSync(delayMs), beginServerWrite, markServerWrite: () => markServerWrite() });
}
