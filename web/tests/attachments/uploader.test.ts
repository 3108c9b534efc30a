// The uploader against the stand-in: which route each file takes, the chunks the shell is sent, the names
// kept unique on the server, the errors it passes on, and a failing batch leaving nothing behind.

import { describe, expect, it } from "vitest";
import { uploadFiles, compressImageForUpload } from "../../src/attachments";
import { CHUNK_BYTES, READ_BYTES, READS_AHEAD, uploadFileInChunks } from "../../src/attachments/upload";
import { fileOf, useAttachmentPage } from "./harness";

const page = useAttachmentPage({ maxUploadBytes: 4 * 1024 * 1024 });
const local = (file: File, extra: object = {}) => ({ file, previewUrl: "", ...extra });

describe("uploadFiles", () => {
  it("sends audio and large files in 1 MiB chunks over HTTP and the rest through CreateAttachment", async () => {
    const cases = [
      { file: fileOf("talk.m4a", 2_500_000, "audio/mp4"), chunks: [1_048_576, 1_048_576, 402_848] },
      { file: fileOf("tiny.mp3", 10_000, "audio/mpeg"), chunks: [10_000] },
      { file: fileOf("empty.wav", 0, "audio/wav"), chunks: [] },
      { file: fileOf("big.pdf", 3_145_728, "application/pdf"), chunks: [1_048_576, 1_048_576, 1_048_576] },
      { file: fileOf("small.pdf", 3_145_727, "application/pdf"), chunks: null },
    ];
    for (const c of cases) {
      page.calls.length = 0;
      page.uploads.length = 0;
      const [a] = await uploadFiles([local(c.file, { voiceDurationSeconds: c.file.type.startsWith("audio/") ? 0 : undefined })]);
      expect(a!.name, c.file.name).toMatch(/^attachments\//);
      expect(a!.filename).toBe(c.file.name);
      expect(Number(a!.size)).toBe(c.file.size);
      if (c.chunks === null) {
        expect(page.uploads, c.file.name).toEqual([]);
        expect(page.calls).toContain("attachments.createAttachment");
      } else {
        expect(page.uploads.map((u) => u.chunks), c.file.name).toEqual([c.chunks]);
        expect(page.calls).not.toContain("attachments.createAttachment");
      }
      // The server holds the bytes it was sent.
      const res = await fetch(`${page.server.url}/file/${a!.name}/${encodeURIComponent(a!.filename)}`, { headers: { Authorization: `Bearer ${page.token}` } });
      expect((await res.arrayBuffer()).byteLength).toBe(c.file.size);
    }
    // A recording's duration goes with it, a zero included; headers carry the client and the bearer only.
    const [voice] = await uploadFiles([local(fileOf("memo.m4a", 500, "audio/mp4"), { voiceDurationSeconds: 0 })]);
    expect(page.uploads.at(-1)!.finish).toMatchObject({ voiceDurationSeconds: 0, contentType: "audio/mp4", url: `${page.server.url}/upload/attachment` });
    expect(Object.keys(page.uploads.at(-1)!.finish!.headers as object).sort()).toEqual(["Authorization", "X-Client-Platform", "X-Client-Version"]);
    expect(voice!.type).toBe("audio/mp4");
  });

  it("numbers a name the user's attachments already use", async () => {
    await uploadFiles([local(fileOf("a.png", 10, "image/png")), local(fileOf("a (2).png", 10, "image/png")), local(fileOf("README", 10, "text/plain"))]);
    const named = await uploadFiles([local(fileOf("a.png", 10, "image/png")), local(fileOf("README", 10, "text/plain"))]);
    expect(named.map((a) => a.filename)).toEqual(["a (3).png", "README (2)"]);
    // A failing name query keeps the name.
    page.env({ attachments: { ...page.attachments, listAttachments: () => Promise.reject(new Error("down")) } });
    const [kept] = await uploadFiles([local(fileOf("a.png", 10, "image/png"))]);
    expect(kept!.filename).toBe("a.png");
    expect(page.warnings.map((w) => w[0])).toContain("[attachment] 服务端命名去重查询失败，保留原名");
  });

  it("passes the server's error on, or the status when the body is not JSON", async () => {
    await expect(uploadFiles([local(fileOf("huge.mp3", 4 * 1024 * 1024 + 1, "audio/mpeg"))])).rejects.toThrow(/^file too large$/);
    page.finishReply = { status: 502, body: "<html>Bad Gateway</html>" };
    await expect(uploadFiles([local(fileOf("x.mp3", 100, "audio/mpeg"))])).rejects.toThrow(/^HTTP 502$/);
    page.finishReply = { status: 500, body: "{}" };
    await expect(uploadFiles([local(fileOf("x.mp3", 100, "audio/mpeg"))])).rejects.toThrow(/^Upload failed: 500$/);
  });

  it("aborts the native session when a chunk fails", async () => {
    page.env({ uploadChunk: () => Promise.reject(new Error("byte route closed")) });
    await expect(uploadFiles([local(fileOf("x.mp3", 100, "audio/mpeg"))])).rejects.toThrow("byte route closed");
    expect(page.calls.filter((c) => c.startsWith("attachment_upload_"))).toEqual(["attachment_upload_begin", "attachment_upload_abort"]);
  });

  it("streams every byte in file order through one frame array, one chunk at a time", async () => {
    // Bytes that differ from slice to slice, so a stale or overwritten frame shows.
    const noise = (size: number) => {
      const out = new Uint8Array(size);
      let x = 0x2545f491;
      for (let i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        out[i] = x & 0xff;
      }
      return out;
    };
    for (const size of [1, CHUNK_BYTES - 1, CHUNK_BYTES, CHUNK_BYTES + 1, 3 * CHUNK_BYTES + 5, READ_BYTES, READ_BYTES + 1, 2 * READ_BYTES + CHUNK_BYTES + 5]) {
      const bytes = noise(size);
      const received: Uint8Array[] = [];
      const frames = new Set<ArrayBufferLike>();
      let inFlight = 0;
      let most = 0;
      const problems: string[] = [];
      page.env({
        uploadChunk: async (_id, chunk) => {
          most = Math.max(most, ++inFlight);
          frames.add(chunk.buffer);
          const copy = chunk.slice();
          // The route may still be writing these bytes: the page must leave them alone till it answers.
          await new Promise((r) => setTimeout(r, 1));
          if (!copy.every((b, i) => chunk[i] === b)) problems.push(`frame ${received.length} changed while in flight`);
          received.push(copy);
          inFlight--;
        },
      });
      page.finishReply = { status: 200, body: "{}" };
      const reply = await uploadFileInChunks({ url: "u", headers: {}, file: new Blob([bytes]), filename: "n.bin", contentType: "application/octet-stream", voiceDurationSeconds: null });
      expect(reply, `${size} bytes`).toEqual(page.finishReply);
      expect(problems, `${size} bytes`).toEqual([]);
      expect(most, `${size} bytes`).toBe(1);
      // An array handed to the route stays until the engine collects it: one frame array, whatever the size.
      expect(frames.size, `${size} bytes`).toBe(1);
      const lengths = received.map((c) => c.length);
      expect(lengths.slice(0, -1).every((n) => n === CHUNK_BYTES) && lengths.at(-1) === size - (lengths.length - 1) * CHUNK_BYTES, `${size} bytes: ${lengths}`).toBe(true);
      expect(Buffer.concat(received).equals(Buffer.from(bytes)), `${size} bytes`).toBe(true);
    }
  });

  it("reads the file in large pieces, stops at a failed read, sends nothing after it and aborts the session", async () => {
    const size = 6 * READ_BYTES;
    const perRead = READ_BYTES / CHUNK_BYTES;
    for (const failing of [0, 1, 4]) {
      const reads: number[] = [];
      const sent: number[] = [];
      const file = {
        size,
        type: "application/octet-stream",
        slice: (from: number, to: number) => ({
          arrayBuffer: () => {
            const n = from / READ_BYTES;
            reads.push(n);
            if (to - from !== READ_BYTES) return Promise.reject(new Error(`read of ${to - from} bytes at ${from}`));
            return n === failing ? Promise.reject(new Error(`unreadable piece ${n}`)) : Promise.resolve(new ArrayBuffer(Math.min(to, size) - from));
          },
        }),
      } as unknown as Blob;
      page.calls.length = 0;
      page.env({ uploadChunk: async (_id, chunk) => void sent.push(chunk.length) });
      await expect(uploadFileInChunks({ url: "u", headers: {}, file, filename: "n.bin", contentType: "x/y", voiceDurationSeconds: null })).rejects.toThrow(`unreadable piece ${failing}`);
      expect(sent, `read ${failing} fails`).toEqual(Array(failing * perRead).fill(CHUNK_BYTES));
      // Reading ahead stays bounded: never further than the reads kept on their way past the failing one.
      expect(Math.max(...reads), `read ${failing} fails`).toBeLessThan(failing + READS_AHEAD);
      expect(page.calls.filter((c) => c.startsWith("attachment_upload_")), `read ${failing} fails`).toEqual(["attachment_upload_begin", "attachment_upload_abort"]);
    }
  });

  it("deletes what a failing batch already uploaded before it rejects", async () => {
    const before = (await page.attachments.listAttachments({})).attachments.length;
    await expect(
      uploadFiles([local(fileOf("one.txt", 10, "text/plain")), local(fileOf("two.txt", 10, "text/plain")), local(fileOf("huge.mp3", 5 * 1024 * 1024, "audio/mpeg"))]),
    ).rejects.toThrow("file too large");
    expect((await page.attachments.listAttachments({})).attachments.length).toBe(before);
    expect(page.calls.filter((c) => c === "attachments.deleteAttachment")).toHaveLength(2);
  });

  it("runs the voice steps after the uploads and never fails the call for them", async () => {
    const [rec] = await uploadFiles([local(fileOf("rec.m4a", 100, "audio/mp4"), { voiceTranscript: "hello there", voiceMarks: [1.5, 4], voiceTimeline: "t1" })]);
    const stored = await page.attachments.listAttachments({ filter: 'filename.contains("rec")' });
    const on = stored.attachments.find((a) => a.name === rec!.name)!;
    expect([on.voiceTranscript, on.voiceMarks, on.voiceTimeline]).toEqual(["hello there", [1.5, 4], "t1"]);
    // Marks stay pending locally until the phase sends them again.
    const { dbSelect } = await import("../../src/store");
    expect(await dbSelect("SELECT remote_name, voice_marks, voice_marks_pending, voice_timeline FROM attachment")).toEqual([
      { remote_name: rec!.name, voice_marks: "[1.5,4]", voice_marks_pending: 1, voice_timeline: "t1" },
    ]);
    page.env({ attachments: { ...page.attachments, updateAttachment: () => Promise.reject(new Error("down")) } });
    await expect(uploadFiles([local(fileOf("rec2.m4a", 100, "audio/mp4"), { voiceTranscript: "x", voiceMarks: [1] })])).resolves.toHaveLength(1);
    expect(page.warnings.map((w) => w[0])).toEqual(expect.arrayContaining(["[Voice] failed to attach transcript:", "[Voice] failed to attach marks:"]));
  });
});

describe("compressImageForUpload", () => {
  const jpegOf = (bytes: number) => async () => ({ dataUrl: `data:image/jpeg;base64,${Buffer.alloc(bytes).toString("base64")}`, mimeType: "image/jpeg" as const });
  it("re-encodes large photos only, and keeps the smaller file", async () => {
    page.env({ reencode: jpegOf(200_000) });
    const shrunk = (await compressImageForUpload(fileOf("scan.photo.png", 600_000, "image/png"))) as File;
    expect([shrunk.name, shrunk.type, shrunk.size]).toEqual(["scan.photo.jpg", "image/jpeg", 200_000]);
    for (const f of [fileOf("small.png", 524_287, "image/png"), fileOf("anim.gif", 900_000, "image/gif"), fileOf("doc.pdf", 900_000, "application/pdf")]) {
      expect(await compressImageForUpload(f)).toBe(f);
    }
    page.env({ reencode: jpegOf(700_000) });
    const big = fileOf("big.png", 600_000, "image/png");
    expect(await compressImageForUpload(big)).toBe(big);
    page.env({ reencode: () => Promise.reject(new Error("image decode failed")) });
    expect(await compressImageForUpload(big)).toBe(big);
    expect(page.warnings.map((w) => w[0])).toContain("[inline-image] 压缩失败，按原图上传");
  });
});
