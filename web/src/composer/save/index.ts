export * from "./fields";
export * from "./canSave";
export * from "./savePipeline";
