// The live speech-to-text socket: JSON control messages and raw PCM frames out, recognised sentences
// back. In the shell the connection is the shell's WebSocket service, else the page's own socket.
import ShellSocket, { type Message } from "../platform/websocket";

export const REALTIME_PATH = "/api/v1/ai/stt/realtime";
export const FINISH_TIMEOUT_MS = 10_000;

/** Same host as the API base, its path replaced, "wss:" for an "https:" base; the token as the only query. */
export function realtimeUrl(apiBase: string, token?: string | null): string {
  const base = new URL(apiBase);
  const url = new URL(REALTIME_PATH, base.origin);
  url.protocol = base.protocol === "https:" ? "wss:" : "ws:";
  if (token) url.searchParams.set("access_token", token);
  return url.toString();
}

export type ServerMessage =
  | { type: "ready" }
  | { type: "partial"; text: string; isFinal: boolean }
  | { type: "done"; text: string }
  | { type: "error"; code: string }
  | { type: string; [k: string]: unknown };

/** A server text frame as the client reads it; nothing for anything that is not an object with a string type. */
export function parseServerMessage(data: string): ServerMessage | undefined {
  let v: unknown;
  try {
    v = JSON.parse(data);
  } catch {
    return undefined;
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return undefined;
  const o = v as Record<string, unknown>;
  if (typeof o.type !== "string") return undefined;
  if (o.type === "partial") return { type: "partial", text: typeof o.text === "string" ? o.text : "", isFinal: o.isFinal === true };
  if (o.type === "done") return { type: "done", text: typeof o.text === "string" ? o.text : "" };
  if (o.type === "error") return { type: "error", code: typeof o.code === "string" ? o.code : "" };
  return o as ServerMessage;
}

interface Transport {
  sendText(text: string): void;
  sendBytes(bytes: Uint8Array): void;
  isOpen(): boolean;
  close(): void;
}

export interface ConnectOptions {
  /** Shell transport only: headers of the handshake (the token travels here, not in the address). */
  headers?: Record<string, string>;
  shell?: boolean;
  /** For tests: the page socket type. */
  PageSocket?: typeof WebSocket;
  connectShell?: typeof ShellSocket.connect;
}

export class RealtimeSttClient {
  private transport: Transport | null = null;
  private closed = false;
  private finishResolve: ((text: string) => void) | null = null;
  private finishTimer: ReturnType<typeof setTimeout> | null = null;
  onEvent: ((m: ServerMessage) => void) | null = null;

  async connect(url: string, o: ConnectOptions = {}): Promise<void> {
    if (o.shell) await this.connectShell(url, o);
    else await this.connectPage(url, o.PageSocket ?? WebSocket);
  }

  private async connectShell(url: string, o: ConnectOptions): Promise<void> {
    const socket = await (o.connectShell ?? ShellSocket.connect)(url, { headers: o.headers });
    let remove: (() => void) | null = null;
    this.transport = {
      sendText: (text) => void socket.send(text).catch(() => undefined),
      sendBytes: (bytes) => void socket.send(bytes).catch(() => undefined),
      isOpen: () => !this.closed,
      close: () => {
        remove?.();
        void socket.disconnect().catch(() => undefined);
      },
    };
    remove = socket.addListener((m: Message) => {
      if (m.type === "Text") this.receive(m.data);
      else if (m.type === "Close") {
        this.closed = true;
        this.resolveFinish("");
      }
    });
    if (this.closed) this.transport.close();
  }

  private connectPage(url: string, PageSocket: typeof WebSocket): Promise<void> {
    return new Promise((resolve, reject) => {
      const ws = new PageSocket(url);
      ws.binaryType = "arraybuffer";
      let opened = false;
      ws.onopen = () => {
        opened = true;
        resolve();
      };
      ws.onerror = () => {
        if (!opened) reject(new Error("STT_REALTIME_CONNECT_FAILED"));
      };
      ws.onclose = () => {
        if (!opened) reject(new Error("STT_REALTIME_CONNECT_FAILED"));
        this.resolveFinish("");
      };
      ws.onmessage = (e: MessageEvent) => {
        if (typeof e.data === "string") this.receive(e.data);
      };
      const open = () => ws.readyState === PageSocket.OPEN;
      this.transport = {
        sendText: (text) => open() && ws.send(text),
        sendBytes: (bytes) => open() && ws.send(bytes),
        isOpen: open,
        close: () => {
          ws.onmessage = ws.onclose = ws.onerror = null;
          ws.close();
        },
      };
    });
  }

  private receive(data: string): void {
    const m = parseServerMessage(data);
    if (!m) return;
    if (m.type === "done") this.resolveFinish((m as { text: string }).text);
    else if (m.type === "error") this.resolveFinish("");
    this.onEvent?.(m);
  }

  private resolveFinish(text: string): void {
    const r = this.finishResolve;
    if (!r) return;
    this.finishResolve = null;
    if (this.finishTimer) clearTimeout(this.finishTimer);
    this.finishTimer = null;
    r(text);
  }

  private send(o: object): void {
    this.transport?.sendText(JSON.stringify(o));
  }

  start(session: string): void {
    this.send({ type: "start", session });
  }

  sendPcm(bytes: Uint8Array): void {
    this.transport?.sendBytes(bytes);
  }

  pause(): void {
    this.send({ type: "pause" });
  }

  resume(): void {
    this.send({ type: "resume" });
  }

  finish(timeoutMs = FINISH_TIMEOUT_MS): Promise<string> {
    if (!this.isOpen()) return Promise.resolve("");
    return new Promise((resolve) => {
      this.finishResolve = resolve;
      this.finishTimer = setTimeout(() => this.resolveFinish(""), timeoutMs);
      this.send({ type: "finish" });
    });
  }

  isOpen(): boolean {
    return !this.closed && !!this.transport?.isOpen();
  }

  close(): void {
    this.closed = true;
    this.resolveFinish("");
    const t = this.transport;
    this.transport = null;
    t?.close();
  }
}
