// Large sequential file I/O for archives. With Node's default 16 and 64 KiB chunks a 200 MB archive cost
// tens of thousands of thread-pool round trips and much garbage collection of short-lived buffers; an
// upload is written in blocks of at least 1 MiB, and entries are copied and inflated through reused
// blocks with synchronous calls.
import { close, closeSync, fstat, open, openSync, read, readSync, writeSync, writevSync } from "node:fs";
import { Readable, Transform, Writable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { promisify } from "node:util";
import { createInflateRaw, inflateRawSync } from "node:zlib";
import yauzl from "yauzl";

export const BLOCK_BYTES = 1024 * 1024;

const openFd = promisify(open);
const closeFd = promisify(close);
const fstatFd = promisify(fstat);

/** A zip's bytes for yauzl, read in blocks from one descriptor shared by every entry. */
class BlockReader extends yauzl.RandomAccessReader {
  constructor(readonly fd: number) {
    super();
  }

  override _readStreamForRange(start: number, end: number): Readable {
    // Our own stream: one of the file system's would close the shared descriptor when destroyed.
    const fd = this.fd;
    let at = start;
    return new Readable({
      highWaterMark: BLOCK_BYTES,
      read() {
        if (at >= end) return void this.push(null);
        const buffer = Buffer.allocUnsafe(Math.min(BLOCK_BYTES, end - at));
        read(fd, buffer, 0, buffer.length, at, (err, bytes) => {
          if (err) return this.destroy(err);
          if (bytes === 0) return this.destroy(new Error("unexpected end of the archive"));
          at += bytes;
          this.push(bytes < buffer.length ? buffer.subarray(0, bytes) : buffer);
        });
      },
    });
  }

  override read(buffer: Buffer, offset: number, length: number, position: number, callback: (err: Error | null) => void): void {
    read(this.fd, buffer, offset, length, position, (err, bytes) =>
      callback(err ?? (bytes < length ? new Error("unexpected end of the archive") : null)),
    );
  }

  override close(callback: (err: Error | null) => void): void {
    close(this.fd, (err) => callback(err));
  }
}

/** Blocks of entry data copied or inflated at once; small enough to stay in the processor's cache. */
const COPY_BYTES = 256 * 1024;
/** Deflated entries up to this size (packed and declared) are inflated in one synchronous call. */
const WHOLE_INFLATE_BYTES = 4 * 1024 * 1024;
/** A long entry gives the event loop a turn after this many bytes. */
const YIELD_BYTES = 16 * 1024 * 1024;

// One block for every copy: each read and its write run without a pause between them, so extractions
// running side by side never see each other's bytes. A fresh block per entry cost a page fault per
// 4 KiB (most of the time spent on a 200 MB archive); synchronous calls skip the thread pool's round trips.
const copyBlock = Buffer.allocUnsafe(COPY_BYTES);
// The packed bytes of a small deflated entry, made at the first one; reused like `copyBlock`.
let packedBlock: Buffer | null = null;

function readAll(fd: number, into: Buffer, length: number, position: number): void {
  let got = 0;
  while (got < length) {
    const n = readSync(fd, into, got, length - got, position + got);
    if (n === 0) throw new Error("unexpected end of the archive");
    got += n;
  }
}

function writeAll(fd: number, from: Buffer, length: number): void {
  for (let done = 0; done < length; ) done += writeSync(fd, from, done, length - done);
}

const turn = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * Extracts one stored or deflated entry to a new file, telling `check` the running count of bytes
 * written (inflated) before they are written; a throw from it stops the extraction. `limit` is the
 * most `check` lets through. Answers the bytes written.
 */
export async function extractEntry(
  zip: yauzl.ZipFile,
  entry: yauzl.Entry,
  dest: string,
  check: (bytes: number) => void,
  limit: number,
): Promise<number> {
  const reader = (zip as unknown as { reader: unknown }).reader;
  if (!(reader instanceof BlockReader) || entry.isEncrypted()) throw new Error("not an entry of an archive file");
  if (entry.compressionMethod !== 0 && entry.compressionMethod !== 8) {
    throw new Error(`unsupported compression method ${entry.compressionMethod}`);
  }
  // Checks that the data lies inside the file.
  const { fileDataStart } = await zip.readLocalFileHeaderPromise(entry, { minimal: true });
  if (entry.compressionMethod === 0) return copyStored(reader.fd, fileDataStart, entry.compressedSize, dest, check);
  if (entry.compressedSize <= WHOLE_INFLATE_BYTES && entry.uncompressedSize <= WHOLE_INFLATE_BYTES) {
    const size = inflateWhole(reader.fd, fileDataStart, entry.compressedSize, dest, check, limit);
    if (size !== null) return size;
    // Inflates past what its header says: followed in blocks, where the caps decide.
  }
  const out = new BlockFileSink(dest);
  let size = 0;
  await pipeline(
    reader.createReadStream({ start: fileDataStart, end: fileDataStart + entry.compressedSize }),
    createInflateRaw({ chunkSize: COPY_BYTES }),
    new Transform({
      transform(chunk: Buffer, _enc, done) {
        size += chunk.length;
        try {
          check(size);
        } catch (e) {
          done(e as Error);
          return;
        }
        done(null, chunk);
      },
    }),
    out,
  );
  return size;
}

async function copyStored(fd: number, start: number, length: number, dest: string, check: (bytes: number) => void): Promise<number> {
  const out = openSync(dest, "wx", 0o600);
  try {
    let done = 0;
    let sinceTurn = 0;
    while (done < length) {
      const want = Math.min(COPY_BYTES, length - done);
      readAll(fd, copyBlock, want, start + done);
      check(done + want);
      writeAll(out, copyBlock, want);
      done += want;
      sinceTurn += want;
      if (sinceTurn >= YIELD_BYTES) {
        sinceTurn = 0;
        await turn();
      }
    }
    return done;
  } finally {
    closeSync(out);
  }
}

// A small deflated entry in one call, its output capped at the smaller of what `check` allows and the
// whole-inflate size. Null when it inflates past the whole-inflate size without crossing a cap; nothing
// is written then.
function inflateWhole(fd: number, start: number, length: number, dest: string, check: (bytes: number) => void, limit: number): number | null {
  if (length > COPY_BYTES) packedBlock ??= Buffer.allocUnsafe(WHOLE_INFLATE_BYTES);
  const packed = (length <= COPY_BYTES ? copyBlock : packedBlock!).subarray(0, length);
  readAll(fd, packed, length, start);
  const most = Math.min(limit, WHOLE_INFLATE_BYTES);
  let data: Buffer;
  try {
    data = inflateRawSync(packed, { maxOutputLength: most + 1 });
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== "ERR_BUFFER_TOO_LARGE") throw e;
    if (most === limit) check(limit + 1);
    return null;
  }
  check(data.length);
  const out = openSync(dest, "wx", 0o600);
  try {
    writeAll(out, data, data.length);
  } finally {
    closeSync(out);
  }
  return data.length;
}

/** Opens a zip file for yauzl with block reads; closing the zip closes the file. */
export async function openZipFile(path: string, options: yauzl.Options): Promise<yauzl.ZipFile> {
  const fd = await openFd(path, "r");
  try {
    const { size } = await fstatFd(fd);
    return await yauzl.fromRandomAccessReaderPromise(new BlockReader(fd), size, options);
  } catch (e) {
    await closeFd(fd).catch(() => undefined);
    throw e;
  }
}

/**
 * A file written from a stream of chunks, gathered into blocks of at least 1 MiB per system call. The file
 * is created (exclusively, with `mode`) on the first write; `final` writes the rest and closes it.
 */
export class BlockFileSink extends Writable {
  private fd: number | null = null;
  private pending: Buffer[] = [];
  private pendingBytes = 0;

  constructor(
    private readonly path: string,
    private readonly mode = 0o600,
  ) {
    super({ highWaterMark: 4 * BLOCK_BYTES });
  }

  // Synchronous: a block is written from the page cache's point of view at memory speed, and the thread
  // pool's round trip per block cost more than the write.
  private async flush(): Promise<void> {
    if (this.fd === null) this.fd = openSync(this.path, "wx", this.mode);
    let chunks = this.pending;
    this.pending = [];
    this.pendingBytes = 0;
    while (chunks.length > 0) chunks = rest(chunks, writevSync(this.fd, chunks));
  }

  override _write(chunk: Buffer, _enc: BufferEncoding, done: (err?: Error | null) => void): void {
    this.pending.push(chunk);
    this.pendingBytes += chunk.length;
    if (this.pendingBytes < BLOCK_BYTES) return done();
    this.flush().then(() => done(), done);
  }

  override _writev(chunks: { chunk: Buffer }[], done: (err?: Error | null) => void): void {
    for (const { chunk } of chunks) {
      this.pending.push(chunk);
      this.pendingBytes += chunk.length;
    }
    if (this.pendingBytes < BLOCK_BYTES) return done();
    this.flush().then(() => done(), done);
  }

  override _final(done: (err?: Error | null) => void): void {
    this.flush()
      .then(() => this.closeFd())
      .then(() => done(), done);
  }

  override _destroy(err: Error | null, done: (err?: Error | null) => void): void {
    this.pending = [];
    this.closeFd().then(
      () => done(err),
      () => done(err),
    );
  }

  private async closeFd(): Promise<void> {
    const fd = this.fd;
    this.fd = null;
    if (fd !== null) await closeFd(fd);
  }
}

// What is left of a list of chunks after a short write of `written` bytes.
function rest(chunks: Buffer[], written: number): Buffer[] {
  let i = 0;
  while (i < chunks.length && written >= chunks[i]!.length) written -= chunks[i++]!.length;
  if (i === chunks.length) return [];
  return [chunks[i]!.subarray(written), ...chunks.slice(i + 1)];
}
