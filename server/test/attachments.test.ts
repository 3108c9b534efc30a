import { Visibility } from "@quorvale/proto";
import { randomBytes } from "node:crypto";
import { readdirSync, statSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { join } from "node:path";
import sharp from "sharp";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer({ maxUploadBytes: 8 * 1024 * 1024 });
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

function multipart(parts: { name: string; filename?: string; type?: string; data: Buffer | string }[]) {
  const boundary = `----standin${randomBytes(8).toString("hex")}`;
  const chunks: Buffer[] = [];
  for (const p of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`;
    if (p.filename !== undefined) head += `; filename="${p.filename}"`;
    head += "\r\n";
    if (p.type) head += `Content-Type: ${p.type}\r\n`;
    chunks.push(Buffer.from(`${head}\r\n`), Buffer.from(p.data), Buffer.from("\r\n"));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(chunks), contentType: `multipart/form-data; boundary=${boundary}` };
}

async function upload(s: Session | null, parts: Parameters<typeof multipart>[0]) {
  const { body, contentType } = multipart(parts);
  const headers: Record<string, string> = { "Content-Type": contentType };
  if (s) headers.Authorization = `Bearer ${s.accessToken}`;
  const res = await fetch(`${server.url}/upload/attachment`, { method: "POST", headers, body });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

const get = (s: Session | null, path: string) =>
  fetch(`${server.url}${path}`, { headers: s ? { Authorization: `Bearer ${s.accessToken}` } : {} });

describe("uploads and files", () => {
  it("stores an inline attachment and serves it back byte for byte", async () => {
    const content = randomBytes(5000);
    const a = await alice.attachments.createAttachment({
      attachment: { filename: "notes.bin", type: "application/octet-stream", size: BigInt(content.length), content },
    });
    expect(a.name).toMatch(/^attachments\//);
    expect(a.size).toBe(5000n);
    expect(a.content.length).toBe(0);
    const res = await get(alice, `/file/${a.name}/notes.bin`);
    expect(res.status).toBe(200);
    expect(res.headers.get("x-content-type-options")).toBe("nosniff");
    expect(Buffer.from(await res.arrayBuffer()).equals(content)).toBe(true);
    const part = await fetch(`${server.url}/file/${a.name}/notes.bin`, {
      headers: { Authorization: `Bearer ${alice.accessToken}`, Range: "bytes=10-19" },
    });
    expect(part.status).toBe(206);
    expect(Buffer.from(await part.arrayBuffer()).equals(content.subarray(10, 20))).toBe(true);
    expect((await codeOf(alice.attachments.createAttachment({ attachment: { filename: "x", size: 3n, content: Buffer.from("ab") } }))).code).toBe(
      "InvalidArgument",
    );
  });

  it("takes a multipart upload with a duration and answers the attachment's JSON", async () => {
    const audio = randomBytes(20_000);
    const { status, json } = await upload(alice, [
      { name: "file", filename: "voice memo.m4a", type: "audio/mp4", data: audio },
      { name: "voice_duration_seconds", data: "0" },
    ]);
    expect(status).toBe(200);
    expect(json).toMatchObject({ filename: "voice memo.m4a", type: "audio/mp4", size: "20000" });
    const name = json.name as string;
    const listed = await alice.attachments.listAttachments({ filter: 'filename.contains("voice memo")' });
    expect(listed.attachments.map((a) => a.name)).toEqual([name]);
    const updated = await alice.attachments.updateAttachment({
      attachment: { name, voiceMarks: [1.5, 3], voiceTranscript: "ignored" },
      updateMask: { paths: ["voice_marks"] },
    });
    expect(updated.voiceMarks).toEqual([1.5, 3]);
    expect(updated.voiceTranscript).toBe("");
    const back = await get(alice, `/file/${name}/${encodeURIComponent("voice memo.m4a")}`);
    expect(Buffer.from(await back.arrayBuffer()).equals(audio)).toBe(true);
  });

  it("answers bad uploads with an error status and an error text", async () => {
    const cases: [Session | null, Parameters<typeof multipart>[0], number][] = [
      [null, [{ name: "file", filename: "a.txt", data: "x" }], 401],
      [alice, [{ name: "other", data: "x" }], 400],
      [alice, [{ name: "file", filename: "a.txt", data: "x" }, { name: "extra", data: "y" }], 400],
      [alice, [{ name: "file", data: "no file name" }], 400],
      [alice, [{ name: "file", filename: "a.txt", data: "x" }, { name: "voice_duration_seconds", data: "-3" }], 400],
      [alice, [{ name: "file", filename: "a.txt", type: "not a type", data: "x" }], 400],
      [alice, [{ name: "file", filename: "big.bin", data: Buffer.alloc(8 * 1024 * 1024 + 1) }], 413],
    ];
    for (const [s, parts, expected] of cases) {
      const { status, json } = await upload(s, parts);
      expect(status, JSON.stringify(parts.map((p) => p.name))).toBe(expected);
      expect(typeof json.error).toBe("string");
      expect(JSON.stringify(json)).not.toMatch(/\bat .*\.ts:/);
    }
    const truncated = await fetch(`${server.url}/upload/attachment`, {
      method: "POST",
      headers: { Authorization: `Bearer ${alice.accessToken}`, "Content-Type": "multipart/form-data; boundary=xyz" },
      body: '--xyz\r\nContent-Disposition: form-data; name="file"; filename="a"\r\n\r\nno end',
    });
    expect(truncated.status).toBe(400);
  });

  it("makes real thumbnails at 256, 640 and 1280 pixels", async () => {
    const photo = await sharp(randomBytes(1600 * 1200 * 3), { raw: { width: 1600, height: 1200, channels: 3 } })
      .jpeg({ quality: 90 })
      .toBuffer();
    const { json } = await upload(alice, [{ name: "file", filename: "photo.jpg", type: "image/jpeg", data: photo }]);
    const path = `/file/${json.name as string}/photo.jpg`;
    for (const size of [256, 640, 1280]) {
      const res = await get(alice, `${path}?thumbnail=${size}`);
      expect(res.status).toBe(200);
      const bytes = Buffer.from(await res.arrayBuffer());
      const meta = await sharp(bytes).metadata();
      expect([meta.width, meta.height]).toEqual([size, (size * 3) / 4]);
      expect(bytes.length).toBeLessThan(photo.length / 2);
    }
    expect((await get(alice, `${path}?thumbnail=300`)).status).toBe(400);
  });

  it("serves files only to their owner or to readers of the memo", async () => {
    const { json } = await upload(alice, [{ name: "file", filename: "private.txt", type: "text/plain", data: "secret" }]);
    const name = json.name as string;
    const path = `/file/${name}/private.txt`;
    expect((await get(bob, path)).status).toBe(404);
    expect((await get(null, path)).status).toBe(404);
    expect((await fetch(`${server.url}${path}`, { headers: { Authorization: "Bearer stale" } })).status).toBe(401);
    expect((await get(alice, `/file/${name}/wrong-name.txt`)).status).toBe(404);
    expect((await codeOf(bob.attachments.deleteAttachment({ name }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.memos.createMemo({ memo: { content: "steal", attachments: [{ name }] } }))).code).toBe("PermissionDenied");

    const memo = await alice.memos.createMemo({ memo: { content: "shared", visibility: Visibility.PUBLIC } });
    // The editor's update carries update_time with the list; the server keeps its own clock.
    await alice.memos.updateMemo({ memo: { name: memo.name, attachments: [{ name }], updateTime: { seconds: 1n } }, updateMask: { paths: ["attachments", "update_time"] } });
    expect(Number((await alice.memos.getMemo({ name: memo.name })).updateTime?.seconds)).toBeGreaterThan(1_000_000);
    expect((await alice.memos.listMemoAttachments({ name: memo.name })).attachments.map((a) => a.name)).toEqual([name]);
    expect((await get(bob, path)).status).toBe(200);
    expect((await get(null, path)).status).toBe(200);
    // Declaring the complete set unlinks what is left out.
    await alice.memos.setMemoAttachments({ name: memo.name, attachments: [] });
    expect((await alice.memos.getMemo({ name: memo.name })).attachments).toEqual([]);
    expect((await get(bob, path)).status).toBe(404);
    expect((await codeOf(alice.memos.setMemoAttachments({ name: memo.name, attachments: [{ name: "attachments/nope" }] }))).code).toBe("NotFound");
    expect((await codeOf(alice.memos.setMemoAttachments({ name: "memos/gone", attachments: [] }))).code).toBe("NotFound");
  });
});

describe("picture route, stream addresses and platform thumbnails", () => {
  const streamToken = (s: Session | null, name: string) =>
    fetch(`${server.url}/file/${name}/stream-token`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(s ? { Authorization: `Bearer ${s.accessToken}` } : {}) },
      body: "{}",
    });

  it("serves a picture by its id alone, with thumbnails, to those who may read it", async () => {
    const photo = await sharp({ create: { width: 1200, height: 900, channels: 3, background: "#3060a0" } }).jpeg().toBuffer();
    const { json } = await upload(alice, [{ name: "file", filename: "holiday.jpg", type: "image/jpeg", data: photo }]);
    const name = json.name as string;
    const whole = await get(alice, `/file/${name}/image`);
    expect(whole.status).toBe(200);
    expect(Buffer.from(await whole.arrayBuffer()).equals(photo)).toBe(true);
    const thumb = await get(alice, `/file/${name}/image?thumbnail=256`);
    expect((await sharp(Buffer.from(await thumb.arrayBuffer())).metadata()).width).toBe(256);
    expect((await get(bob, `/file/${name}/image`)).status).toBe(404);
    expect((await get(null, `/file/${name}/image?thumbnail=1280`)).status).toBe(404);
  });

  it("gives a short-lived stream address bound to the user and the attachment, served in ranges and never logged", async () => {
    const video = randomBytes(50_000);
    const { json } = await upload(alice, [{ name: "file", filename: "clip.mp4", type: "video/mp4", data: video }]);
    const other = await upload(alice, [{ name: "file", filename: "other.mp4", type: "video/mp4", data: randomBytes(100) }]);
    const name = json.name as string;

    const res = await streamToken(alice, name);
    expect(res.status).toBe(200);
    const { url, expiresAt } = (await res.json()) as { url: string; expiresAt: string };
    expect(url.startsWith(`/file/${name}/stream?token=`)).toBe(true);
    expect(Date.parse(expiresAt) - Date.now()).toBeGreaterThan(290_000);
    expect(Date.parse(expiresAt) - Date.now()).toBeLessThanOrEqual(300_000);

    // The video element sends no bearer: the address alone opens the file, in ranges.
    const part = await fetch(`${server.url}${url}`, { headers: { Range: "bytes=100-199" } });
    expect(part.status).toBe(206);
    expect(Buffer.from(await part.arrayBuffer()).equals(video.subarray(100, 200))).toBe(true);
    const token = new URL(url, server.url).searchParams.get("token")!;
    // Not for another attachment, not guessed, not asked for by another user, not without a session.
    expect((await fetch(`${server.url}/file/${other.json.name as string}/stream?token=${token}`)).status).toBe(404);
    expect((await fetch(`${server.url}/file/${name}/stream?token=${"x".repeat(40)}`)).status).toBe(404);
    expect((await fetch(`${server.url}/file/${name}/stream`)).status).toBe(404);
    expect((await streamToken(bob, name)).status).toBe(404);
    expect((await streamToken(null, name)).status).toBe(401);

    // A second address is a new one; both expire.
    const second = ((await (await streamToken(alice, name)).json()) as { url: string }).url;
    expect(second).not.toBe(url);
    const later = vi.spyOn(Date, "now").mockReturnValue(Date.now() + 301_000);
    try {
      expect((await fetch(`${server.url}${url}`)).status).toBe(404);
    } finally {
      later.mockRestore();
    }
    expect(server.logs.join("\n")).not.toContain(token);
  });

  it("answers a known platform video with a thumbnail address and refuses anything else", async () => {
    const ask = (query: string, s: Session | null = alice) => get(s, `/api/v1/video-thumbnail?${query}`);
    const ok = await ask("provider=bilibili&id=BV1xx411c7mD");
    expect(ok.status).toBe(200);
    const { url } = (await ok.json()) as { url: string };
    expect(url).toMatch(/^data:image\/png;base64,/);
    expect((await sharp(Buffer.from(url.split(",")[1]!, "base64")).metadata()).width).toBe(320);
    expect((await ask("provider=bilibili&id=av170001")).status).toBe(200);
    expect((await ask("provider=youtube&id=BV1xx411c7mD")).status).toBe(400);
    expect((await ask("provider=bilibili&id=../../etc")).status).toBe(400);
    expect((await ask("provider=bilibili&id=BV1xx411c7mD", null)).status).toBe(401);
  });
});

// A raw HTTP/1.1 client that sends a body in the pieces and at the pace a test asks for.
function rawRequest(url: string, path: string, headers: Record<string, string | number>) {
  const { hostname, port } = new URL(url);
  const socket: Socket = connect(Number(port), hostname);
  let answer = "";
  socket.on("data", (d) => (answer += d.toString("latin1")));
  const closed = new Promise<string>((resolve) => socket.on("close", () => resolve(answer)));
  socket.on("error", () => undefined);
  const head = Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join("");
  socket.write(`POST ${path} HTTP/1.1\r\nHost: ${hostname}\r\n${head}\r\n`);
  const send = (b: Buffer) => new Promise<void>((resolve) => socket.write(b, () => resolve()));
  return { send, closed, end: () => socket.end() };
}

describe("upload bodies", () => {
  let slow: TestServer;
  let carol: Session;
  beforeAll(async () => {
    slow = await startTestServer({ bodyIdleSeconds: 1 });
    carol = await signUp(slow.url, "carol");
  });
  afterAll(() => slow.stop());

  const boundary = "b0undary";
  const head = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="f.bin"\r\n\r\n`);
  const tail = Buffer.from(`\r\n--${boundary}--\r\n`);
  const filesDir = () => join(slow.dataDir, "files");
  const start = (length: number) =>
    rawRequest(slow.url, "/upload/attachment", {
      Authorization: `Bearer ${carol.accessToken}`,
      "Content-Type": `multipart/form-data; boundary=${boundary}`,
      "Content-Length": length,
      Connection: "close",
    });

  it("writes the file to disk as it arrives and keeps it byte for byte, whatever the pieces", async () => {
    // Data that holds near-boundaries (a delimiter needs the line break before it), cut into pieces that split them.
    const data = Buffer.concat([Buffer.from(`\r\n--${boundary.slice(0, 5)}\r\nx--${boundary}\r\n`), randomBytes(4 * 1024 * 1024)]);
    const body = Buffer.concat([head, data, tail]);
    const req = start(body.length);
    let at = 0;
    for (const size of [1, 2, 3, 5, 7, 11, 13, 17, 19, 23]) {
      await req.send(body.subarray(at, at + size));
      at += size;
    }
    const half = head.length + 2 * 1024 * 1024;
    await req.send(body.subarray(at, half));
    // Half the file is on disk under its staging name before the body is complete.
    const staged = () => readdirSync(filesDir()).filter((f) => f.endsWith(".staging")).map((f) => statSync(join(filesDir(), f)).size);
    await expect.poll(() => staged()[0] ?? 0, { timeout: 5000 }).toBeGreaterThan(2 * 1024 * 1024 - 64);
    await req.send(body.subarray(half));
    const answer = await req.closed;
    expect(answer).toMatch(/^HTTP\/1\.1 200/);
    const json = JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4)) as { name: string; size: string };
    expect(json.size).toBe(String(data.length));
    const back = await fetch(`${slow.url}/file/${json.name}/f.bin`, { headers: { Authorization: `Bearer ${carol.accessToken}` } });
    expect(Buffer.from(await back.arrayBuffer()).equals(data)).toBe(true);
    expect(staged()).toEqual([]);
  });

  it("answers a body that stalls with 408, closes, and keeps nothing of it", async () => {
    const before = (await carol.attachments.listAttachments({})).attachments.length;
    for (const [path, first] of [
      ["/upload/attachment", Buffer.concat([head, randomBytes(1000)])],
      ["/api/v1/activity", Buffer.from('{"mod')],
    ] as const) {
      const req = path === "/upload/attachment" ? start(first.length + 5000) : rawRequest(slow.url, path, {
        Authorization: `Bearer ${carol.accessToken}`,
        "Content-Type": "application/json",
        "Content-Length": 100,
      });
      await req.send(first);
      const t0 = Date.now();
      const answer = await req.closed;
      expect(answer, path).toMatch(/^HTTP\/1\.1 408/);
      expect(Date.now() - t0, path).toBeLessThan(10_000);
    }
    expect(readdirSync(filesDir()).filter((f) => f.endsWith(".staging"))).toEqual([]);
    expect((await carol.attachments.listAttachments({})).attachments.length).toBe(before);
  });
});

describe("font host", () => {
  it("answers every catalog font file with the test font, and nothing else", async () => {
    const res = await fetch(`${server.url}/fonts/lxgw-a8f84610bcd9.woff2`);
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toBe("font/woff2");
    const bytes = Buffer.from(await res.arrayBuffer());
    expect(bytes.subarray(0, 4).toString("latin1")).toBe("wOF2");
    expect(Number(res.headers.get("content-length"))).toBe(bytes.length);
    for (const path of ["/fonts/../package.json", "/fonts/lxgw.woff2", "/fonts/LXGW-a8f84610bcd9.woff2", "/fonts/"]) {
      expect((await fetch(`${server.url}${path}`)).status, path).toBe(404);
    }
    expect((await fetch(`${server.url}/fonts/lxgw-a8f84610bcd9.woff2`, { method: "POST" })).status).toBe(405);
  });
});
