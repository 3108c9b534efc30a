// An avatar as the account stores it: longer side at most 256 px, over white, JPEG at 0.85, as a data URL;
// a picture that cannot be re-encoded is stored as the file itself.
import { readAsDataUrl } from "../../platform/http";

export const AVATAR_MAX_SIDE = 256;

export function avatarSize(width: number, height: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= AVATAR_MAX_SIDE) return { width: Math.round(width), height: Math.round(height) };
  const scale = AVATAR_MAX_SIDE / longer;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

async function reencode(file: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  try {
    const size = avatarSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no 2d context");
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, size.width, size.height);
    ctx.drawImage(bitmap, 0, 0, size.width, size.height);
    return await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("encode failed"))), "image/jpeg", 0.85));
  } finally {
    bitmap.close();
  }
}

export async function avatarDataUrl(file: Blob): Promise<string> {
  let blob: Blob;
  try {
    blob = await reencode(file);
  } catch (e) {
    console.warn("[avatar] re-encoding failed, using the file itself", e);
    blob = file;
  }
  return readAsDataUrl(blob);
}
