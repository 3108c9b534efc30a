// Map tiles for development and tests: "/tiles/{light|dark}/{z}/{x}/{y}.png" answers a small plain tile
// drawn on demand, so no outside tile server is reached. Each tile shows a faint grid line on two edges,
// enough to see that tiles arrived.
import sharp from "sharp";

const TILE_PATH = /^\/tiles\/(light|dark)\/(\d{1,2})\/(\d{1,7})\/(\d{1,7})\.png$/;
const SIZE = 256;
const MAX_ZOOM = 19;

const COLOURS = {
  light: { ground: { r: 242, g: 239, b: 233 }, line: { r: 214, g: 208, b: 198 } },
  dark: { ground: { r: 38, g: 40, b: 46 }, line: { r: 62, g: 65, b: 74 } },
} as const;

/** The tile a path names, or undefined when it names none (coordinates outside the zoom's grid too). */
export function parseTilePath(path: string): { theme: "light" | "dark"; z: number; x: number; y: number } | undefined {
  const m = TILE_PATH.exec(path);
  if (!m) return undefined;
  const [z, x, y] = [Number(m[2]), Number(m[3]), Number(m[4])];
  if (z > MAX_ZOOM || x >= 2 ** z || y >= 2 ** z) return undefined;
  return { theme: m[1] as "light" | "dark", z, x, y };
}

// Two tiles per theme are all there is to draw: every tile of a theme looks the same.
const drawn = new Map<string, Promise<Buffer>>();

function draw(theme: "light" | "dark"): Promise<Buffer> {
  let tile = drawn.get(theme);
  if (!tile) {
    const { ground, line } = COLOURS[theme];
    const rgb = (c: { r: number; g: number; b: number }) => `rgb(${c.r},${c.g},${c.b})`;
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}"><rect width="${SIZE}" height="${SIZE}" fill="${rgb(ground)}"/><path d="M0 0.5H${SIZE}M0.5 0V${SIZE}" stroke="${rgb(line)}"/></svg>`;
    tile = sharp(Buffer.from(svg)).png({ compressionLevel: 9, palette: true }).toBuffer();
    drawn.set(theme, tile);
  }
  return tile;
}

/** The PNG of the tile a path names; undefined when it names none. */
export function tilePng(path: string): Promise<Buffer> | undefined {
  const tile = parseTilePath(path);
  return tile && draw(tile.theme);
}
