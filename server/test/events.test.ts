import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signIn, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer({ keepAliveSeconds: 1 });
  await signUp(server.url, "alice");
  await signUp(server.url, "bob");
});
afterAll(() => server.stop());

// Collects the stream's text and the time each event block completed.
function listen(token: string) {
  const controller = new AbortController();
  const blocks: { text: string; at: number }[] = [];
  let raw = "";
  const opened = fetch(`${server.url}/api/v1/sync/events`, {
    headers: { Authorization: `Bearer ${token}`, Accept: "text/event-stream" },
    signal: controller.signal,
  }).then(async (res) => {
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toMatch(/^text\/event-stream/);
    const reader = res.body!.getReader();
    const decoder = new TextDecoder();
    void (async () => {
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) return;
          raw += decoder.decode(value, { stream: true });
          let cut: number;
          while ((cut = raw.indexOf("\n\n")) >= 0) {
            blocks.push({ text: raw.slice(0, cut), at: Date.now() });
            raw = raw.slice(cut + 2);
          }
        }
      } catch {
        /* aborted */
      }
    })();
  });
  return { opened, blocks, close: () => controller.abort(), pings: () => blocks.filter((b) => b.text.includes("event: ping")) };
}

const waitFor = async (check: () => boolean, ms: number) => {
  const end = Date.now() + ms;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return check();
};

describe("the change stream", () => {
  it("pings the user's other sessions within a second of a write, and not the writer's own", async () => {
    const laptop: Session = await signIn(server.url, "alice");
    const phone: Session = await signIn(server.url, "alice");
    const bob: Session = await signIn(server.url, "bob");
    const onLaptop = listen(laptop.accessToken);
    const onPhone = listen(phone.accessToken);
    const onBob = listen(bob.accessToken);
    await Promise.all([onLaptop.opened, onPhone.opened, onBob.opened]);
    await waitFor(() => onLaptop.blocks.length > 0 && onPhone.blocks.length > 0, 2000);

    const wrote = Date.now();
    await phone.memos.createMemo({ memo: { content: "from the phone" } });
    expect(await waitFor(() => onLaptop.pings().length === 1, 1000)).toBe(true);
    expect(onLaptop.pings()[0]!.at - wrote).toBeLessThan(1000);
    await new Promise((r) => setTimeout(r, 200));
    expect(onPhone.pings()).toHaveLength(0);
    expect(onBob.pings()).toHaveLength(0);
    // Every block ends with a bare "\n\n": no carriage returns anywhere.
    expect(onLaptop.blocks.every((b) => !b.text.includes("\r"))).toBe(true);
    for (const l of [onLaptop, onPhone, onBob]) l.close();
  });

  it("keeps an idle stream alive with comments", async () => {
    const s = await signIn(server.url, "bob");
    const l = listen(s.accessToken);
    await l.opened;
    expect(await waitFor(() => l.blocks.filter((b) => b.text.startsWith(":")).length >= 3, 3500)).toBe(true);
    l.close();
  });

  it("answers 401 without a valid token and 405 to other methods", async () => {
    expect((await fetch(`${server.url}/api/v1/sync/events`)).status).toBe(401);
    const bad = await fetch(`${server.url}/api/v1/sync/events`, { headers: { Authorization: "Bearer nope" } });
    expect(bad.status).toBe(401);
    expect(await bad.json()).toMatchObject({ code: "unauthenticated" });
    expect((await fetch(`${server.url}/api/v1/sync/events`, { method: "POST" })).status).toBe(405);
  });

  it("can be switched off like a server without it: open streams end, new ones get 404", async () => {
    const s = await signIn(server.url, "alice");
    const l = listen(s.accessToken);
    await l.opened;
    let ended = false;
    const res = await fetch(`${server.url}/api/v1/sync/events`, { headers: { Authorization: `Bearer ${s.accessToken}` } });
    const done = res.text().then(() => (ended = true));
    try {
      server.testing.setChangeStream(false);
      await done;
      expect(ended).toBe(true);
      const off = await fetch(`${server.url}/api/v1/sync/events`, { headers: { Authorization: `Bearer ${s.accessToken}` } });
      expect(off.status).toBe(404);
    } finally {
      server.testing.setChangeStream(true);
      l.close();
    }
    const on = listen(s.accessToken);
    await on.opened;
    on.close();
  });
});
