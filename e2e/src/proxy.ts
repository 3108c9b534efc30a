import { createServer, request, type Server } from "node:http";
import type net from "node:net";

/** A forwarding port in front of a server: closing it takes the network away, reopening keeps the port. */
export class ForwardingProxy {
  port = 0;
  private srv: Server | undefined;

  constructor(private readonly upstreamUrl: string) {}

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async start(): Promise<void> {
    const upstream = new URL(this.upstreamUrl);
    this.srv = createServer((req, res) => {
      const up = request({ host: upstream.hostname, port: upstream.port, path: req.url, method: req.method, headers: req.headers }, (r) => {
        res.writeHead(r.statusCode ?? 502, r.headers);
        r.pipe(res);
      });
      up.on("error", () => res.destroy());
      res.on("close", () => up.destroy());
      req.pipe(up);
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
    s.closeAllConnections();
    await new Promise((r) => s.close(r));
  }
}
