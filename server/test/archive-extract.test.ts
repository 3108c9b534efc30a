import { afterAll, describe, expect, it } from "vitest";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { craftZip, type CraftEntry } from "./craftzip.js";
import { extractZip, ImportError, type ArchiveLimits } from "../src/imports/archive.js";

const MIB = 1024 * 1024;
const limits: ArchiveLimits = { maxEntries: 100, maxInflatedBytes: 64 * MIB, maxEntryRatio: 200, ratioFloorBytes: MIB, maxNoteBytes: 5 * MIB };

// Bytes that deflate does not shrink, different for every seed.
function noise(length: number, seed: number): Buffer {
  const out = Buffer.alloc(length);
  let x = (seed * 2654435761) >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

describe("reading every entry of a zip", () => {
  const root = mkdtempSync(join(tmpdir(), "extract-test-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  let n = 0;
  const extract = async (entries: CraftEntry[]) => {
    const dir = join(root, String(n++));
    const archive = `${dir}.zip`;
    writeFileSync(archive, craftZip(entries));
    return { dir, result: await extractZip(archive, { notes: "markdown", limits, dir: join(dir, "x") }) };
  };

  it("writes each stored or deflated entry byte for byte, small and large, side by side", async () => {
    const entries: CraftEntry[] = [
      { name: "a.md", data: "# tiny note #t" },
      { name: "long.md", data: "words of a long note ".repeat(20_000) },
      { name: "img/noisy-deflated.png", data: noise(300 * 1024, 1) },
      { name: "img/big-deflated.png", data: noise(5 * MIB + 123, 2) },
      { name: "img/stored.png", data: noise(600 * 1024 + 7, 3), store: true },
      { name: "img/big-stored.png", data: noise(17 * MIB + 5, 4), store: true },
      { name: "empty.md", data: "" },
    ];
    // Two archives at once: they share the copy block.
    const [one, two] = await Promise.all([extract(entries), extract([...entries].reverse())]);
    for (const { dir, result } of [one, two]) {
      expect(result.unsupported).toEqual([]);
      expect(result.entries.map((e) => e.path).sort()).toEqual(entries.map((e) => e.name).sort());
      for (const e of result.entries) {
        const source = entries.find((s) => s.name === e.path)!;
        const want = typeof source.data === "string" ? Buffer.from(source.data) : source.data!;
        const got = readFileSync(join(dir, "x", e.file));
        expect(got.length).toBe(want.length);
        expect(got.equals(want), e.path).toBe(true);
        expect(e.size).toBe(want.length);
      }
    }
  });

  const refused: { title: string; entries: CraftEntry[]; code: string }[] = [
    // Inflate to more than their headers say, within every cap: a large one, and a small one that
    // inflates past what one call takes.
    { title: "a deflated entry larger than its header says", entries: [{ name: "lie.png", data: noise(5 * MIB, 5), declaredSize: 1000 }], code: "unrecognized_archive" },
    {
      title: "a small deflated entry inflating far past its header",
      entries: [{ name: "lie.png", data: Buffer.from(noise(3 * MIB, 9).toString("hex")), declaredSize: 1000 }],
      code: "unrecognized_archive",
    },
    { title: "a deflated entry smaller than its header says", entries: [{ name: "lie.png", data: noise(1000, 6), declaredSize: 5000 }], code: "unrecognized_archive" },
    { title: "a deflated note past the note limit", entries: [{ name: "n.md", data: noise(4 * MIB, 8).toString("base64") }], code: "note_too_large" },
    { title: "a deflated entry past its ratio", entries: [{ name: "zeros.png", data: Buffer.alloc(8 * MIB) }], code: "archive_too_large" },
    { title: "stored entries past the total", entries: Array.from({ length: 5 }, (_, i) => ({ name: `s${i}.png`, data: noise(14 * MIB, i), store: true })), code: "archive_too_large" },
  ];

  it.each(refused)("refuses $title", async ({ entries, code }) => {
    const err = await extract(entries).then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(ImportError);
    expect((err as ImportError).code).toBe(code);
    if (code !== "unrecognized_archive") expect((err as ImportError).usedBytes!).toBeGreaterThan((err as ImportError).limitBytes!);
  });

  it("leaves nothing in the job's folder but numbered files", async () => {
    const { dir } = await extract([{ name: "deep/er/note.md", data: "x" }, { name: "img/p.png", data: noise(2 * MIB, 7) }]);
    expect(readdirSync(join(dir, "x")).sort()).toEqual(["0", "1"]);
  });
});
