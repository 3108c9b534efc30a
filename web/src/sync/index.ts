// The sync engine: push, pull, the cycle and its triggers, the change stream, the initial sync and
// reconcile, and the reading relations mirror.
import { configureStore } from "../store";
import { scheduleSync } from "./cycle";
import { beginServerWrite, markServerWrite } from "./onlineRefresh";

export * from "./env";
export * from "./errors";
export * from "./push";
export * from "./pull";
export * from "./cycle";
export * from "./doorbell";
export * from "./onlineRefresh";
export * from "./runFlags";
export * from "./initialSync";
export * from "./readingRelations";
export * from "./templates";
export { resolveServerGone } from "./serverGone";

/** Lets the store's local writes ask this engine for a cycle, and its direct writes mark themselves. */
export function bindStoreToSync(): void {
  configureStore({ scheduleSync: (delayMs) => scheduleSync(delayMs), beginServerWrite, markServerWrite: () => markServerWrite() });
}
