import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import yauzl from "yauzl";
import { craftZip, type CraftEntry } from "./craftzip.js";
import { badEntryName } from "../src/imports/archive.js";
import { splitCards } from "../src/imports/notes.js";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

type Job = Record<string, unknown> & { id: string; status: string };

const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f8d5f40000000049454e44ae426082",
  "hex",
);

function api(server: TestServer, s: Session) {
  const headers = { Authorization: `Bearer ${s.accessToken}` };
  const json = async (res: Response) => ({ status: res.status, body: (await res.json()) as Record<string, unknown> });
  return {
    upload: async (source: string, filename: string, data: Buffer) => {
      const form = new FormData();
      form.append("file", new Blob([data]), filename);
      return json(await fetch(`${server.url}/api/v1/import/jobs?source=${encodeURIComponent(source)}`, { method: "POST", headers, body: form }));
    },
    get: async (id: string) => json(await fetch(`${server.url}/api/v1/import/jobs/${id}`, { headers })),
    latest: async () => json(await fetch(`${server.url}/api/v1/import/jobs/latest`, { headers })),
    start: async (id: string, keepCreatedTs = true) =>
      json(
        await fetch(`${server.url}/api/v1/import/jobs/${id}/start`, {
          method: "POST",
          headers: { ...headers, "Content-Type": "application/json" },
          body: JSON.stringify({ keepCreatedTs, skipAttachments: false }),
        }),
      ),
    cancel: async (id: string) => json(await fetch(`${server.url}/api/v1/import/jobs/${id}/cancel`, { method: "POST", headers })),
    export: (kind: "memos" | "full") => fetch(`${server.url}/api/v1/export/${kind}`, { headers }),
    async until(id: string, done: (job: Job) => boolean): Promise<Job> {
      for (;;) {
        const { body } = await this.get(id);
        if (done(body as Job)) return body as Job;
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  };
}

// Every file under a folder, as paths relative to it.
function filesUnder(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((d) => d.isFile() || d.isSymbolicLink())
    .map((d) => join(d.parentPath ?? (d as unknown as { path: string }).path, d.name).slice(dir.length + 1));
}

function zipEntries(data: Buffer): Promise<Map<string, Buffer>> {
  return new Promise((resolve, reject) => {
    yauzl.fromBuffer(data, { lazyEntries: true }, (err, zip) => {
      if (err || !zip) return reject(err);
      const out = new Map<string, Buffer>();
      zip.on("entry", (entry: yauzl.Entry) => {
        zip.openReadStream(entry, (e, stream) => {
          if (e || !stream) return reject(e);
          const chunks: Buffer[] = [];
          stream.on("data", (c: Buffer) => chunks.push(c));
          stream.on("end", () => {
            out.set(entry.fileName, Buffer.concat(chunks));
            zip.readEntry();
          });
        });
      });
      zip.on("end", () => resolve(out));
      zip.readEntry();
    });
  });
}

const threeNotes = (): CraftEntry[] => [
  { name: "vault/", store: true },
  { name: "vault/first.md", data: "# First\n\nwith a picture ![](assets/pic.png) #reading" },
  { name: "vault/second.md", data: "Second note #reading #ideas" },
  { name: "vault/sub/third.markdown", data: "Third note" },
  { name: "vault/assets/pic.png", data: PNG, store: true },
];

describe("entry names and cards", () => {
  it.each([
    ["notes/a.md", false],
    ["a..b/c.md", false],
    ["../x", true],
    ["a/../../x", true],
    ["a/..", true],
    ["/abs", true],
    ["C:x", true],
    ["c:/x", true],
    ["a\\b", true],
    ["a\u0000b", true],
    ["", true],
  ])("%j unsafe: %s", (name, bad) => {
    expect(badEntryName(name)).toBe(bad);
  });

  it("splits at blank lines, never loses text and keeps short notes whole", () => {
    expect(splitCards("short", 10)).toEqual(["short"]);
    const text = ["aaaa", "bbbb", "cccc"].join("\n\n");
    expect(splitCards(text, 10)).toEqual(["aaaa\n\nbbbb", "cccc"]);
    const cut = splitCards("x".repeat(25), 10);
    expect(cut).toEqual(["x".repeat(10), "x".repeat(10), "x".repeat(5)]);
  });
});

describe("import archives", () => {
  let server: TestServer;
  let alice: Session;
  let bob: Session;
  const limits = { maxEntries: 20, maxInflatedBytes: 1_000_000, maxEntryRatio: 50, ratioFloorBytes: 64 * 1024, maxArchiveBytes: 6_000_000 };

  beforeAll(async () => {
    server = await startTestServer({ imports: limits, exportIntervalMs: 60_000 });
    alice = await signUp(server.url, "alice");
    bob = await signUp(server.url, "bob");
  });
  afterAll(async () => {
    await server.stop();
  });

  it("prechecks a Markdown zip, imports it memo by memo and skips it the second time", async () => {
    const a = api(server, alice);
    const up = await a.upload("obsidian", "vault.zip", craftZip(threeNotes()));
    expect(up.status).toBe(200);
    const job = up.body as Job;
    expect(job).toMatchObject({
      status: "PENDING",
      source: "obsidian",
      filename: "vault.zip",
      totalNotes: 3,
      totalCards: 3,
      totalTags: 2,
      totalImages: 1,
      totalAttachmentBytes: PNG.length,
      existingCards: 0,
      unsupported: [],
      processedCards: 0,
    });
    // Only started jobs are followed by the page.
    expect((await a.latest()).body).toBeNull();
    // Another user cannot see or start it.
    expect((await api(server, bob).get(job.id)).status).toBe(404);
    expect((await api(server, bob).start(job.id)).status).toBe(404);

    expect((await a.start(job.id)).status).toBe(200);
    const done = await a.until(job.id, (j) => j.status !== "RUNNING");
    expect(done).toMatchObject({ status: "DONE", processedNotes: 3, processedCards: 3, skippedCards: 0 });
    expect((await a.latest()).body).toMatchObject({ id: job.id, status: "DONE" });

    const memos = (await alice.memos.listMemos({ pageSize: 100 })).memos;
    const first = memos.find((m) => m.name === `memos/${String(done.firstMemoUid)}`);
    expect(first?.attachments.map((x) => [x.filename, x.type])).toEqual([["pic.png", "image/png"]]);
    // The picture's reference now names the attachment it became.
    const picture = `<!--img:${first?.attachments[0]?.name}-->`;
    expect(memos.map((m) => m.content).sort()).toEqual([`# First\n\nwith a picture ${picture} #reading`, "Second note #reading #ideas", "Third note"]);
    // The job's extracted files are gone once it ends.
    expect(existsSync(server.testing.imports.jobDir(job.id))).toBe(false);

    const again = (await a.upload("obsidian", "vault.zip", craftZip(threeNotes()))).body as Job;
    expect(again.existingCards).toBe(3);
    await a.start(again.id);
    const second = await a.until(again.id, (j) => j.status !== "RUNNING");
    expect(second).toMatchObject({ status: "DONE", processedCards: 0, skippedCards: 3 });
    expect((await alice.memos.listMemos({ pageSize: 100 })).memos).toHaveLength(3);
  });

  // Each archive is refused whole, or takes the listed entries as unsupported; nothing is written
  // outside the job's folder and a refused job leaves no folder.
  const hostile: { title: string; entries: CraftEntry[]; code?: string; status?: number; unsupported?: string[] }[] = [
    { title: "a parent-folder name", entries: [{ name: "ok.md", data: "x" }, { name: "../../escaped-1.md", data: "x" }], code: "unrecognized_archive", status: 400 },
    { title: "a parent folder inside the path", entries: [{ name: "a/../../escaped-2.md", data: "x" }], code: "unrecognized_archive", status: 400 },
    { title: "an absolute name", entries: [{ name: "/tmp/escaped-3.md", data: "x" }], code: "unrecognized_archive", status: 400 },
    { title: "a backslash", entries: [{ name: "..\\..\\escaped-4.md", data: "x" }], code: "unrecognized_archive", status: 400 },
    { title: "a drive letter", entries: [{ name: "C:/escaped-5.md", data: "x" }], code: "unrecognized_archive", status: 400 },
    { title: "a NUL", entries: [{ name: "note.md\u0000.png", data: "x" }], code: "unrecognized_archive", status: 400 },
    {
      title: "a symlink and a nested zip",
      entries: [
        { name: "note.md", data: "kept" },
        { name: "link.md", data: "../../../etc/passwd", mode: 0o120777, store: true },
        { name: "inner.zip", data: craftZip([{ name: "../../escaped-6.md", data: "x" }]), store: true },
      ],
      unsupported: ["link.md", "inner.zip"],
    },
    {
      title: "more entries than the cap",
      entries: Array.from({ length: 21 }, (_, i) => ({ name: `n${i}.md`, data: "x" })),
      code: "archive_too_large",
      status: 413,
    },
    {
      title: "entries inflating past the total",
      entries: Array.from({ length: 3 }, (_, i) => ({ name: `big${i}.md`, data: Buffer.from(Array.from({ length: 400_000 }, (_, k) => (k * 7919 + i) % 251)) })),
      code: "archive_too_large",
      status: 413,
    },
    {
      title: "stored entries past the total",
      entries: Array.from({ length: 3 }, (_, i) => ({ name: `big${i}.png`, data: Buffer.alloc(400_000, i + 1), store: true })),
      code: "archive_too_large",
      status: 413,
    },
    { title: "a stored entry whose two sizes differ", entries: [{ name: "odd.png", data: Buffer.alloc(300, 1), store: true, declaredSize: 100 }], code: "unrecognized_archive", status: 400 },
    { title: "an entry past its ratio", entries: [{ name: "zeros.md", data: Buffer.alloc(900_000) }], code: "archive_too_large", status: 413 },
    {
      title: "an entry whose header understates its size",
      entries: [{ name: "lie.png", data: Buffer.alloc(5_000_000, 1), declaredSize: 100 }],
      code: "archive_too_large",
      status: 413,
    },
  ];

  it.each(hostile)("handles $title", async ({ entries, code, status, unsupported }) => {
    const a = api(server, alice);
    const before = filesUnder(join(server.dataDir, "imports"));
    const res = await a.upload("markdown", "hostile.zip", craftZip(entries));
    if (code) {
      expect(res.status).toBe(status);
      expect(res.body.code).toBe(code);
      if (code === "archive_too_large") {
        expect(res.body.usedBytes as number).toBeGreaterThan(res.body.limitBytes as number);
      }
      expect(filesUnder(join(server.dataDir, "imports"))).toEqual(before);
    } else {
      expect(res.status).toBe(200);
      expect((res.body as Job).unsupported).toEqual(unsupported);
      expect((res.body as Job).totalNotes).toBe(1);
      const dir = server.testing.imports.jobDir((res.body as Job).id);
      // Numbered files only: one note; the symlink and the nested archive were never extracted.
      expect(filesUnder(dir)).toEqual([join("x", "0")]);
    }
    for (let d = server.dataDir, i = 0; i < 4; d = dirname(d), i++) {
      for (let n = 1; n <= 6; n++) expect(existsSync(join(d, `escaped-${n}.md`))).toBe(false);
    }
  });

  it("refuses what the source does not take and files over the limits", async () => {
    const a = api(server, alice);
    // Name rules per format, on the lower-cased name.
    expect((await a.upload("obsidian", "notes.enex", Buffer.from("<en-export/>"))).body.code).toBe("unrecognized_archive");
    expect((await a.upload("markdown", "NOTES.MD", Buffer.from("hello #t"))).body).toMatchObject({ totalNotes: 1, totalTags: 1 });
    expect((await a.upload("markdown", "notes.zip", Buffer.from("not a zip at all"))).body.code).toBe("unrecognized_archive");
    expect((await a.upload("typora", "x.zip", craftZip([{ name: "only.pdf", data: "x" }]))).body.code).toBe("unrecognized_archive");

    const big = await a.upload("flomo", "big.zip", Buffer.alloc(6_000_001));
    expect(big).toMatchObject({ status: 413, body: { code: "archive_too_large", limitBytes: 6_000_000 } });
    expect(big.body.usedBytes as number).toBeGreaterThan(6_000_000);

    const md = await a.upload("markdown", "long.md", Buffer.alloc(5 * 1024 * 1024 + 1, 0x61));
    expect(md).toMatchObject({ status: 413, body: { code: "archive_too_large", limitBytes: 5 * 1024 * 1024 } });
    expect(filesUnder(join(server.dataDir, "imports")).filter((f) => f.endsWith("archive.part"))).toEqual([]);
  });

  it("reads Evernote exports as plain-text notes, keeping their creation times", async () => {
    const s = await signUp(server.url, "eve");
    const a = api(server, s);
    const enex = `<?xml version="1.0" encoding="UTF-8"?><en-export>
      <note><title>Trip &amp; plans</title><content><![CDATA[<?xml version="1.0"?><en-note><div>Day <b>one</b></div><div>Day two</div></en-note>]]></content>
        <created>20200102T030405Z</created><tag>travel</tag></note>
      <note><title>Second</title><content><![CDATA[<en-note>plain</en-note>]]></content><created>20210101T000000Z</created></note>
    </en-export>`;
    const job = (await a.upload("evernote", "export.enex", Buffer.from(enex))).body as Job;
    expect(job).toMatchObject({ totalNotes: 2, totalCards: 2, totalTags: 1 });
    await a.start(job.id, true);
    expect(await a.until(job.id, (j) => j.status !== "RUNNING")).toMatchObject({ status: "DONE", processedCards: 2 });
    const memos = (await s.memos.listMemos({ pageSize: 10 })).memos;
    const trip = memos.find((m) => m.content.startsWith("# Trip & plans"));
    expect(trip?.content).toBe("# Trip & plans\n\nDay one\nDay two\n\n#travel");
    expect(Number(trip?.createTime?.seconds)).toBe(Date.UTC(2020, 0, 2, 3, 4, 5) / 1000);
  });

  it("splits long notes, stops on cancel, expires unstarted archives and can be turned off", async () => {
    const s = await signUp(server.url, "carl");
    const a = api(server, s);
    const paragraphs = Array.from({ length: 30 }, (_, i) => `paragraph ${i} ${"w".repeat(1500)}`).join("\n\n");
    const job = (await a.upload("bear", "bear.zip", craftZip([{ name: "long.md", data: paragraphs }]))).body as Job;
    expect(job.totalNotes).toBe(1);
    expect(job.totalCards as number).toBeGreaterThan(1);

    server.testing.imports.setStepDelay(200);
    try {
      await a.start(job.id);
      await a.until(job.id, (j) => (j.processedCards as number) >= 1);
      const stopped = await a.cancel(job.id);
      expect(stopped.body.status).toBe("CANCELED");
      await server.testing.imports.idle();
      const after = (await a.get(job.id)).body as Job;
      expect(after.status).toBe("CANCELED");
      const written = (await s.memos.listMemos({ pageSize: 100 })).memos.length;
      expect(written).toBe(after.processedCards);
      expect(written).toBeLessThan(job.totalCards as number);
    } finally {
      server.testing.imports.setStepDelay(0);
    }

    const late = (await a.upload("bear", "late.zip", craftZip([{ name: "n.md", data: "late" }]))).body as Job;
    server.testing.imports.expireArchives();
    expect(await a.start(late.id)).toMatchObject({ status: 410, body: { code: "archive_expired" } });

    server.testing.imports.setEnabled(false);
    try {
      expect(await a.upload("bear", "n.zip", craftZip([{ name: "n.md", data: "x" }]))).toMatchObject({ status: 403, body: { code: "import_disabled" } });
    } finally {
      server.testing.imports.setEnabled(true);
    }
  });

  it("exports memos and the full backup, one export per interval", async () => {
    const s = await signUp(server.url, "dora");
    const a = api(server, s);
    const job = (await a.upload("obsidian", "v.zip", craftZip(threeNotes()))).body as Job;
    await a.start(job.id);
    await a.until(job.id, (j) => j.status !== "RUNNING");

    const res = await a.export("memos");
    expect(res.status).toBe(200);
    const files = await zipEntries(Buffer.from(await res.arrayBuffer()));
    expect([...files.values()].map((b) => b.toString("utf8").replace(/<!--img:attachments\/[A-Za-z0-9_-]+-->/, "<picture>")).sort()).toEqual(
      ["# First\n\nwith a picture <picture> #reading", "Second note #reading #ideas", "Third note"],
    );
    const refused = await a.export("full");
    expect(refused.status).toBe(429);
    expect(((await refused.json()) as { message: string }).message).toMatch(/[\u4e00-\u9fff]/);

    server.testing.exports.resetLimits();
    const full = await zipEntries(Buffer.from(await (await a.export("full")).arrayBuffer()));
    const meta = JSON.parse(full.get("memos.json")!.toString("utf8")) as { memos: { attachments: { path: string }[] }[] };
    const pic = meta.memos.flatMap((m) => m.attachments)[0]!;
    expect(full.get(pic.path)).toEqual(PNG);
    expect([...full.keys()].filter((k) => k.endsWith(".md"))).toHaveLength(3);
  });
});
