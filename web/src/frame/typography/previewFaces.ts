// The picker's preview of each downloadable font: its name set in a small face of its own (the label's
// glyphs only), embedded in a style sheet that loads with the picker, not with the page.
import { loadOnce } from "../../util/load";
import type { CatalogFont } from "./catalog";

/** The family that shows a font's name before the font itself is downloaded. */
export function previewFamily(font: CatalogFont): string {
  return `"${font.family} Spec", ${font.fallback}`;
}

/** Adds the preview faces' style sheet to the page (once). */
export const loadPreviewFaces: () => Promise<unknown> = loadOnce(() => import("./previewFaces.css"));
