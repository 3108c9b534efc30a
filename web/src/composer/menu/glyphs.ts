// Line drawings of the menu glyphs on a 24-unit grid (stroke only; the renderer sets colour and width).

export const NATIVE_GLYPHS = [
  "undo",
  "redo",
  "todo",
  "list",
  "quote",
  "heading",
  "search",
  "share",
  "pin",
  "unpin",
  "copy",
  "cut",
  "paste",
  "link",
  "hash",
  "external",
  "duplicate",
  "trash",
  "restore",
  "date",
  "defer",
  "split",
  "note",
  "close",
] as const;

export type NativeGlyph = (typeof NATIVE_GLYPHS)[number];
/** The page menu also draws an ordered list; the native menu shows no icon for it. */
export type GlyphName = NativeGlyph | "orderedList";

export const GLYPH_PATHS: Record<GlyphName, string> = {
  undo: "M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11",
  redo: "m15 14 5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13",
  todo: "M4 4h16v16H4zM8 12l3 3 5-6",
  list: "M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01",
  orderedList: "M10 6h10M10 12h10M10 18h10M4 6h1v4M4 10h2M6 18H4c0-1 2-2 2-3s-1-1.5-2-1",
  quote: "M4 6h16M8 11h12M8 16h12M4 11v5",
  heading: "M6 4v16M18 4v16M6 12h12",
  search: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM20 20l-4.8-4.8",
  share: "M12 3v12M7 8l5-5 5 5M5 13v7h14v-7",
  pin: "M12 17v5M8 3h8l-1 7 3 4H6l3-4z",
  unpin: "M12 17v5M8 3h8l-1 7 3 4H6l3-4zM3 3l18 18",
  copy: "M8 8h12v12H8zM16 8V4H4v12h4",
  cut: "M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8 16 19 3M16 16 5 3",
  paste: "M8 4h8v3H8zM16 5h3v16H5V5h3",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  hash: "M5 9h15M4 15h15M10 3 8 21M16 3l-2 18",
  external: "M14 4h6v6M20 4l-9 9M18 14v6H4V6h6",
  duplicate: "M8 8h12v12H8zM16 8V4H4v12h4M14 11v6M11 14h6",
  trash: "M3 6h18M8 6V4h8v2M6 6l1 14h10l1-14M10 10v7M14 10v7",
  restore: "M3 12a9 9 0 1 0 3-6.7L3 8M3 3v5h5",
  date: "M4 5h16v15H4zM4 10h16M8 3v4M16 3v4",
  defer: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7v5l3 2",
  split: "M12 3v18M4 8l-2 4 2 4M20 8l2 4-2 4M2 12h7M15 12h7",
  note: "M6 3h9l4 4v14H6zM14 3v5h5M9 13h7M9 17h5",
  close: "M6 6l12 12M18 6 6 18",
};

export function isNativeGlyph(name: string | undefined): name is NativeGlyph {
  return !!name && (NATIVE_GLYPHS as readonly string[]).includes(name);
}

/** The SVG of a glyph at 36 x 36 pixels in the given colour. */
export function glyphSvg(name: GlyphName, color: string, size = 36): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="-2 -2 28 28" fill="none" ` +
    `stroke="${color}" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"><path d="${GLYPH_PATHS[name]}"/></svg>`
  );
}
