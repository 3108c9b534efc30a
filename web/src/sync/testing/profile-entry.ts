// Everything one simulated application profile loads: its own copy of the store and the sync engine.
export * from "../../store";
export * from "../../store/db";
export * from "../../store/rows";
export { openNodeDriver } from "../../store/node-driver";
export * from "..";
