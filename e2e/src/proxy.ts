import { createServer, request, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import net from "node:net";

/** What a proxy tells of one exchange it forwards. */
export interface Exchange {
  status?(code: number): void;
  /** The answer ended, or the exchange broke off (called once). */
  end?(): void;
}

export interface ProxyHooks {
  /** Each request as it arrives; what it returns hears how the exchange goes. */
  onRequest?(req: IncomingMessage): Exchange | void;
  /** How long to hold a request before forwarding it. */
  holdMs?(req: IncomingMessage): number;
  /** Holds a request until the promise settles (a server that answers when the test says so). */
  gate?(req: IncomingMessage): Promise<void> | undefined;
  /** Slows the answer's body down to `bytes` every `everyMs` (a slow network). */
  pace?(req: IncomingMessage): { bytes: number; everyMs: number } | undefined;
  /** A status to answer at once instead of forwarding (a server that refuses this one request). */
  refuse?(req: IncomingMessage): number | undefined;
}

/** Passes `from`'s body on in slices of `bytes`, one every `everyMs`; `done` once all is written. */
function paced(from: IncomingMessage, to: ServerResponse, pace: { bytes: number; everyMs: number }, done: () => void): void {
  const slices: Buffer[] = [];
  let complete = false;
  let timer: NodeJS.Timeout | undefined;
  from.on("data", (chunk: Buffer) => {
    for (let i = 0; i < chunk.length; i += pace.bytes) slices.push(chunk.subarray(i, i + pace.bytes));
  });
  from.on("end", () => (complete = true));
  const tick = () => {
    const next = slices.shift();
    if (next) to.write(next);
    else if (complete) {
      to.end();
      done();
      return;
    }
    timer = setTimeout(tick, pace.everyMs);
  };
  to.on("close", () => clearTimeout(timer));
  tick();
}

/** A forwarding port in front of a server: closing it takes the network away, reopening keeps the port. */
export class ForwardingProxy {
  port = 0;
  private srv: Server | undefined;
  private readonly upgraded = new Set<net.Socket>();

  constructor(
    private readonly upstreamUrl: string,
    private readonly hooks: ProxyHooks = {},
  ) {}

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async start(): Promise<void> {
    const upstream = new URL(this.upstreamUrl);
    this.srv = createServer((req, res) => {
      const exchange = this.hooks.onRequest?.(req) ?? {};
      let ended = false;
      const end = () => {
        if (!ended) (ended = true), exchange.end?.();
      };
      const forward = () => {
        const up = request(
          { host: upstream.hostname, port: upstream.port, path: req.url, method: req.method, headers: req.headers },
          (r) => {
            exchange.status?.(r.statusCode ?? 502);
            res.writeHead(r.statusCode ?? 502, r.headers);
            const pace = this.hooks.pace?.(req);
            if (pace) return paced(r, res, pace, end);
            r.pipe(res);
            r.on("end", end);
            r.on("close", end);
          },
        );
        // The server is down: the app sees a network error.
        up.on("error", () => (end(), res.destroy()));
        res.on("close", () => (end(), up.destroy()));
        req.pipe(up);
      };
      const refused = this.hooks.refuse?.(req);
      if (refused !== undefined) {
        req.resume();
        exchange.status?.(refused);
        res.writeHead(refused, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ code: "unavailable", message: "refused by the test" }), end);
        return;
      }
      const gate = this.hooks.gate?.(req);
      const hold = this.hooks.holdMs?.(req) ?? 0;
      const go = () => (hold > 0 ? setTimeout(forward, hold) : forward());
      if (gate) void gate.then(go, go);
      else go();
    });
    // Sockets (the live transcription) pass through as raw bytes once the upgrade request is sent on.
    this.srv.on("upgrade", (req: IncomingMessage, socket: net.Socket, head: Buffer) => {
      const up = net.connect(Number(upstream.port), upstream.hostname, () => {
        const lines = [`${req.method} ${req.url} HTTP/${req.httpVersion}`];
        for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
        up.write(lines.join("\r\n") + "\r\n\r\n");
        if (head.length) up.write(head);
        up.pipe(socket);
        socket.pipe(up);
      });
      up.on("error", () => socket.destroy());
      socket.on("error", () => up.destroy());
      socket.on("close", () => {
        up.destroy();
        this.upgraded.delete(socket);
      });
      this.upgraded.add(socket);
    });
    await new Promise<void>((resolve, reject) => {
      this.srv!.once("error", reject);
      this.srv!.listen(this.port, "127.0.0.1", () => {
        this.port = (this.srv!.address() as net.AddressInfo).port;
        resolve();
      });
    });
  }

  async stop(): Promise<void> {
    const s = this.srv;
    this.srv = undefined;
    if (!s) return;
    // An upgraded socket is no longer the server's connection: it would hold the close open.
    for (const socket of this.upgraded) socket.destroy();
    this.upgraded.clear();
    s.closeAllConnections();
    await new Promise((r) => s.close(r));
  }
}
