// Whether a font family is installed: draw the same text with the family and with one that cannot
// exist (both falling back to monospace) and compare the pixels.
const TEXT = "mmmiiiwwwHOgq";
const W = 340;
const H = 52;
const cache = new Map<string, boolean>();

export function fnv1a(bytes: ArrayLike<number>, step = 1, offset = 0): number {
  let h = 2166136261;
  for (let i = offset; i < bytes.length; i += step) {
    h ^= bytes[i];
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

function renderHash(ctx: CanvasRenderingContext2D, stack: string): number {
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = "#000";
  ctx.font = `32px ${stack}, monospace`;
  ctx.textBaseline = "top";
  ctx.fillText(TEXT, 4, 8);
  // red channel of every RGBA pixel
  return fnv1a(ctx.getImageData(0, 0, W, H).data, 4, 0);
}

let context: CanvasRenderingContext2D | null | undefined;

function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = W;
    canvas.height = H;
    context = canvas.getContext("2d", { willReadFrequently: true });
  } catch {
    context = null;
  }
  return context;
}

export function isFontInstalled(family: string): boolean {
  const stack = `"${family}"`;
  const hit = cache.get(stack);
  if (hit !== undefined) return hit;
  const ctx = typeof document !== "undefined" ? canvasContext() : null;
  const installed = ctx ? renderHash(ctx, stack) !== renderHash(ctx, '"qv-no-such-font-7f3a"') : true;
  cache.set(stack, installed);
  return installed;
}
