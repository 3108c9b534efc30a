// The native services as the pages use them, in the real shell under Xvfb, against small servers
// on 127.0.0.1: fetch with streamed bodies, WebSocket, chunked uploads, the token store, the file
// scope, the opener and the process commands.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeProfile, spawnShell, startDriverSession, waitFor, type DriverSession, type Profile, runInPage } from "../src/harness";
import {
  buildFixture,
  parseMultipart,
  patternBytes,
  sha256,
  startHttpServer,
  startWsServer,
  type TestServer,
  type WsServer,
} from "../fixtures/services/servers";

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

interface Env {
  profile: Profile;
  s: DriverSession;
  dataDir: string;
  stagingDir: string;
}

async function open(): Promise<Env> {
  const profile = makeProfile();
  cleanups.push(() => profile.dispose());
  const s = await startDriverSession(profile, { assetDir: fixture, env: { QV_TEST_API_BASE: server.url } });
  cleanups.push(() => s.close());
  await s.driver.manage().setTimeouts({ script: 120_000 });
  expect(await s.text("#status")).toBe("ready");
  return {
    profile,
    s,
    dataDir: path.join(profile.env.XDG_DATA_HOME, APP_ID),
    stagingDir: path.join(profile.env.XDG_CACHE_HOME, APP_ID, "pending-uploads"),
  };
}

const page = runInPage;

// Page-side copy of patternBytes (same xorshift).
const PATTERN_JS = `function pattern(n, seed) {
  const out = new Uint8Array(n); let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; out[i] = x & 0xff; }
  return out; }`;

describe("fetch through the shell", () => {
  it("streams server-sent events chunk by chunk before the response ends, and an abort stops it", async () => {
    const { s } = await open();
    const before = server.sse.length;
    const first = await page(
      s,
      `const ctl = new AbortController();
       const res = await qv.fetch(args[0], { signal: ctl.signal, headers: { accept: "text/event-stream" }, idleTimeout: 300 });
       const reader = res.body.getReader();
       window.sse = { ctl, reader };
       const c = await reader.read();
       return { status: res.status, type: res.headers.get("content-type"), text: new TextDecoder().decode(c.value) };`,
      `${server.url}/sse`,
    );
    expect(first.ok).toEqual({ status: 200, type: "text/event-stream", text: "data: one\n\n" });
    const res = server.sse[before];
    expect(res.writableEnded).toBe(false); // the page had the chunk while the response was still open

    // Longer than the idle time-out: streams are exempt.
    await new Promise((r) => setTimeout(r, 800));
    res.write("data: two\n\n");
    const second = await page(s, `const c = await window.sse.reader.read(); return new TextDecoder().decode(c.value);`);
    expect(second.ok).toBe("data: two\n\n");

    const closedBefore = server.sseClosed;
    const aborted = await page(
      s,
      `window.sse.ctl.abort();
       try { await window.sse.reader.read(); return "read after abort"; } catch (e) { return e.name; }`,
    );
    expect(aborted.ok).toBe("AbortError");
    await waitFor(() => server.sseClosed > closedBefore, 5_000, "the server to see the stream end");
  });

  it("reads bodies chunk by chunk through the byte route with the command's token, and cancels", async () => {
    const { s } = await open();
    const before = server.sse.length;
    const rid = await s.invoke("plugin:http|fetch", {
      clientConfig: { method: "GET", url: `${server.url}/sse`, headers: [["Accept", "text/event-stream"]] },
    });
    expect(typeof rid.ok).toBe("number");
    const meta = await s.invoke("plugin:http|fetch_send", { rid: rid.ok });
    const m = meta.ok as { status: number; headers: [string, string][]; bodyToken: string };
    expect(m.status).toBe(200);
    expect(m.bodyToken).toMatch(/^[0-9a-f]{32}$/);
    const read = (token: string) =>
      page(
        s,
        `return new Promise((resolve) => window.__QV_FAST__.read(args[0], (err, v) =>
           resolve(err ? { err } : v === null ? { end: true } : { text: new TextDecoder().decode(v) })));`,
        token,
      );
    expect((await read(m.bodyToken)).ok).toEqual({ text: "data: one\n\n" });
    server.sse[before].write("data: two\n\n");
    expect((await read(m.bodyToken)).ok).toEqual({ text: "data: two\n\n" });
    // A guessed token reads nothing.
    expect((await read("00000000000000000000000000000000")).ok).toEqual({ err: "no such body" });

    const closedBefore = server.sseClosed;
    expect((await s.invoke("plugin:http|fetch_cancel_body", { rid: rid.ok })).ok).toBeNull();
    await waitFor(() => server.sseClosed > closedBefore, 5_000, "the server to see the cancel");
    expect((await read(m.bodyToken)).ok).toEqual({ err: "the body ended early" });
  });

  it("sends and receives binary bodies byte for byte and exposes every Set-Cookie header", async () => {
    const { s } = await open();
    const r = await page(
      s,
      `${PATTERN_JS}
       const sent = pattern(300000, 3);
       const res = await qv.fetch(args[0], { method: "POST", body: sent, headers: { "content-type": "application/x-test", "X-Custom": "ü ok" } });
       const back = new Uint8Array(await res.arrayBuffer());
       let same = back.length === sent.length;
       for (let i = 0; same && i < sent.length; i++) same = back[i] === sent[i];
       const text = await qv.fetch(args[0], { method: "PUT", body: "héllo" });
       const err = await qv.fetch(args[1]);
       return {
         same, length: back.length, cookies: qv.setCookies(res),
         gotType: res.headers.get("x-got-content-type"), gotCustom: res.headers.get("x-got-custom"),
         text: await text.text(), textMethod: text.headers.get("x-got-method"),
         errStatus: err.status, errOk: err.ok, errBody: await err.text(),
       };`,
      `${server.url}/echo`,
      `${server.url}/status?code=500`,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok).toMatchObject({
      same: true,
      length: 300000,
      cookies: ["memos_refresh=abc; Path=/; HttpOnly", "other=2; Path=/"],
      gotType: "application/x-test",
      text: "héllo",
      textMethod: "PUT",
      errStatus: 500,
      errOk: false,
      errBody: "status 500",
    });
    // Non-ASCII header values travel as UTF-8 both ways.
    expect(r.ok.gotCustom).toBe("ü ok");
  });

  it("fails a silent call after its idle time-out and refuses addresses outside http(s)", async () => {
    const { s } = await open();
    const stalled = await page(s, `await qv.fetch(args[0], { idleTimeout: 400 }); return "answered";`, `${server.url}/stall`);
    expect(stalled.name).toBe("TypeError");
    expect(stalled.err).toMatch(/timed out waiting for data/);
    const refused = await page(
      s,
      `const out = [];
       for (const u of args) { try { await qv.fetch(u); out.push("fetched"); } catch (e) { out.push(e.message); } }
       return out;`,
      "file:///etc/passwd",
      "ftp://127.0.0.1/x",
    );
    for (const msg of refused.ok) expect(msg).toMatch(/unsupported url scheme/);
    const down = await page(s, `try { await qv.fetch("http://127.0.0.1:9/"); return "fetched"; } catch (e) { return e.message; }`);
    expect(down.ok).toMatch(/error sending request/);
  });
});

describe("page life", () => {
  it("closes the streams and sockets of a page that reloads", async () => {
    const { s } = await open();
    const sseBefore = server.sseClosed;
    const wsBefore = wss.received.length;
    const r = await page(
      s,
      `const res = await qv.fetch(args[0], { headers: { accept: "text/event-stream" } });
       window.keep = res.body.getReader();
       await window.keep.read();
       window.ws = await qv.WebSocket.connect(args[1]);
       await window.ws.send("still here");
       return true;`,
      `${server.url}/sse`,
      wss.url,
    );
    expect(r.ok).toBe(true);
    await waitFor(() => wss.received.length > wsBefore, 5_000, "the socket's first frame");
    await s.driver.navigate().refresh();
    await waitFor(() => server.sseClosed > sseBefore, 10_000, "the stream to be closed");
    await waitFor(() => wss.received.slice(wsBefore).some((f) => f.opcode === 0x8), 10_000, "the socket to be closed");
    const close = wss.received.slice(wsBefore).find((f) => f.opcode === 0x8)!;
    expect(close.data.readUInt16BE(0)).toBe(1001); // going away
  });
});

describe("WebSocket through the shell", () => {
  it("echoes text and binary frames and reports the close", async () => {
    const { s } = await open();
    const r = await page(
      s,
      `const ws = await qv.WebSocket.connect(args[0]);
       const got = [];
       const closed = new Promise((resolve) => ws.addListener((m) => { got.push(m); if (m.type === "Close") resolve(); }));
       await ws.send("héllo 文字");
       await ws.send(new Uint8Array([0, 1, 2, 253, 254, 255]));
       await ws.send({ type: "Binary", data: [] });
       await new Promise((resolve) => { const t = setInterval(() => { if (got.length >= 3) { clearInterval(t); resolve(); } }, 20); });
       await ws.disconnect();
       await closed;
       return got;`,
      wss.url,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok.slice(0, 3)).toEqual([
      { type: "Text", data: "héllo 文字" },
      { type: "Binary", data: [0, 1, 2, 253, 254, 255] },
      { type: "Binary", data: [] },
    ]);
    expect(r.ok[3]).toMatchObject({ type: "Close", data: { code: 1000 } });
    const last = wss.received.at(-1)!;
    expect(last.opcode).toBe(0x8);
    const refused = await s.invoke("plugin:websocket|connect", { url: "http://127.0.0.1/" });
    expect(refused.err).toMatch(/only ws:\/\/ and wss:\/\//);
  });
});

describe("chunked uploads", () => {
  it("sends a 10 MB file in 1 MiB base64 chunks as one multipart request, byte for byte", async () => {
    const { s, stagingDir } = await open();
    const size = 10 * 1024 * 1024 + 12345;
    const uploadsBefore = server.uploads.length;
    const r = await page(
      s,
      `${PATTERN_JS}
       const bytes = pattern(args[1], 11);
       const id = await qv.invoke("attachment_upload_begin", {});
       for (let off = 0; off < bytes.length; off += 1048576) {
         const data = await qv.bytesToBase64(bytes.subarray(off, off + 1048576));
         await qv.invoke("attachment_upload_chunk", { uploadId: id, data });
       }
       const answer = await qv.invoke("attachment_upload_finish", {
         uploadId: id, url: args[0], filename: "录音 1.webm", contentType: "audio/webm",
         voiceDurationSeconds: 0, headers: { Authorization: "Bearer tok", "X-Client-Platform": "desktop" } });
       return { id, answer };`,
      `${server.url}/upload/attachment`,
      size,
    );
    expect(r.err).toBeUndefined();
    expect(r.ok.answer.status).toBe(201);
    expect(JSON.parse(r.ok.answer.body)).toMatchObject({ name: "attachments/abc", note: "größe" });
    expect(server.uploads.length).toBe(uploadsBefore + 1);
    const up = server.uploads.at(-1)!;
    expect(up.headers.authorization).toBe("Bearer tok");
    expect(up.headers["x-client-platform"]).toBe("desktop");
    expect(Number(up.headers["content-length"])).toBe(up.body.length); // sized, not chunked
    const parts = parseMultipart(up.body, String(up.headers["content-type"]));
    expect(parts.map((p) => p.name)).toEqual(["file", "voice_duration_seconds"]);
    expect(parts[0].filename).toBe("录音 1.webm"); // UTF-8 in the part header
    expect(parts[0].headers["content-type"]).toBe("audio/webm");
    expect(parts[0].body.length).toBe(size);
    expect(sha256(parts[0].body)).toBe(sha256(patternBytes(size, 11)));
    expect(parts[1].body.toString()).toBe("0");
    expect(readdirSync(stagingDir)).toEqual([]); // the staging file went with the finish
  });

  it("keeps the staging file owner-only, removes it on abort and answers bad input clearly", async () => {
    const { s, stagingDir } = await open();
    const id = (await s.invoke("attachment_upload_begin")).ok as string;
    const file = path.join(stagingDir, `${id}.bin`);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(stagingDir).mode & 0o777).toBe(0o700);
    expect((await s.invoke("attachment_upload_chunk", { uploadId: id, data: "aGVsbG8=" })).ok).toBeNull();
    expect((await s.invoke("attachment_upload_chunk", { uploadId: id, data: "aGVsbG8" })).err).toMatch(/^bad chunk: /);
    expect(readFileSync(file, "utf8")).toBe("hello");
    expect((await s.invoke("attachment_upload_abort", { uploadId: id })).ok).toBeNull();
    expect(existsSync(file)).toBe(false);
    expect((await s.invoke("attachment_upload_chunk", { uploadId: id, data: "aGVsbG8=" })).err).toBe("unknown upload");
    expect((await s.invoke("attachment_upload_abort", { uploadId: id })).ok).toBeNull();

    const finish = async (url: string, extra: Record<string, unknown> = {}) => {
      const up = (await s.invoke("attachment_upload_begin")).ok as string;
      await s.invoke("attachment_upload_chunk", { uploadId: up, data: "eA==" });
      const r = await s.invoke("attachment_upload_finish", {
        uploadId: up, url, filename: "x.bin", contentType: "application/octet-stream", voiceDurationSeconds: null, headers: {}, ...extra,
      });
      return { up, r };
    };
    const uploadsBefore = server.uploads.length;
    const other = await startHttpServer(); // another origin on the same machine
    cleanups.push(() => other.close());
    const foreign = await finish(`${other.url}/upload/attachment`);
    expect(foreign.r.err).toBe("upload url must be the API server's upload address");
    expect(other.uploads.length).toBe(0);
    expect((await finish(`${server.url}/api/v1/elsewhere`)).r.err).toBe("upload url must be the API server's upload address");
    expect((await finish(`HTTP://127.0.0.1:${server.port}/upload/attachment`)).r.err).toBe("upload url must be http(s)");
    expect((await finish(`${server.url}/upload/attachment`, { contentType: "webm" })).r.err).toMatch(/^bad content type: /);
    const again = await finish(`${server.url}/upload/attachment`, { contentType: "text/plain" });
    expect((again.r.ok as { status: number }).status).toBe(201);
    expect((await s.invoke("attachment_upload_chunk", { uploadId: again.up, data: "eA==" })).err).toBe("unknown upload");
    server.uploadStatus = 500;
    try {
      const failed = await finish(`${server.url}/upload/attachment`);
      expect(failed.r.ok).toMatchObject({ status: 500 });
    } finally {
      server.uploadStatus = 201;
    }
    const parts = parseMultipart(server.uploads.at(-1)!.body, String(server.uploads.at(-1)!.headers["content-type"]));
    expect(parts.map((p) => p.name)).toEqual(["file"]); // null duration: no field
    expect(server.uploads.length).toBe(uploadsBefore + 2);
    expect(readdirSync(stagingDir)).toEqual([]); // every finish removed its file, refused ones too
    const neg = await finish(`${server.url}/upload/attachment`, { voiceDurationSeconds: 1.5 });
    expect(neg.r.err).toMatch(/invalid args `voiceDurationSeconds`/);
    expect(readdirSync(stagingDir)).toEqual([`${neg.up}.bin`]); // refused before it ran: still open
  });
});

describe("token store", () => {
  it("keeps the access token in memory and the refresh token in an owner-only file", async () => {
    const { s, dataDir } = await open();
    expect((await s.invoke("get_token")).ok).toEqual([null, null]);
    await s.invoke("save_token", { token: "acc", expires: "whenever" });
    expect((await s.invoke("get_token")).ok).toEqual(["acc", "whenever"]);
    await s.invoke("clear_token");
    expect((await s.invoke("get_token")).ok).toEqual([null, null]);

    const file = path.join(dataDir, "refresh-token");
    const staging = path.join(dataDir, "refresh-token.staging");
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(staging, "left by an interrupted save", { mode: 0o644 });
    expect((await s.invoke("save_refresh_token", { token: " r1 " })).ok).toBeNull();
    expect(readFileSync(file, "utf8")).toBe(" r1 ");
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(dataDir).mode & 0o777).toBe(0o700);
    expect(existsSync(staging)).toBe(false);
    expect((await s.invoke("get_refresh_token")).ok).toBe("r1");
    expect((await s.invoke("save_refresh_token", { token: "  " })).ok).toBeNull();
    expect(existsSync(file)).toBe(false);
    expect((await s.invoke("get_refresh_token")).ok).toBeNull();
    expect((await s.invoke("clear_refresh_token")).ok).toBeNull();
    expect((await s.invoke("save_refresh_token", {})).err).toMatch(/missing required key token/);
  });

  it("never lets a reader see a half-written refresh token", async () => {
    const { s, dataDir } = await open();
    const a = "A".repeat(200_000);
    const b = "B".repeat(150_000);
    await s.invoke("save_refresh_token", { token: a });
    const expected = path.join(dataDir, "..", "expected");
    mkdirSync(expected);
    writeFileSync(path.join(expected, "a"), a);
    writeFileSync(path.join(expected, "b"), b);
    // A separate process reads the file as fast as it can while the page keeps replacing it.
    const watcher = spawn(
      process.execPath,
      [
        "-e",
        `const fs = require("fs"); const f = process.argv[1];
         const ok = new Set([fs.readFileSync(process.argv[2], "utf8"), fs.readFileSync(process.argv[3], "utf8")]);
         let reads = 0, bad = 0; const end = Date.now() + 4000;
         while (Date.now() < end) { let t; try { t = fs.readFileSync(f, "utf8"); } catch { continue; } reads++;
           if (!ok.has(t)) bad++; }
         console.log(JSON.stringify({ reads, bad }));`,
        path.join(dataDir, "refresh-token"),
        path.join(expected, "a"),
        path.join(expected, "b"),
      ],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    let out = "";
    watcher.stdout.on("data", (d) => (out += d));
    const saved = await page(
      s,
      `const end = Date.now() + 3500; let n = 0;
       while (Date.now() < end) { await qv.invoke("save_refresh_token", { token: n % 2 ? args[0] : args[1] }); n++; }
       return n;`,
      a,
      b,
    );
    await new Promise((r) => watcher.on("exit", r));
    const seen = JSON.parse(out) as { reads: number; bad: number };
    expect(saved.ok).toBeGreaterThan(20);
    expect(seen.reads).toBeGreaterThan(50);
    expect(seen.bad).toBe(0);
  });
});

describe("file commands", () => {
  it("work inside the data directory and refuse everything outside it", async () => {
    const { s, dataDir, profile } = await open();
    const r = await page(
      s,
      `await qv.fs.mkdir("attachments/sub", { baseDir: "AppData", recursive: true });
       await qv.fs.writeFile("attachments/sub/a.bin", new Uint8Array([9, 8, 7]), { baseDir: "AppData" });
       await qv.fs.writeFile("attachments/sub/a.bin", new Uint8Array([6]), { baseDir: "AppData", append: true });
       const back = Array.from(await qv.fs.readFile(args[0] + "/attachments/sub/a.bin"));
       const there = await qv.fs.exists("attachments/sub/a.bin", { baseDir: "AppData" });
       await qv.fs.remove("attachments", { baseDir: "AppData", recursive: true });
       const gone = !(await qv.fs.exists("attachments", { baseDir: "AppData" }));
       return { back, there, gone };`,
      dataDir,
    );
    expect(r.ok).toEqual({ back: [9, 8, 7, 6], there: true, gone: true });
    expect(statSync(dataDir).isDirectory()).toBe(true);

    const outside = path.join(profile.root, "outside.txt");
    writeFileSync(outside, "secret");
    symlinkSync(outside, path.join(dataDir, "link.txt"));
    const refusals: Array<[string, Record<string, unknown>]> = [
      ["plugin:fs|read_file", { path: "/etc/hostname" }],
      ["plugin:fs|read_file", { path: outside }],
      ["plugin:fs|read_file", { path: "link.txt", options: { baseDir: "AppData" } }],
      ["plugin:fs|read_file", { path: "../outside.txt", options: { baseDir: "AppData" } }],
      ["plugin:fs|read_file", { path: `${dataDir}/x/../../../outside.txt` }],
      ["plugin:fs|write_file", { path: outside, data: "eA==" }],
      ["plugin:fs|write_file", { path: "link.txt", data: "eA==", options: { baseDir: "AppData" } }],
      ["plugin:fs|exists", { path: outside }],
      ["plugin:fs|remove", { path: dataDir, options: { recursive: true } }],
      ["plugin:fs|remove", { path: "", options: { baseDir: "AppData", recursive: true } }],
      ["plugin:fs|mkdir", { path: path.join(profile.root, "newdir") }],
    ];
    for (const [cmd, args] of refusals) {
      const res = await s.invoke(cmd, args);
      expect(res.err, `${cmd} ${JSON.stringify(args)}`).toMatch(/^(forbidden|invalid) path/);
    }
    expect(readFileSync(outside, "utf8")).toBe("secret");
    expect(existsSync(path.join(profile.root, "newdir"))).toBe(false);
    expect(existsSync(dataDir)).toBe(true);
  });

  it("lets a window write exactly the file its user picked in the save dialog", async () => {
    const { s, profile } = await open();
    const dir = path.join(profile.root, "Downloads");
    mkdirSync(dir);
    const picked = page(s, `return qv.save({ title: "Export test", defaultPath: args[0] });`, path.join(dir, "export.md"));
    // The user accepts the suggested name.
    const xdotool = (...a: string[]) =>
      new Promise<number>((resolve) => spawn("xdotool", a, { stdio: "ignore" }).on("exit", (c) => resolve(c ?? 1)));
    await waitFor(
      async () => (await xdotool("search", "--name", "^Export test$", "windowfocus", "--sync", "key", "--delay", "50", "Return")) === 0,
      15_000,
      "the save dialog",
      300,
    );
    const chosen = await picked;
    expect(chosen.ok).toBe(path.join(dir, "export.md"));
    const w = await page(
      s,
      `await qv.fs.writeFile(args[0], new TextEncoder().encode("# exported"));
       try { await qv.fs.writeFile(args[1], new Uint8Array([1])); return "wrote the other file"; } catch (e) { return e.message; }`,
      chosen.ok,
      path.join(dir, "other.md"),
    );
    expect(w.ok).toMatch(/^forbidden path/);
    expect(readFileSync(path.join(dir, "export.md"), "utf8")).toBe("# exported");
    expect(existsSync(path.join(dir, "other.md"))).toBe(false);
    // Picked for writing, not for reading.
    expect((await s.invoke("plugin:fs|read_file", { path: chosen.ok })).err).toMatch(/^forbidden path/);
  });
});

describe("opener", () => {
  it("opens only http, https, mailto and tel addresses", async () => {
    const { s } = await open();
    for (const url of ["https://example.invalid/a", "mailto:someone@example.invalid", "tel:+100"])
      expect((await s.invoke("plugin:opener|open_url", { url })).err, url).toBeUndefined();
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "ftp://example.invalid/", "app-settings:", "x-apple.systempreferences:x"])
      expect((await s.invoke("plugin:opener|open_url", { url })).err, url).toMatch(/^Not allowed to open url/);
    expect((await s.invoke("plugin:opener|reveal_item_in_dir", { path: "/no/such/file" })).err).toMatch(/no such file/);
  });
});

describe("process commands", () => {
  it("exits with the page's code", async () => {
    const profile = makeProfile();
    cleanups.push(() => profile.dispose());
    const sh = spawnShell(profile, { assetDir: await buildFixture("exit") });
    cleanups.push(() => sh.stop());
    const code = await Promise.race([sh.exited, new Promise((r) => setTimeout(() => r("timeout"), 20_000))]);
    expect(code).toBe(7);
    expect(sh.lines.some((l) => l.includes("[test] exiting with 7"))).toBe(true);
  });

  it("restarts the application in place", async () => {
    const profile = makeProfile();
    cleanups.push(() => profile.dispose());
    const sh = spawnShell(profile, { assetDir: await buildFixture("restart") });
    cleanups.push(() => sh.stop());
    await sh.waitForLine(/\[test\] first boot, restarting/, 20_000);
    await sh.waitForLine(/\[test\] restarted/, 20_000);
    expect(sh.proc.exitCode).toBeNull(); // the same process, running the new image
  });
});
