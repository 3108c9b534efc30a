export { startServer } from "./server.js";
export type { RunningServer, ServerOptions } from "./server.js";
export type { ReadingRelation, ReadingRelationInput } from "./relations.js";
