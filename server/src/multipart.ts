// A small multipart/form-data reader for bodies already held in memory.

export interface Part {
  name: string;
  filename: string | null;
  contentType: string | null;
  data: Buffer;
}

export function boundaryOf(contentType: string | undefined): string | null {
  if (!contentType || !/^multipart\/form-data\s*;/i.test(contentType)) return null;
  const m = /;\s*boundary=(?:"([^"]{1,70})"|([^;\s]{1,70}))/i.exec(contentType);
  return m ? (m[1] ?? m[2] ?? null) : null;
}

function dispositionParams(value: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /;\s*([A-Za-z0-9_*-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]*))/g;
  for (const m of value.matchAll(re)) {
    const key = m[1]!.toLowerCase();
    const raw = m[2] !== undefined ? m[2].replace(/\\(.)/g, "$1") : m[3]!.trim();
    out.set(key, raw);
  }
  return out;
}

function filenameOf(params: Map<string, string>): string | null {
  const star = params.get("filename*");
  if (star) {
    const m = /^UTF-8''(.*)$/i.exec(star);
    if (m) {
      try {
        return decodeURIComponent(m[1]!);
      } catch {
        /* fall back to the plain parameter */
      }
    }
  }
  return params.get("filename") ?? null;
}

// Throws an Error with a short message on any malformed input.
export function parseMultipart(body: Buffer, boundary: string): Part[] {
  const delimiter = Buffer.from(`--${boundary}`);
  const parts: Part[] = [];
  let pos = body.indexOf(delimiter);
  if (pos < 0) throw new Error("multipart boundary not found");
  for (;;) {
    pos += delimiter.length;
    if (body.subarray(pos, pos + 2).toString() === "--") return parts;
    if (body.subarray(pos, pos + 2).toString() !== "\r\n") throw new Error("malformed multipart body");
    pos += 2;
    const headerEnd = body.indexOf("\r\n\r\n", pos);
    if (headerEnd < 0) throw new Error("malformed multipart part headers");
    const headers = new Map<string, string>();
    for (const line of body.subarray(pos, headerEnd).toString("utf8").split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon <= 0) throw new Error("malformed multipart part header");
      headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
    }
    const dataStart = headerEnd + 4;
    const next = body.indexOf(Buffer.concat([Buffer.from("\r\n"), delimiter]), dataStart);
    if (next < 0) throw new Error("unterminated multipart part");
    const disposition = headers.get("content-disposition") ?? "";
    if (!/^form-data\s*(;|$)/i.test(disposition)) throw new Error("multipart part without form-data disposition");
    const params = dispositionParams(disposition);
    const name = params.get("name");
    if (name === undefined) throw new Error("multipart part without a name");
    parts.push({
      name,
      filename: filenameOf(params),
      contentType: headers.get("content-type") ?? null,
      data: body.subarray(dataStart, next),
    });
    if (parts.length > 16) throw new Error("too many multipart parts");
    pos = next + 2;
  }
}
