// A multipart/form-data reader fed chunk by chunk, so an upload never sits in memory whole.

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

export interface PartHead {
  name: string;
  filename: string | null;
  contentType: string | null;
}

export interface PartHandler {
  start(part: PartHead): void | Promise<void>;
  data(chunk: Buffer): void | Promise<void>;
  end(): void | Promise<void>;
}

const MAX_PART_HEADERS = 16 * 1024;
const MAX_PARTS = 16;

function partHead(headerText: string): PartHead {
  const headers = new Map<string, string>();
  for (const line of headerText.split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon <= 0) throw new Error("malformed multipart part header");
    headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const disposition = headers.get("content-disposition") ?? "";
  if (!/^form-data\s*(;|$)/i.test(disposition)) throw new Error("multipart part without form-data disposition");
  const params = dispositionParams(disposition);
  const name = params.get("name");
  if (name === undefined) throw new Error("multipart part without a name");
  return { name, filename: filenameOf(params), contentType: headers.get("content-type") ?? null };
}

// Reads a body as it arrives and hands each part's bytes on, holding no more than a part's headers
// and a boundary's length of it. `push` takes the chunks in order (awaiting the handler); `finish`
// throws unless the closing boundary was seen. Malformed input throws an Error with a short message.
export class MultipartStream {
  private buf: Buffer = Buffer.alloc(0);
  private state: "preamble" | "delimiter" | "headers" | "body" | "done" = "preamble";
  private parts = 0;
  private readonly delimiter: Buffer;
  private readonly terminator: Buffer;

  constructor(
    boundary: string,
    private handler: PartHandler,
  ) {
    this.delimiter = Buffer.from(`--${boundary}`);
    this.terminator = Buffer.from(`\r\n--${boundary}`);
  }

  async push(chunk: Buffer): Promise<void> {
    this.buf = this.buf.length === 0 ? chunk : Buffer.concat([this.buf, chunk]);
    for (;;) {
      switch (this.state) {
        case "preamble": {
          const at = this.buf.indexOf(this.delimiter);
          if (at < 0) {
            this.buf = this.buf.subarray(Math.max(0, this.buf.length - this.delimiter.length + 1));
            return;
          }
          this.buf = this.buf.subarray(at + this.delimiter.length);
          this.state = "delimiter";
          break;
        }
        case "delimiter": {
          if (this.buf.length < 2) return;
          const next = this.buf.subarray(0, 2).toString("latin1");
          if (next === "--") {
            this.state = "done";
            this.buf = Buffer.alloc(0);
            return;
          }
          if (next !== "\r\n") throw new Error("malformed multipart body");
          this.buf = this.buf.subarray(2);
          this.state = "headers";
          break;
        }
        case "headers": {
          const end = this.buf.indexOf("\r\n\r\n");
          if (end < 0) {
            if (this.buf.length > MAX_PART_HEADERS) throw new Error("multipart part headers too long");
            return;
          }
          if (++this.parts > MAX_PARTS) throw new Error("too many multipart parts");
          const head = partHead(this.buf.subarray(0, end).toString("utf8"));
          this.buf = this.buf.subarray(end + 4);
          this.state = "body";
          await this.handler.start(head);
          break;
        }
        case "body": {
          const at = this.buf.indexOf(this.terminator);
          if (at < 0) {
            // Keep what could be the start of the boundary; the rest is the part's.
            const keep = Math.min(this.buf.length, this.terminator.length - 1);
            const data = this.buf.subarray(0, this.buf.length - keep);
            this.buf = Buffer.from(this.buf.subarray(this.buf.length - keep));
            if (data.length > 0) await this.handler.data(data);
            return;
          }
          const data = this.buf.subarray(0, at);
          this.buf = this.buf.subarray(at + this.terminator.length);
          this.state = "delimiter";
          if (data.length > 0) await this.handler.data(data);
          await this.handler.end();
          break;
        }
        case "done":
          return;
      }
    }
  }

  finish(): void {
    if (this.state === "preamble") throw new Error("multipart boundary not found");
    if (this.state !== "done") throw new Error("unterminated multipart body");
  }
}
