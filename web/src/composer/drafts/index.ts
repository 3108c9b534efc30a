export * from "./signature";
export * from "./store";
export * from "./registry";
export * from "./disposable";
export * from "./persistence";
export * from "./restore";
