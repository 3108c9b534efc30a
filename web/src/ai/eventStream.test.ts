import { describe, expect, it } from "vitest";
import { eventStreamDecoder, parseEventStream, readEventStream } from "./eventStream";

describe("parseEventStream", () => {
  it.each([
    ["an event and an unfinished tail", "event: delta\ndata: {\"t\":1}\n\nevent: do", [{ event: "delta", data: '{"t":1}' }], "event: do"],
    ["no name is a message; data lines trimmed and joined", "data:  a \ndata: b\n\n", [{ event: "message", data: "a\nb" }], ""],
    ["a block without data yields nothing", "event: ping\n\n: comment\n\ndata: x\n\n", [{ event: "message", data: "x" }], ""],
    ["the last name wins, other lines are ignored", "event: a\nid: 3\nevent:  b \ndata: 1\n\n", [{ event: "b", data: "1" }], ""],
    ["nothing complete yet", "data: partial", [], "data: partial"],
  ])("%s", (_, text, events, rest) => {
    expect(parseEventStream(text)).toEqual({ events, rest });
  });
});

describe("streamed bytes", () => {
  const text = 'event: delta\ndata: {"text":"路上 ✦ a"}\n\nevent: delta\ndata: {"text":"😀b"}\n\nevent: done\ndata: {"text":"路上 ✦ a😀b"}\n\n';
  const bytes = new TextEncoder().encode(text);
  const whole = parseEventStream(text).events;

  it("yields each event once wherever the bytes are cut, mid-character too", () => {
    expect(whole).toHaveLength(3);
    for (let cut = 0; cut <= bytes.length; cut++) {
      const feed = eventStreamDecoder();
      expect([...feed(bytes.slice(0, cut)), ...feed(bytes.slice(cut))], `cut at ${cut}`).toEqual(whole);
    }
    const feed = eventStreamDecoder();
    expect([...bytes].flatMap((b) => feed(Uint8Array.of(b)))).toEqual(whole);
  });

  it("reads a body to its end, or stops when asked", async () => {
    const body = () =>
      new ReadableStream<Uint8Array>({
        start(c) {
          for (let i = 0; i < bytes.length; i += 7) c.enqueue(bytes.slice(i, i + 7));
          c.close();
        },
      });
    const all: string[] = [];
    await readEventStream(body(), (e) => void all.push(e.event));
    expect(all).toEqual(["delta", "delta", "done"]);
    const first: string[] = [];
    await readEventStream(body(), (e) => (first.push(e.event), true));
    expect(first).toEqual(["delta"]);
  });
});
