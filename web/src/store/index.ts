// The local mirror: rows, offline queries, local writes, three-way merge and the memo query cache.
export * from "./db";
export * from "./env";
export * from "./rows";
export * from "./filter";
export * from "./memo-map";
export * from "./local-store";
export * from "./queries";
export * from "./writes";
export * from "./merge";
export * from "./merge-row";
export * from "./routing";
export * from "./memo-queries";
export * from "./title-search";
export type { ListMemosRequest } from "./types";

import { renameTagInMirror, stripTagInMirror } from "./writes";
/** The names other subsystems know these by. */
export const renameTagLocally = renameTagInMirror;
export const stripTagLocally = stripTagInMirror;
