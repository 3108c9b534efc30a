import type { ServerResponse } from "node:http";

interface Stream {
  userId: number;
  sessionId: string;
  res: ServerResponse;
  timers: NodeJS.Timeout[];
}

// The change stream: one long response per connected session, a ping after every change that
// another session of the same user (or the server) made.
export class ChangeHub {
  private streams = new Set<Stream>();

  constructor(private keepAliveMs: number) {}

  open(res: ServerResponse, userId: number, sessionId: string, expiresMs: number): void {
    res.writeHead(200, {
      "Content-Type": "text/event-stream; charset=utf-8",
      "Cache-Control": "no-cache, no-transform",
      Connection: "keep-alive",
      "X-Accel-Buffering": "no",
    });
    res.flushHeaders();
    const stream: Stream = { userId, sessionId, res, timers: [] };
    this.streams.add(stream);
    res.write(": connected\n\n");
    stream.timers.push(setInterval(() => res.write(": keep-alive\n\n"), this.keepAliveMs));
    // The stream lives no longer than the token that opened it; the client reconnects with a fresh one.
    stream.timers.push(setTimeout(() => this.end(stream), Math.max(0, Math.min(expiresMs - Date.now(), 2 ** 31 - 1))));
    const drop = () => this.drop(stream);
    res.on("close", drop);
    res.on("error", drop);
  }

  private drop(stream: Stream): void {
    for (const t of stream.timers) clearTimeout(t);
    this.streams.delete(stream);
  }

  private end(stream: Stream): void {
    this.drop(stream);
    stream.res.end();
  }

  notify(userIds: Iterable<number>, originSession: string | null): void {
    const users = new Set(userIds);
    const block = `event: ping\ndata: ${Date.now()}\n\n`;
    for (const s of this.streams) {
      if (users.has(s.userId) && s.sessionId !== originSession) s.res.write(block);
    }
  }

  closeSession(sessionId: string): void {
    for (const s of [...this.streams]) if (s.sessionId === sessionId) this.end(s);
  }

  closeAll(): void {
    for (const s of [...this.streams]) this.end(s);
  }

  get size(): number {
    return this.streams.size;
  }
}
