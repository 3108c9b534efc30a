// WebSocket connections through the shell's WebSocket service: text and binary frames both ways;
// incoming frames arrive as the shell event "qv-websocket" and are routed here by connection id.
import { invoke, listen } from "./bridge";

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
  async send(message: Message | string | number[] | Uint8Array): Promise<void> {
    let m: Message;
    if (typeof message === "string") m = { type: "Text", data: message };
    else if (message instanceof Uint8Array) m = { type: "Binary", data: Array.from(message) };
    else if (Array.isArray(message)) m = { type: "Binary", data: message };
    else m = message;
    await invoke("plugin:websocket|send", { id: this.id, message: m });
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
