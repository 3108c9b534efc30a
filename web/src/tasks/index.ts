// Task syntax inside memo text: task items and their emoji metadata, child blocks, repeat rules and
// next dates, and the calendar facts they use. Pure functions; the caller writes new content back.

export * from "./dates";
export * from "./calendar";
export * from "./taskMeta";
export * from "./taskLine";
export * from "./repeat";
export * from "./taskEdits";
export * from "./repeatPresets";
