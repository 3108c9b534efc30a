// Re-encoding pictures as JPEG on a canvas (white behind transparent areas).

export class ImageDecodeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ImageDecodeError";
  }
}

function decode(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new ImageDecodeError("image decode failed"));
    img.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

/** The size after fitting the longer side into `maxSide` (never enlarged). */
export function fittedSize(width: number, height: number, maxSide: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= maxSide) return { width, height };
  const k = maxSide / longer;
  return { width: Math.round(width * k), height: Math.round(height * k) };
}

export async function reencodeImage(file: Blob, maxSide: number, quality: number): Promise<{ dataUrl: string; mimeType: "image/jpeg" }> {
  const img = await decode(file);
  const { width, height } = fittedSize(img.naturalWidth, img.naturalHeight, maxSide);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new ImageDecodeError("canvas 2d unavailable");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, width, height);
  ctx.drawImage(img, 0, 0, width, height);
  return { dataUrl: canvas.toDataURL("image/jpeg", quality), mimeType: "image/jpeg" };
}

export async function imageForRecognition(file: Blob): Promise<{ base64: string; mimeType: string }> {
  const { dataUrl, mimeType } = await reencodeImage(file, 2000, 0.85);
  return { base64: dataUrl.slice(dataUrl.indexOf(",") + 1), mimeType };
}

export function dataUrlBytes(dataUrl: string): Uint8Array {
  const text = atob(dataUrl.slice(dataUrl.indexOf(",") + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export async function thumbnailJpegFile(file: File): Promise<File> {
  const { dataUrl } = await reencodeImage(file, 256, 0.85);
  return new File([dataUrlBytes(dataUrl) as BlobPart], file.name, { type: "image/jpeg" });
}
