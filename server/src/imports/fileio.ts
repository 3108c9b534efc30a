// Large sequential file I/O for archives: reads and writes in 1 MiB blocks. With Node's default 16 and
// 64 KiB chunks a 200 MB archive cost tens of thousands of thread-pool round trips and much garbage
// collection of short-lived buffers.
import { close, fstat, open, read, write, writev } from "node:fs";
import { Readable, Writable } from "node:stream";
import { promisify } from "node:util";
import yauzl from "yauzl";

export const BLOCK_BYTES = 1024 * 1024;

const openFd = promisify(open);
const closeFd = promisify(close);
const writevFd = promisify(writev);
const fstatFd = promisify(fstat);
const readFd = promisify(read);
const writeFd = promisify(write);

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

/**
 * Copies a stored (uncompressed) entry's bytes to a new file through one reused block, telling `check` the
 * running count before each block is written; a throw from it stops the copy. Answers the bytes copied.
 */
export async function copyStoredEntry(zip: yauzl.ZipFile, entry: yauzl.Entry, dest: string, check: (bytes: number) => void): Promise<number> {
  const reader = (zip as unknown as { reader: unknown }).reader;
  if (!(reader instanceof BlockReader) || entry.compressionMethod !== 0 || entry.isEncrypted()) throw new Error("not a stored entry of a file");
  const { fileDataStart } = await zip.readLocalFileHeaderPromise(entry, { minimal: true });
  const out = await openFd(dest, "wx", 0o600);
  try {
    const block = Buffer.allocUnsafe(Math.min(BLOCK_BYTES, Math.max(1, entry.compressedSize)));
    let done = 0;
    while (done < entry.compressedSize) {
      const want = Math.min(block.length, entry.compressedSize - done);
      const got = await readFd(reader.fd, block, 0, want, fileDataStart + done);
      if (got.bytesRead === 0) throw new Error("unexpected end of the archive");
      check(done + got.bytesRead);
      let written = 0;
      while (written < got.bytesRead) written += (await writeFd(out, block, written, got.bytesRead - written)).bytesWritten;
      done += got.bytesRead;
    }
    return done;
  } finally {
    await closeFd(out);
  }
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

  private async flush(): Promise<void> {
    if (this.fd === null) this.fd = await openFd(this.path, "wx", this.mode);
    let chunks = this.pending;
    this.pending = [];
    this.pendingBytes = 0;
    while (chunks.length > 0) {
      const { bytesWritten } = await writevFd(this.fd, chunks);
      chunks = rest(chunks, bytesWritten);
    }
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
