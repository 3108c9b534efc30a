// The memo text model: pure functions over memo Markdown shared by the editor, the renderer, the
// local store, the todo page and the AI tools. None of them throws; an edit that cannot apply
// returns its input unchanged.

export * from "./links";
export * from "./blockAnchors";
export * as wikiLink from "./wikiLink";
export * from "./wikiLink";
export * from "./frontmatter";
export * from "./footnotes";
export * from "./tags";
export * from "./titles";
export * from "./markers";
export * from "./voiceSummary";
export * from "./aiCache";
export * from "./counts";
export * from "./outline";
