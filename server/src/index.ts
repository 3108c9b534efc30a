export { startServer } from "./server.js";
export type { RunningServer, ServerOptions } from "./server.js";
export type { ScriptedReply } from "./ai/index.js";
export type { ReadingRelation, ReadingRelationInput } from "./relations.js";
export { minisign, publishUpdate, readMinisignSecretKey } from "./updates.js";
export type { MinisignSecretKey, Publication } from "./updates.js";
export { startFakeOAuth2 } from "./fakes/oauth2.js";
export type { FakeOAuth2, FakeOAuth2Options } from "./fakes/oauth2.js";
export type { SignInOptions } from "./signin.js";
