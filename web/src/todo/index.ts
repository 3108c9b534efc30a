// The todo page's pure core: items and keys, views, filters, search, capture phrases and statistics.

export * from "./items";
export * from "./views";
export * from "./filter";
export * from "./search";
export * from "./phrases";
export * from "./stats";
