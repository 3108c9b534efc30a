/** The class of an element standing in for a formula or raw HTML while its part of the renderer loads. */
export const HELD_CLASS = "memo-held";
