// Glyphs as 36 x 36 RGBA pixels for the shell's native menus: each (glyph, dark) pair is drawn once per
// page; a failure is remembered and its items go without an icon.

import { glyphSvg, type NativeGlyph } from "./glyphs";

export const GLYPH_SIDE = 36;
export const GLYPH_BYTES = GLYPH_SIDE * GLYPH_SIDE * 4;

export const glyphColor = (dark: boolean) => (dark ? "#DCDCDC" : "#3D3D3D");

export type GlyphRaster = (svg: string) => Promise<Uint8Array>;

/** Decodes the SVG into an image and reads the pixels back from a canvas of the same size. */
export const rasterInCanvas: GlyphRaster = async (svg) => {
  const img = new Image(GLYPH_SIDE, GLYPH_SIDE);
  img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = GLYPH_SIDE;
  canvas.height = GLYPH_SIDE;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d canvas");
  ctx.drawImage(img, 0, 0, GLYPH_SIDE, GLYPH_SIDE);
  return new Uint8Array(ctx.getImageData(0, 0, GLYPH_SIDE, GLYPH_SIDE).data.buffer);
};

export function createGlyphPixels(raster: GlyphRaster = rasterInCanvas) {
  const drawn = new Map<string, Promise<Uint8Array | null>>();
  return (name: NativeGlyph, dark: boolean): Promise<Uint8Array | null> => {
    const key = `${name}:${dark ? "dark" : "light"}`;
    let pixels = drawn.get(key);
    if (!pixels) {
      pixels = raster(glyphSvg(name, glyphColor(dark)))
        .then((bytes) => (bytes.length === GLYPH_BYTES ? bytes : null))
        .catch((e) => {
          console.warn(`[menu] glyph ${key} could not be drawn`, e);
          return null;
        });
      drawn.set(key, pixels);
    }
    return pixels;
  };
}

/** Base64 of the pixels, as the shell takes them. */
export function pixelsToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
