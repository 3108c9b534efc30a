// Response bodies and upload chunks on the shell's byte route (its web-process extension), the only
// way they travel: it serves only the app's own top frame and only the window's own requests, and
// without the extension those calls fail with a clear error.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import path from "node:path";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { makeProfile, processesOn, startDriverSession, waitFor, type DriverSession, type Profile, runInPage } from "../src/harness";
import { allBytes, buildFixture, parseMultipart, patternBytes, sha256, startHttpServer, startWsServer, type TestServer, type WsServer } from "../fixtures/services/servers";

const APP_ID = "com.quorvale.desktop";
let fixture: string;
let server: TestServer;
let wss: WsServer;

beforeAll(async () => {
  fixture = await buildFixture();
  server = await startHttpServer();
  wss = await startWsServer();
});
afterAll(async () => {
  await server?.close();
  await wss?.close();
});

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

async function open(env: Record<string, string> = {}): Promise<{ s: DriverSession; stagingDir: string; profile: Profile }> {
  const profile = makeProfile();
  cleanups.push(() => profile.dispose());
  const s = await startDriverSession(profile, { assetDir: fixture, env: { QV_TEST_API_BASE: server.url, ...env } });
  cleanups.push(() => s.close());
  await s.driver.manage().setTimeouts({ script: 120_000 });
  expect(await s.text("#status")).toBe("ready");
  return { s, stagingDir: path.join(profile.env.XDG_CACHE_HOME, APP_ID, "pending-uploads"), profile };
}

const page = runInPage;

// Page-side copy of allBytes (same xorshift tail).
const ALL_BYTES_JS = `function allBytes(n, seed) {
  const out = new Uint8Array(n); let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    if (i < 256) { out[i] = 255 - i; continue; }
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; out[i] = x & 0xff; }
  return out; }`;
const HEX_JS = `async function hex(bytes) {
  const d = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(d, (b) => b.toString(16).padStart(2, "0")).join(""); }`;

describe("bodies and uploads on the byte route", () => {
  it("delivers binary bodies byte for byte, each chunk in a buffer of its own, streams chunks before the end and stops on abort", async () => {
    const { s } = await open();
    expect((await page(s, `return typeof window.__QV_FAST__;`)).ok).toBe("object");

    // Larger than one reply of either route, every byte value included.
    const size = 9 * 1024 * 1024 + 7;
    const body = await page(
      s,
      `${HEX_JS}
       const res = await qv.fetch(args[0]);
       const reader = res.body.getReader(); const parts = [];
       for (;;) { const c = await reader.read(); if (c.done) break; parts.push(c.value); }
       const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0)); let off = 0;
       for (const p of parts) { all.set(p, off); off += p.length; }
       const small = new Uint8Array(await (await qv.fetch(args[1])).arrayBuffer());
       // A page that reads a chunk's whole buffer sees that chunk and nothing else.
       const whole = parts.map((p) => new Uint8Array(p.buffer));
       let at = 0; const ownBytes = whole.every((w, i) => { const same = w.every((b, k) => b === all[at + k]); at += parts[i].length; return same; });
       return { n: all.length, chunks: parts.length, hash: await hex(all), small: Array.from(small),
                allTyped: parts.every((p) => p instanceof Uint8Array), ownBytes,
                ownBuffers: parts.every((p) => p.byteOffset === 0 && p.buffer.byteLength === p.length) };`,
      `${server.url}/bytes?n=${size}`,
      `${server.url}/bytes?n=256`,
    );
    expect(body.err).toBeUndefined();
    expect(body.ok).toMatchObject({ n: size, hash: sha256(allBytes(size)), allTyped: true, ownBuffers: true, ownBytes: true });
    expect(body.ok.chunks).toBeGreaterThan(1);
    expect(body.ok.small).toEqual(Array.from({ length: 256 }, (_, i) => 255 - i));

    // A body cut short is an error, never a shorter body.
    const cut = await page(
      s,
      `const res = await qv.fetch(args[0]);
       try { const b = await res.arrayBuffer(); return "got " + b.byteLength; } catch (e) { return e.name; }`,
      `${server.url}/cut?n=${2 * 1024 * 1024}`,
    );
    expect(cut.ok).toBe("TypeError");

    // Server-sent events: the first event reaches the page while the response is still open.
    const before = server.sse.length;
    const first = await page(
      s,
      `const ctl = new AbortController();
       const res = await qv.fetch(args[0], { signal: ctl.signal, stream: true });
       window.sse = { ctl, reader: res.body.getReader() };
       return new TextDecoder().decode((await window.sse.reader.read()).value);`,
      `${server.url}/sse`,
    );
    expect(first.ok).toBe("data: one\n\n");
    const res = server.sse[before];
    expect(res.writableEnded).toBe(false);
    res.write("data: two\n\n");
    expect((await page(s, `return new TextDecoder().decode((await window.sse.reader.read()).value);`)).ok).toBe("data: two\n\n");
    const closedBefore = server.sseClosed;
    const aborted = await page(
      s,
      `const pending = window.sse.reader.read();
       window.sse.ctl.abort();
       try { await pending; return "read after abort"; } catch (e) { return e.name; }`,
    );
    expect(aborted.ok).toBe("AbortError");
    await waitFor(() => server.sseClosed > closedBefore, 5_000, "the server to see the stream end");
  });

  it("keeps a held chunk's bytes while later bodies come and go", async () => {
    const { s } = await open();
    const size = 6 * 1024 * 1024 + 3;
    const r = await page(
      s,
      `${HEX_JS}
       async function parts(url) {
         const reader = (await qv.fetch(url)).body.getReader(); const out = [];
         for (;;) { const c = await reader.read(); if (c.done) return out; out.push(c.value); } }
       async function hashOf(ps) {
         const all = new Uint8Array(ps.reduce((n, p) => n + p.length, 0)); let off = 0;
         for (const p of ps) { all.set(p, off); off += p.length; }
         return hex(all); }
       const held = await parts(args[0]);
       const before = await hashOf(held);
       // Later bodies dropped as they come, with garbage between, so the engine lets their chunks go
       // and their memory serves the next ones.
       const later = new Set();
       for (let i = 0; i < 6; i++) {
         later.add(await hashOf(await parts(args[1])));
         for (let k = 0; k < 40; k++) new ArrayBuffer(4 << 20);
       }
       return { before, after: await hashOf(held), later: [...later],
                ownBuffers: held.every((p) => p.byteOffset === 0 && p.buffer.byteLength === p.length) };`,
      `${server.url}/bytes?n=${size}`,
      `${server.url}/big?n=${size}`,
    );
    expect(r.err).toBeUndefined();
    const big = Buffer.concat(Array.from({ length: 7 }, () => patternBytes(1 << 20, 7))).subarray(0, size);
    const held = sha256(allBytes(size));
    expect(r.ok).toEqual({ before: held, after: held, later: [sha256(big)], ownBuffers: true });
  });

  it("uploads chunks byte for byte into one multipart request", async () => {
    const { s, stagingDir } = await open();
    const size = 12 * 1024 * 1024 + 333;
    const uploadsBefore = server.uploads.length;
    const r = await page(
      s,
      `${ALL_BYTES_JS}
       const bytes = allBytes(args[1], 9);
       const id = await qv.invoke("attachment_upload_begin", {});
       // Uneven chunks: one empty, one an ArrayBuffer, one larger than the route takes at once.
       // Each array is wiped as soon as it is handed over: the bytes at the call are the ones sent.
       const cuts = [0, 1, 1, 70000, 1048576 + 5, 2500000, 2500000 + 9 * 1048576 + 7, bytes.length];
       for (let i = 1; i < cuts.length; i++) {
         const piece = bytes.slice(cuts[i - 1], cuts[i]);
         const sent = qv.uploadChunk(id, i === 3 ? piece.buffer : piece);
         piece.fill(0);
         await sent;
       }
       return qv.invoke("attachment_upload_finish", { uploadId: id, url: args[0], filename: "all.bin",
         contentType: "application/octet-stream", voiceDurationSeconds: null, headers: {} });`,
      `${server.url}/upload/attachment`,
      size,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok.status).toBe(201);
    expect(server.uploads.length).toBe(uploadsBefore + 1);
    const up = server.uploads.at(-1)!;
    const parts = parseMultipart(up.body, String(up.headers["content-type"]));
    expect(parts[0].body.length).toBe(size);
    expect(sha256(parts[0].body)).toBe(sha256(allBytes(size)));
    expect(readdirSync(stagingDir)).toEqual([]);

    const unknown = await page(s, `try { await qv.uploadChunk("nope", new Uint8Array([1])); return "taken"; } catch (e) { return e.message; }`);
    expect(unknown.ok).toBe("unknown upload");
  });
});

describe("without the web-process extension", () => {
  it("fails bodies and uploads with a clear error instead of a slower way", async () => {
    const { s, stagingDir } = await open({ QV_TEST_NO_BYTE_ROUTE: "1" });
    const r = await page(
      s,
      `const err = (p) => p.then(() => "went through", (e) => e.name + ": " + e.message);
       const id = await qv.invoke("attachment_upload_begin", {});
       const ws = await qv.WebSocket.connect(args[1]);
       return { fetch: await err(qv.fetch(args[0])), upload: await err(qv.uploadChunk(id, new Uint8Array([1, 2, 3]))),
                socket: await err(ws.send(new Uint8Array([1]))), route: typeof window.__QV_FAST__ };`,
      `${server.url}/bytes?n=10`,
      wss.url,
    );
    expect(r.err).toBeUndefined();
    const text = "the shell's byte route (its web-process extension) is missing: response bodies and uploads cannot travel";
    expect(r.ok).toEqual({ fetch: `TypeError: ${text}`, upload: `TypeError: ${text}`, socket: `TypeError: ${text}`, route: "undefined" });
    // Nothing was staged for the upload.
    for (const f of readdirSync(stagingDir)) expect(readFileSync(path.join(stagingDir, f)).length).toBe(0);
  });
});

describe("uploads on the byte route", () => {
  // Sockets the shell process holds open.
  const shellSockets = (pid: number) =>
    readdirSync(`/proc/${pid}/fd`).filter((fd) => {
      try {
        return readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith("socket:");
      } catch {
        return false; // closed meanwhile
      }
    }).length;

  it("keeps chunks sent at once in order and refuses chunks after the finish", async () => {
    const { s } = await open();
    const size = 6 * 1024 * 1024 + 17;
    const r = await page(
      s,
      `${ALL_BYTES_JS}
       const bytes = allBytes(args[1], 4);
       const id = await qv.invoke("attachment_upload_begin", {});
       const sends = [];
       for (let at = 0; at < bytes.length; at += 700001) sends.push(qv.uploadChunk(id, bytes.subarray(at, at + 700001)));
       await Promise.all(sends);
       const done = await qv.invoke("attachment_upload_finish", { uploadId: id, url: args[0], filename: "order.bin",
         contentType: "application/octet-stream", voiceDurationSeconds: null, headers: {} });
       let late;
       try { await qv.uploadChunk(id, new Uint8Array([1, 2])); late = "taken"; } catch (e) { late = e.message; }
       return { status: done.status, late };`,
      `${server.url}/upload/attachment`,
      size,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok).toEqual({ status: 201, late: "unknown upload" });
    const up = server.uploads.at(-1)!;
    const parts = parseMultipart(up.body, String(up.headers["content-type"]));
    expect(sha256(parts[0].body)).toBe(sha256(allBytes(size, 4)));
  });

  it("lets go of a page's upload socket when the page goes", async () => {
    const { s, profile } = await open();
    const shell = processesOn(profile).find((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "quorvale")!;
    const chunkOnce = () =>
      page(s, `const id = await qv.invoke("attachment_upload_begin", {});
               await qv.uploadChunk(id, new Uint8Array(1000));
               await qv.invoke("attachment_upload_abort", { uploadId: id });
               return true;`);
    expect((await chunkOnce()).ok).toBe(true);
    const before = shellSockets(shell);
    for (let i = 0; i < 4; i++) {
      await s.driver.navigate().refresh();
      expect(await s.text("#status")).toBe("ready");
      expect((await chunkOnce()).ok).toBe(true);
    }
    // One socket per page at a time: the reloaded pages' sockets were closed.
    await waitFor(() => shellSockets(shell) <= before, 5_000, "the old upload sockets to close");

    // A second window's socket goes with the window.
    const main = await s.driver.getWindowHandle();
    await s.driver.switchTo().newWindow("window");
    expect(await s.text("#status")).toBe("ready");
    expect((await chunkOnce()).ok).toBe(true);
    expect(shellSockets(shell)).toBeGreaterThan(before);
    await s.driver.close();
    await s.driver.switchTo().window(main);
    await waitFor(() => shellSockets(shell) <= before, 5_000, "the closed window's upload socket to close");
  });
});

describe("WebSocket binary messages on the byte route", () => {
  it("reach the server byte for byte, in call order with text, on the sending window's own connections only", async () => {
    const { s } = await open();
    const before = wss.received.length;
    const r = await page(
      s,
      `${ALL_BYTES_JS}
       const ws = await qv.WebSocket.connect(args[0]);
       window.ws = ws;
       const all = allBytes(3200, 5);
       // Not awaited one by one: the routes must keep the order themselves.
       await Promise.all([ws.send("start"), ws.send(all), ws.send(all.subarray(0, 256)), ws.send(new Uint8Array(0)), ws.send("finish")]);
       const call = (fn) => new Promise((resolve) => fn((err) => resolve(err ?? "taken")));
       return {
         id: ws.id,
         unknown: await call((cb) => window.__QV_FAST__.message(ws.id + 1000, new Uint8Array([1]), cb)),
         badId: await call((cb) => window.__QV_FAST__.message("1", new Uint8Array([1]), cb)),
         notBytes: await call((cb) => window.__QV_FAST__.message(ws.id, [1, 2], cb)),
       };`,
      wss.url,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok).toMatchObject({ unknown: "connection not found", badId: "the connection id must be a whole number", notBytes: "the message must be a Uint8Array" });
    await waitFor(() => wss.received.length >= before + 5, 5_000, "the five messages");
    const got = wss.received.slice(before, before + 5);
    expect(got.map((f) => f.opcode)).toEqual([1, 2, 2, 2, 1]);
    expect(got[0].data.toString()).toBe("start");
    expect(sha256(got[1].data)).toBe(sha256(allBytes(3200, 5)));
    expect(got[2].data.equals(allBytes(3200, 5).subarray(0, 256))).toBe(true);
    expect(got[3].data.length).toBe(0);
    expect(got[4].data.toString()).toBe("finish");

    // Another window cannot send on this window's connection, even with its id.
    await s.driver.switchTo().newWindow("window");
    expect(await s.text("#status")).toBe("ready");
    const other = await page(
      s,
      `const own = await qv.WebSocket.connect(args[1]);
       await own.send(new Uint8Array([7])); // the window's own route is set up
       return new Promise((resolve) => window.__QV_FAST__.message(args[0], new Uint8Array([6, 6, 6]), (err) => resolve(err ?? "taken")));`,
      r.ok.id,
      wss.url,
    );
    expect(other.ok).toBe("connection not found");
    await sleepMs(300);
    expect(wss.received.slice(before + 5).some((f) => f.opcode === 2 && f.data.equals(Buffer.from([6, 6, 6])))).toBe(false);
  });
});

const sleepMs = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("the byte route's limits", () => {
  it("serves only the top frame, only the window's own bodies, and checks what it is given", async () => {
    const { s } = await open();
    const r = await page(
      s,
      `const frame = document.createElement("iframe");
       frame.srcdoc = "<p>inner</p>";
       await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
       const fast = window.__QV_FAST__;
       const call = (fn) => new Promise((resolve) => fn((err, v) => resolve(err ?? (v === null ? "null" : "bytes"))));
       const meta = await qv.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: args[0], headers: [] } });
       const sent = await qv.invoke("plugin:http|fetch_send", { rid: meta });
       await call((cb) => fast.read(sent.bodyToken, cb)); // the first read takes the body over
       window.__QV_FAST__ = null;
       return {
         inFrame: typeof frame.contentWindow.__QV_FAST__,
         replaced: window.__QV_FAST__ === fast,
         guessed: await call((cb) => fast.read("00000000000000000000000000000000", cb)),
         baseRead: await qv.invoke("plugin:http|fetch_read_body", { rid: meta }).then(() => "answered", (e) => e.message),
         channel: typeof window.webkit.messageHandlers.qvBody,
         notBytes: await call((cb) => fast.chunk("x", [1, 2, 3], cb)),
         notText: await call((cb) => fast.read(42, cb)),
       };`,
      `${server.url}/sse`,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok).toEqual({
      inFrame: "undefined",
      replaced: true,
      guessed: "no such body",
      baseRead: "Command plugin:http|fetch_read_body not allowed by ACL",
      channel: "undefined",
      notBytes: "the chunk must be a Uint8Array",
      notText: "the token must be a string",
    });

    // A second window cannot read the first one's body, even with its token.
    const tokenOfMain = await page(
      s,
      `const meta = await qv.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: args[0], headers: [] } });
       return (await qv.invoke("plugin:http|fetch_send", { rid: meta })).bodyToken;`,
      `${server.url}/bytes?n=1000`,
    );
    await s.driver.switchTo().newWindow("window");
    expect(await s.text("#status")).toBe("ready");
    const other = await page(
      s,
      `await (await qv.fetch(args[1])).arrayBuffer(); // the window's own route is set up
       return new Promise((resolve) => window.__QV_FAST__.read(args[0], (err) => resolve(err)));`,
      tokenOfMain.ok,
      `${server.url}/bytes?n=10`,
    );
    expect(other.ok).toBe("no such body");
  });
});
