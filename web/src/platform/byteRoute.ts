// The shell's byte route (its web-process extension): response bodies, upload chunks and the
// WebSocket connections' binary messages travel as bytes on it, no JSON or base64 on the way.

export type ByteCallback = (err: string | null, value: Uint8Array | null) => void;

export interface ByteRoute {
  read(token: string, cb: ByteCallback): void;
  chunk(uploadId: string, bytes: Uint8Array, cb: ByteCallback): void;
  /** A binary message for one of the page's WebSocket connections. */
  message(socketId: number, bytes: Uint8Array, cb: ByteCallback): void;
}

/** Bodies, chunks and binary socket messages travel only this way; without it those calls fail with this text. */
export const NO_BYTE_ROUTE =
  "the shell's byte route (its web-process extension) is missing: response bodies and uploads cannot travel";

export function byteRoute(): ByteRoute {
  const route = (window as unknown as { __QV_FAST__?: ByteRoute }).__QV_FAST__;
  if (!route) throw new TypeError(NO_BYTE_ROUTE);
  return route;
}

export function viaByteRoute<T extends Uint8Array | null>(call: (cb: ByteCallback) => void): Promise<T> {
  return new Promise<T>((resolve, reject) =>
    call((err, value) => (err !== null ? reject(new Error(err)) : resolve(value as T))),
  );
}
