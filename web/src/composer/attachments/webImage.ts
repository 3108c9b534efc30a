// A picture from the web by its address (dropped or pasted from a browser): which address counts, and
// fetching it as the web view would, without credentials and never through the shell's HTTP service.

const PICTURE_PATH = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/i;

export function isWebPictureAddress(text: string): boolean {
  try {
    const url = new URL(text);
    return (url.protocol === "http:" || url.protocol === "https:") && PICTURE_PATH.test(url.pathname);
  } catch {
    return false;
  }
}

/** The one address of a URI list (blank lines and comments aside), when it is a web picture. */
export function pictureFromUriList(list: string): string | null {
  const lines = list
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith("#"));
  return lines.length === 1 && isWebPictureAddress(lines[0]!) ? lines[0]! : null;
}

/** The one picture of pasted or dropped HTML without any text; the HTML is parsed, never inserted. */
export function pictureFromHtml(html: string): string | null {
  if (!html || typeof DOMParser === "undefined") return null;
  const doc = new DOMParser().parseFromString(html, "text/html");
  if ((doc.body?.textContent ?? "").trim() !== "") return null;
  const images = [...doc.querySelectorAll("img")].filter((img) => img.getAttribute("src"));
  if (images.length !== 1) return null;
  const src = images[0]!.getAttribute("src")!.trim();
  return isWebPictureAddress(src) ? src : null;
}

export function pictureFromDrop(data: Pick<DataTransfer, "getData">): string | null {
  return pictureFromUriList(data.getData("text/uri-list")) ?? pictureFromHtml(data.getData("text/html"));
}

export function pictureFromPaste(data: Pick<DataTransfer, "getData">): string | null {
  const fromList = pictureFromUriList(data.getData("text/uri-list"));
  if (fromList) return fromList;
  const fromHtml = pictureFromHtml(data.getData("text/html"));
  const plain = data.getData("text/plain").trim();
  return fromHtml && (plain === "" || plain === fromHtml) ? fromHtml : null;
}

const EXT_BY_TYPE: Record<string, string> = { "image/png": "png", "image/gif": "gif", "image/webp": "webp", "image/jpeg": "jpg" };

/** The file name of a fetched picture: the address's last path segment, else "image-" and the time. */
export function remoteImageName(address: string, type: string, now: number = Date.now()): string {
  let segment = "";
  try {
    const path = new URL(address).pathname;
    segment = decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
  } catch {
    segment = "";
  }
  const generated = () => `image-${now}.${EXT_BY_TYPE[type] ?? "img"}`;
  let name = segment === "" || segment === "." || segment === ".." || /[/\\\0]/.test(segment) ? generated() : segment;
  name = name.replace(/^[.\s]+|[.\s]+$/g, "");
  return name || `image-${now}.png`;
}

/** A picture from the web is outside input: one larger than this is refused, read no further. */
export const WEB_PICTURE_MAX_BYTES = 32 * 1024 * 1024;

/** The body, refused as soon as it (or its announced length) passes `cap`. */
async function readCapped(res: Response, cap: number): Promise<Blob> {
  const type = res.headers.get("Content-Type") ?? "";
  if (Number(res.headers.get("Content-Length") ?? 0) > cap) throw new Error("too large");
  if (!res.body) {
    const blob = await res.blob();
    if (blob.size > cap) throw new Error("too large");
    return blob;
  }
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > cap) {
      void reader.cancel();
      throw new Error("too large");
    }
    parts.push(value);
  }
  return new Blob(parts as BlobPart[], { type: type.split(";")[0]!.trim() });
}

/** Only absolute http and https addresses are fetched. */
export async function fetchWebPicture(address: string, fetcher: typeof fetch = fetch, cap = WEB_PICTURE_MAX_BYTES): Promise<File> {
  const url = new URL(address);
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error("not a web address");
  const res = await fetcher(url.href, { credentials: "omit", referrerPolicy: "no-referrer" });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const blob = await readCapped(res, cap);
  if (!blob.type.startsWith("image/")) throw new Error("not an image");
  return new File([blob], remoteImageName(address, blob.type), { type: blob.type });
}
