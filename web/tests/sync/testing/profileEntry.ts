// Everything one simulated application profile loads: its own copy of the store and the sync engine.
export * from "../../../src/store";
export { openNodeDriver } from "../../../src/store/nodeDriver";
export * from "../../../src/sync";
