export { startServer } from "./server.js";
export type { RunningServer, ServerOptions } from "./server.js";
export type { ScriptedReply } from "./ai/index.js";
export type { ReadingRelation, ReadingRelationInput } from "./relations.js";
export { minisign, publishUpdate, readMinisignSecretKey } from "./updates.js";
export type { MinisignSecretKey, Publication } from "./updates.js";
