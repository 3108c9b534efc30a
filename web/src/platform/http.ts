// fetch through the shell's HTTP service: the page's own fetch cannot reach other origins from the
// app origin, and the shell adds what a page cannot do itself (every Set-Cookie header, time-outs,
// no CORS). The answer is a standard Response whose body streams chunk by chunk.
import { invoke } from "./bridge";
import { byteRoute, NO_BYTE_ROUTE, viaByteRoute, type ByteRoute } from "./byteRoute";

export { NO_BYTE_ROUTE };

export interface ShellFetchOptions {
  /** Milliseconds to get connected (default 30 s). */
  connectTimeout?: number;
  /** Milliseconds without any data before the call fails (default 90 s; 0 = none). */
  idleTimeout?: number;
  /** A long-lived stream (server-sent events and the like): no idle time-out. */
  stream?: boolean;
  /** 0 = do not follow redirects. */
  maxRedirections?: number;
}

interface FetchMeta {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
  /** Stands for the body on the byte route. */
  bodyToken: string;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/** Standard base64 of bytes; large inputs go through the engine's own encoder. */
export async function bytesToBase64(bytes: Uint8Array | ArrayBuffer | Blob): Promise<string> {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]);
  if (blob.size === 0) return "";
  const url = await readAsDataUrl(blob);
  return url.slice(url.indexOf(",") + 1);
}

/** The blob as a "data:" address. */
export function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("could not read the file"));
    reader.readAsDataURL(blob);
  });
}

export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
  if (native) return native(text);
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function abortError(signal?: AbortSignal | null): unknown {
  const reason = signal?.reason;
  return reason !== undefined ? reason : new DOMException("The operation was aborted.", "AbortError");
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Every Set-Cookie header of a response made by `fetch` below (a plain Response hides them). */
export function setCookies(res: Response): string[] {
  const h = res.headers as Headers & { getSetCookie?: () => string[] };
  if (typeof h.getSetCookie === "function") return h.getSetCookie();
  const joined = h.get("set-cookie");
  return joined ? [joined] : [];
}

/**
 * A multipart body written here: the engine cannot read a blob of a form (a recording, a picked file)
 * into a request body ("Unable to read form data blob"), while the blob's own bytes read fine.
 */
export async function encodeFormData(form: FormData, boundary = `----qv${crypto.randomUUID().replace(/-/g, "")}`): Promise<{ bytes: Uint8Array; contentType: string }> {
  const enc = new TextEncoder();
  const quote = (v: string) => v.replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A");
  const parts: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quote(name)}"`;
    if (typeof value === "string") {
      parts.push(enc.encode(`${head}\r\n\r\n`), enc.encode(value), enc.encode("\r\n"));
    } else {
      head += `; filename="${quote(value.name || "blob")}"\r\nContent-Type: ${value.type || "application/octet-stream"}\r\n\r\n`;
      parts.push(enc.encode(head), new Uint8Array(await value.arrayBuffer()), enc.encode("\r\n"));
    }
  }
  parts.push(enc.encode(`--${boundary}--\r\n`));
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return { bytes, contentType: `multipart/form-data; boundary=${boundary}` };
}

/** The boundary the request's own content type names for a form body. */
function formBoundary(request: Request): string | undefined {
  return /boundary=([^;]+)/.exec(request.headers.get("content-type") ?? "")?.[1];
}

async function encodeBody(
  init: RequestInit | undefined,
  request: Request,
): Promise<{ data: string | null; dataEncoding: "utf8" | "base64" }> {
  const body = init?.body;
  if (typeof body === "string") return { data: body, dataEncoding: "utf8" };
  if (body instanceof FormData) {
    const { bytes } = await encodeFormData(body, formBoundary(request));
    return { data: await bytesToBase64(bytes), dataEncoding: "base64" };
  }
  if (request.body === null) return { data: null, dataEncoding: "utf8" };
  const bytes = await request.arrayBuffer();
  return { data: await bytesToBase64(bytes), dataEncoding: "base64" };
}

/**
 * The body as a stream; each pull takes the next bytes the server sent. One read is kept in flight
 * ahead, so the shell fetches the next chunk while the page decodes this one.
 */
function bodyStream(meta: FetchMeta, route: ByteRoute, signal?: AbortSignal | null): ReadableStream<Uint8Array> {
  const { rid, bodyToken } = meta;
  // The next bytes (possibly none yet), or null at the end.
  const read = (): Promise<Uint8Array | null> => viaByteRoute((cb) => route.read(bodyToken, cb));
  let ahead: Promise<Uint8Array | null> | null = null;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (signal?.aborted) {
        controller.error(abortError(signal));
        return;
      }
      try {
        const data = await (ahead ?? read());
        ahead = null;
        if (signal?.aborted) {
          controller.error(abortError(signal));
        } else if (data === null) {
          controller.close();
        } else {
          ahead = read();
          ahead.catch(() => {}); // reported by the next pull
          if (data.length) controller.enqueue(data);
        }
      } catch (e) {
        controller.error(signal?.aborted ? abortError(signal) : new TypeError(messageOf(e)));
      }
    },
    cancel() {
      void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
    },
  });
}

/** The largest chunk the byte route takes at once; larger ones go in pieces. */
const ROUTE_CHUNK_MAX = 8 * 1024 * 1024;

/** Appends bytes to an upload session (attachment_upload_begin) through the shell's byte route. */
export async function uploadChunk(uploadId: string, bytes: Uint8Array | ArrayBuffer): Promise<void> {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const route = byteRoute();
  // Every piece is handed over now: the route takes or copies the bytes at once, in order.
  const pieces: Promise<null>[] = [];
  let at = 0;
  do {
    const piece = view.subarray(at, at + ROUTE_CHUNK_MAX);
    pieces.push(viaByteRoute((cb) => route.chunk(uploadId, piece, cb)));
    at += piece.length;
  } while (at < view.length);
  try {
    await Promise.all(pieces);
  } catch (e) {
    // The shell answers a window only once it has used its services (the upload's begin does that).
    if (messageOf(e) === "unhandled") throw new Error("this window has not begun the upload " + uploadId);
    throw e;
  }
}

function buildResponse(meta: FetchMeta, body: ReadableStream<Uint8Array> | null): Response {
  const standard = meta.status >= 200 && meta.status <= 599;
  let res: Response;
  try {
    res = new Response(body, { status: standard ? meta.status : 200, statusText: meta.statusText });
  } catch {
    res = new Response(body, { status: standard ? meta.status : 200 });
  }
  // A Response's own headers drop Set-Cookie; these keep every header the server sent.
  const headers = new Headers();
  for (const [name, value] of meta.headers) {
    try {
      headers.append(name, value);
    } catch {
      // a value the page's Headers cannot hold: left out
    }
  }
  Object.defineProperty(res, "headers", { value: headers });
  Object.defineProperty(res, "url", { value: meta.url });
  if (!standard) {
    Object.defineProperty(res, "status", { value: meta.status });
    Object.defineProperty(res, "ok", { value: false });
  }
  return res;
}

export async function fetch(input: string | URL | Request, init?: RequestInit & ShellFetchOptions): Promise<Response> {
  const request = new Request(input, init);
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortError(signal);
  const route = byteRoute();

  // Headers as given (a Request would drop some names); the body's type when none was set.
  const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
  const implied = request.headers.get("content-type");
  if (implied && !headers.has("content-type")) headers.set("content-type", implied);
  const { data, dataEncoding } = await encodeBody(init, request);

  const clientConfig: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: [...headers.entries()],
    data,
    dataEncoding,
  };
  for (const key of ["connectTimeout", "idleTimeout", "stream", "maxRedirections"] as const)
    if (init?.[key] !== undefined) clientConfig[key] = init[key];

  let rid: number;
  try {
    rid = await invoke<number>("plugin:http|fetch", { clientConfig });
  } catch (e) {
    throw new TypeError(messageOf(e));
  }
  const onAbort = () => {
    void invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  };
  signal?.addEventListener("abort", onAbort, { once: true });

  let meta: FetchMeta;
  try {
    meta = await invoke<FetchMeta>("plugin:http|fetch_send", { rid });
  } catch (e) {
    signal?.removeEventListener("abort", onAbort);
    if (signal?.aborted) throw abortError(signal);
    throw new TypeError(messageOf(e));
  }
  if (signal?.aborted) throw abortError(signal);

  let body: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(meta.status) || request.method === "HEAD") {
    onAbort();
  } else {
    body = bodyStream(meta, route, signal);
    signal?.addEventListener("abort", () => void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {}), {
      once: true,
    });
  }
  return buildResponse(meta, body);
}
