// The Markdown image with a web address under the caret: what "save the image to attachments" works on.

export interface RemoteImage {
  from: number;
  to: number;
  /** The image's Markdown as it stands in the text. */
  markdown: string;
  url: string;
}

// ![alt](address) or ![alt](<address> "title"); the alt text holds no brackets.
const IMAGE = /!\[[^\]\n]*\]\(\s*<?([^\s<>()]+)>?(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;

/** Only an absolute http or https address counts: never a local path, a data address or a relative one. */
export function webImageAddress(raw: string): string | null {
  try {
    const url = new URL(raw);
    return (url.protocol === "http:" || url.protocol === "https:") && url.hostname ? url.href : null;
  } catch {
    return null;
  }
}

/** The image the caret stands in, else the first one of the caret's line, when its address is a web address. */
export function remoteImageAt(text: string, caret: number): RemoteImage | null {
  const start = text.lastIndexOf("\n", Math.max(0, caret - 1)) + 1;
  let end = text.indexOf("\n", caret);
  if (end < 0) end = text.length;
  const line = text.slice(start, end);
  let first: RemoteImage | null = null;
  for (const m of line.matchAll(IMAGE)) {
    const url = webImageAddress(m[1]);
    if (!url) continue;
    const from = start + m.index;
    const image = { from, to: from + m[0].length, markdown: m[0], url };
    if (caret >= image.from && caret <= image.to) return image;
    first ??= image;
  }
  return first;
}
