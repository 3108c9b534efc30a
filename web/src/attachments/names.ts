// File names: splitting off the extension and numbering a name the user's attachments already use.

export function splitFileName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { base: name, ext: "" };
  return { base: name.slice(0, dot), ext: name.slice(dot) };
}

/** The first of "base (2)ext", "base (3)ext", … that is not taken. */
export function numberedFileName(base: string, ext: string, taken: ReadonlySet<string>): string {
  for (let n = 2; ; n++) {
    const candidate = `${base} (${n})${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

export function uniqueFileName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name)) return name;
  const { base, ext } = splitFileName(name);
  return numberedFileName(base, ext, taken);
}

/** A name for the app's own storage: no path separators, no control characters. */
export function storedFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/[/\\]/g, "_").replace(/[\u0000-\u001f\u007f]/g, "");
}

const MIME_BY_EXT: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  mp3: "audio/mpeg",
  wav: "audio/wav",
  m4a: "audio/mp4",
  pdf: "application/pdf",
};

export function mimeFromFileName(name: string, fallback = "application/octet-stream"): string {
  const dot = name.lastIndexOf(".");
  const ext = (dot === -1 ? name : name.slice(dot + 1)).toLowerCase();
  return MIME_BY_EXT[ext] ?? fallback;
}
