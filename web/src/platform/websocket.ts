// WebSocket connections through the shell's WebSocket service: text and binary frames both ways;
// incoming frames arrive as the shell event "qv-websocket" and are routed here by connection id.
// Outgoing binary messages take the byte route, everything else the bridge.
import { invoke, listen } from "./bridge";
import { byteRoute, viaByteRoute } from "./byteRoute";

export interface CloseFrame {
  code: number;
  reason: string;
}

export type Message =
  | { type: "Text"; data: string }
  | { type: "Binary"; data: number[] }
  | { type: "Ping"; data: number[] }
  | { type: "Pong"; data: number[] }
  | { type: "Close"; data: CloseFrame | null };

export interface ConnectionConfig {
  headers?: HeadersInit;
  protocols?: string[];
}

type Listener = (message: Message) => void;

type Route = "bridge" | "bytes";

/** A list of byte values as bytes; null when one is not a whole number from 0 to 255. */
function byteValues(list: number[]): Uint8Array | null {
  return list.every((b) => Number.isInteger(b) && b >= 0 && b <= 255) ? Uint8Array.from(list) : null;
}

interface Outgoing {
  route: Route;
  go: () => Promise<unknown>;
  resolve: () => void;
  reject: (e: unknown) => void;
}

const sockets = new Map<number, WebSocket>();
// Frames that came before their connection object existed (delivered once it does).
const early = new Map<number, Message[]>();
let routing: (() => void) | undefined;

function route(): void {
  routing ??= listen("qv-websocket", (payload) => {
    const { id, message } = (payload ?? {}) as { id?: number; message?: Message };
    if (typeof id !== "number" || !message) return;
    const socket = sockets.get(id);
    if (socket) socket.deliver(message);
    else if (!early.has(id) || early.get(id)!.length < 1024) early.set(id, [...(early.get(id) ?? []), message]);
  });
}

export default class WebSocket {
  private listeners = new Set<Listener>();
  private backlog: Message[] = [];
  private closed = false;
  // The two routes reach the connection separately: a send goes out while those before it are on
  // its own route, else once they are all answered, so the server sees messages in call order.
  private queue: Outgoing[] = [];
  private route: Route = "bridge";
  private inFlight = 0;

  private constructor(readonly id: number) {}

  static async connect(url: string, config: ConnectionConfig = {}): Promise<WebSocket> {
    route();
    const headers = config.headers ? [...new Headers(config.headers).entries()] : undefined;
    const id = await invoke<number>("plugin:websocket|connect", {
      url,
      config: { headers, protocols: config.protocols },
    });
    const socket = new WebSocket(id);
    sockets.set(id, socket);
    for (const m of early.get(id) ?? []) socket.deliver(m);
    early.delete(id);
    return socket;
  }

  /** Frames are kept until the first listener is added. Returns the function that removes it. */
  addListener(listener: Listener): () => void {
    this.listeners.add(listener);
    const pending = this.backlog;
    this.backlog = [];
    for (const m of pending) listener(m);
    return () => this.listeners.delete(listener);
  }

  /** Text as a string, binary as bytes (or a list of byte values), or a full message. */
  send(message: Message | string | number[] | Uint8Array): Promise<void> {
    let bytes: Uint8Array | null | undefined;
    let m: Message | undefined;
    if (typeof message === "string") m = { type: "Text", data: message };
    else if (message instanceof Uint8Array) bytes = message;
    else if (Array.isArray(message)) bytes = byteValues(message);
    else if (message.type === "Binary") bytes = byteValues(message.data);
    else m = message;
    if (bytes !== undefined) {
      let route: ReturnType<typeof byteRoute>;
      try {
        if (!bytes) throw new TypeError("bytes must be 0 to 255");
        route = byteRoute();
      } catch (e) {
        return Promise.reject(e);
      }
      // A message that waits is copied: the caller may reuse its array.
      const data = this.mustWait("bytes") ? bytes.slice() : bytes;
      return this.dispatch("bytes", () => viaByteRoute((cb) => route.message(this.id, data, cb)));
    }
    const text = m!;
    return this.dispatch("bridge", () => invoke("plugin:websocket|send", { id: this.id, message: text }));
  }

  private mustWait(route: Route): boolean {
    return this.queue.length > 0 || (this.inFlight > 0 && this.route !== route);
  }

  private dispatch(route: Route, go: () => Promise<unknown>): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      this.queue.push({ route, go, resolve, reject });
      this.pump();
    });
  }

  private pump(): void {
    while (this.queue.length > 0) {
      const next = this.queue[0];
      if (this.inFlight > 0 && next.route !== this.route) return;
      this.queue.shift();
      this.route = next.route;
      this.inFlight++;
      let sent: Promise<unknown>;
      try {
        sent = next.go();
      } catch (e) {
        sent = Promise.reject(e);
      }
      sent.then(next.resolve, next.reject).finally(() => {
        this.inFlight--;
        this.pump();
      });
    }
  }

  /** A normal close (1000). */
  async disconnect(): Promise<void> {
    if (this.closed) return;
    await this.send({ type: "Close", data: { code: 1000, reason: "" } });
  }

  /** @internal */
  deliver(message: Message): void {
    if (message.type === "Close") {
      this.closed = true;
      sockets.delete(this.id);
    }
    if (this.listeners.size === 0) {
      this.backlog.push(message);
      return;
    }
    for (const l of [...this.listeners]) {
      try {
        l(message);
      } catch (e) {
        console.error("[websocket] listener failed:", e);
      }
    }
  }
}
