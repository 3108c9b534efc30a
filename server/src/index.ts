export { startServer } from "./server.js";
export type { ReadingRelationInput, RunningServer, ServerOptions } from "./server.js";
