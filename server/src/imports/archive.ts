// Reading an uploaded archive into the job's own directory, entry by entry, under caps counted on the
// bytes actually inflated. Entries are extracted under numbered names, never under their own.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type yauzl from "yauzl";
import { extractEntry, openZipFile } from "./fileio.js";

export class ImportError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly usedBytes?: number,
    readonly limitBytes?: number,
  ) {
    super(message);
  }
}

export interface ArchiveLimits {
  maxEntries: number;
  maxInflatedBytes: number;
  /** Inflated bytes per compressed byte of one entry, checked once the entry passes ratioFloorBytes. */
  maxEntryRatio: number;
  ratioFloorBytes: number;
  /** One note's text. */
  maxNoteBytes: number;
}

export type EntryKind = "note" | "enex" | "image";

export interface ExtractedEntry {
  kind: EntryKind;
  /** The entry's name in the archive (checked: relative, no "..", no backslash, drive letter or NUL). */
  path: string;
  /** File name inside the job's extraction folder. */
  file: string;
  size: number;
  mtimeSec: number;
}

export interface Extraction {
  entries: ExtractedEntry[];
  unsupported: string[];
}

export const unrecognized = (message: string) => new ImportError(400, "unrecognized_archive", message);
const tooLarge = (message: string, used: number, limit: number) => new ImportError(413, "archive_too_large", message, used, limit);

export function badEntryName(name: string): boolean {
  if (name === "" || name.includes("\0") || name.includes("\\")) return true;
  if (name.startsWith("/") || /^[A-Za-z]:/.test(name)) return true;
  return name.split("/").some((segment) => segment === "..");
}

const NESTED_ARCHIVE = /\.(zip|rar|7z|tar|gz|tgz|bz2|xz|zst|jar)$/i;
const NOTE_EXT = /\.(md|markdown|txt)$/i;
const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|avif|heic)$/i;
const S_IFMT = 0o170000;
const S_IFLNK = 0o120000;

export function imageType(path: string): string {
  const ext = /\.([a-z]+)$/i.exec(path)?.[1]?.toLowerCase() ?? "";
  if (ext === "jpg" || ext === "jpeg") return "image/jpeg";
  return `image/${ext || "octet-stream"}`;
}

// Metadata, resource forks and hidden files of the packing tool: not the user's notes, not listed.
function packingNoise(name: string): boolean {
  return name.startsWith("__MACOSX/") || name.split("/").some((s) => s.startsWith("."));
}

async function openZip(path: string): Promise<yauzl.ZipFile> {
  try {
    // Sizes are checked on the inflated bytes here, so yauzl's own size check is off; names are
    // checked here too, before yauzl would rewrite a backslash.
    return await openZipFile(path, { lazyEntries: true, autoClose: false, decodeStrings: true, strictFileNames: true, validateEntrySizes: false });
  } catch (err) {
    throw unrecognized(`not a zip archive: ${(err as Error | undefined)?.message ?? "unreadable"}`);
  }
}

export interface ExtractOptions {
  /** Which entries hold notes: ".md" files, or ".enex" files for the Evernote source. */
  notes: "markdown" | "enex";
  limits: ArchiveLimits;
  /** Folder the entries land in; created here. */
  dir: string;
}

/** Reads every entry of a zip once, in order. Any bad name or corruption refuses the whole archive. */
export async function extractZip(archive: string, opts: ExtractOptions): Promise<Extraction> {
  const zip = await openZip(archive);
  mkdirSync(opts.dir, { recursive: true, mode: 0o700 });
  const { limits } = opts;
  if (zip.entryCount > limits.maxEntries) {
    zip.close();
    throw tooLarge(`the archive has ${zip.entryCount} entries; at most ${limits.maxEntries}`, zip.entryCount, limits.maxEntries);
  }
  const out: Extraction = { entries: [], unsupported: [] };
  let inflated = 0;
  let seenEntries = 0;
  let index = 0;

  const readEntry = async (entry: yauzl.Entry, kind: EntryKind): Promise<void> => {
    const file = String(index++);
    let size = 0;
    const check = (bytes: number) => {
      size = bytes;
      if (inflated + bytes > limits.maxInflatedBytes) {
        throw tooLarge("the archive inflates past the limit", inflated + bytes, limits.maxInflatedBytes);
      }
      if (bytes > limits.ratioFloorBytes && bytes > limits.maxEntryRatio * Math.max(1, entry.compressedSize)) {
        throw tooLarge(`an entry inflates more than ${limits.maxEntryRatio} times`, bytes, limits.maxEntryRatio * Math.max(1, entry.compressedSize));
      }
      if (kind !== "image" && bytes > limits.maxNoteBytes) {
        throw new ImportError(413, "note_too_large", `a note is larger than ${limits.maxNoteBytes} bytes`, bytes, limits.maxNoteBytes);
      }
    };
    // The most bytes `check` lets through.
    const limit = Math.min(
      limits.maxInflatedBytes - inflated,
      Math.max(limits.ratioFloorBytes, limits.maxEntryRatio * Math.max(1, entry.compressedSize)),
      kind === "image" ? Infinity : limits.maxNoteBytes,
    );
    try {
      size = await extractEntry(zip, entry, join(opts.dir, file), check, limit);
    } catch (e) {
      if (e instanceof ImportError) throw e;
      throw unrecognized(`unreadable entry: ${(e as Error).message}`);
    }
    if (size !== entry.uncompressedSize) throw unrecognized("an entry's size does not match its header");
    inflated += size;
    out.entries.push({ kind, path: entry.fileName, file, size, mtimeSec: Math.floor(entry.getLastModDate().getTime() / 1000) });
  };

  try {
    await new Promise<void>((resolve, reject) => {
      let failed = false;
      const fail = (e: unknown) => {
        if (failed) return;
        failed = true;
        zip.close();
        reject(e instanceof ImportError ? e : unrecognized((e as Error).message));
      };
      zip.on("error", fail);
      zip.on("end", () => {
        if (!failed) resolve();
      });
      zip.on("entry", (entry: yauzl.Entry) => {
        const name = entry.fileName;
        seenEntries++;
        if (seenEntries > limits.maxEntries) return fail(tooLarge("too many entries", seenEntries, limits.maxEntries));
        if (badEntryName(name)) return fail(unrecognized(`unsafe entry name: ${JSON.stringify(name.slice(0, 200))}`));
        const next = () => zip.readEntry();
        if (name.endsWith("/") || packingNoise(name)) return next();
        const mode = (entry.externalFileAttributes >>> 16) & S_IFMT;
        const kind: EntryKind | null =
          mode === S_IFLNK || NESTED_ARCHIVE.test(name) || entry.isEncrypted() || (entry.generalPurposeBitFlag & 1) !== 0
            ? null
            : opts.notes === "enex"
              ? /\.enex$/i.test(name)
                ? "enex"
                : IMAGE_EXT.test(name)
                  ? "image"
                  : null
              : NOTE_EXT.test(name)
                ? "note"
                : IMAGE_EXT.test(name)
                  ? "image"
                  : null;
        if (kind === null) {
          out.unsupported.push(name);
          return next();
        }
        readEntry(entry, kind).then(next, fail);
      });
      zip.readEntry();
    });
  } finally {
    zip.close();
  }
  return out;
}
