// The media cache: download slots, one download per item, stored copies and their paths, thumbnails a
// server could not shrink, the wait after failures, offline answers and the object-URL cache.

import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  backoffMs,
  loadAttachmentOriginal,
  loadAttachmentThumbnail,
  localOriginalUrl,
  peekMediaUrl,
  prewarmListThumbnails,
  rememberMediaUrl,
  touchMediaUrl,
} from "../../src/attachments";
import { dbExecute, dbSelect } from "../../src/store";
import { useAttachmentPage } from "./harness";

const page = useAttachmentPage();

interface Pending {
  url: string;
  answer(status: number, bytes?: number): void;
}

/** A server whose answers the test gives one by one. */
function heldServer() {
  const pending: Pending[] = [];
  let now = 1_000_000;
  page.env({
    fetchWithAuth: (url) =>
      new Promise<Response>((resolve) => pending.push({ url, answer: (status, bytes = 100) => resolve(new Response(new Uint8Array(bytes), { status })) })),
    now: () => now,
  });
  return {
    pending,
    advance: (ms: number) => (now += ms),
    settle: () => new Promise((r) => setTimeout(r, 20)),
  };
}

async function row(name: string, fields: Record<string, unknown> = {}) {
  const all = { name, memo_name: "memos/m", filename: `${name.slice(-2)}.jpg`, type: "image/jpeg", size: 1000, sync_status: "synced", remote_name: name, ...fields };
  const cols = Object.keys(all);
  await dbExecute(`INSERT INTO attachment (${cols.join(", ")}) VALUES (${cols.map(() => "?").join(", ")})`, Object.values(all) as never);
}
const paths = (name: string) => dbSelect<{ local_path: string | null; thumb_path: string | null; preview_path: string | null }>("SELECT local_path, thumb_path, preview_path FROM attachment WHERE name = ?", [name]);
const thumbUrl = (name: string, size: number) => `${page.server.url}/file/${name}/x.jpg?thumbnail=${size}`;

describe("downloads", () => {
  it("runs six thumbnail downloads at once and starts the seventh when one ends", async () => {
    const s = heldServer();
    const loads = Array.from({ length: 7 }, (_, i) => loadAttachmentThumbnail(`attachments/t${i}`, thumbUrl(`attachments/t${i}`, 640), "x.jpg", "image/jpeg", 0));
    await s.settle();
    expect(s.pending).toHaveLength(6);
    s.pending[2]!.answer(200);
    await s.settle();
    expect(s.pending).toHaveLength(7);
    expect(s.pending[6]!.url).toContain("attachments/t6");
    for (const p of s.pending) p.answer(200);
    expect((await Promise.all(loads)).map((r) => r.reason)).toEqual(Array(7).fill("ok"));
  });

  it("shares one download and one stored file between two views of an item", async () => {
    await row("attachments/aa");
    const s = heldServer();
    const both = [0, 1].map(() => loadAttachmentThumbnail("attachments/aa", thumbUrl("attachments/aa", 256), "aa.jpg", "image/jpeg", 100_000));
    await s.settle();
    expect(s.pending).toHaveLength(1);
    s.pending[0]!.answer(200, 300);
    const [a, b] = await Promise.all(both);
    expect(a).toBe(b);
    expect(rememberMediaUrl("attachments/aa", 256, a!.url!)).toBe(a!.url);
    const [p] = await paths("attachments/aa");
    expect(p!.thumb_path).toMatch(/^attachments\/[0-9A-Za-z]{22}_thumb256_aa\.jpg$/);
    expect(existsSync(join(page.dataDir, p!.thumb_path!))).toBe(true);
  });

  it("stores 256 and 1280 thumbnails and originals, replaces an older thumbnail, and never stores 640", async () => {
    await row("attachments/bb");
    const s = heldServer();
    const answerAll = async <T>(p: Promise<T>) => {
      await s.settle();
      for (const x of s.pending.splice(0)) x.answer(200, 200);
      return p;
    };
    await answerAll(loadAttachmentThumbnail("attachments/bb", thumbUrl("attachments/bb", 640), "bb.jpg", "image/jpeg", 10_000));
    await answerAll(loadAttachmentThumbnail("attachments/bb", thumbUrl("attachments/bb", 1280), "bb.jpg", "image/jpeg", 10_000));
    await answerAll(loadAttachmentOriginal("attachments/bb", `${page.server.url}/file/attachments/bb/bb.jpg`, "bb.jpg", "image/jpeg"));
    const first = (await paths("attachments/bb"))[0]!;
    expect(first.thumb_path).toBeNull();
    expect(first.preview_path).toMatch(/thumb1280_bb\.jpg$/);
    expect(first.local_path).toMatch(/_bb\.jpg$/);

    // Another view stored a copy while this one was downloading: the older file goes, the row takes the newer.
    await dbExecute("UPDATE attachment SET preview_path = NULL WHERE name = 'attachments/bb'");
    const second = loadAttachmentThumbnail("attachments/bb", thumbUrl("attachments/bb", 1280), "bb.jpg", "image/jpeg", 10_000);
    await s.settle();
    await dbExecute("UPDATE attachment SET preview_path = ? WHERE name = 'attachments/bb'", [first.preview_path]);
    s.pending.shift()!.answer(200, 200);
    await second;
    const now = (await paths("attachments/bb"))[0]!;
    expect(now.preview_path).not.toBe(first.preview_path);
    expect(existsSync(join(page.dataDir, now.preview_path!))).toBe(true);
    expect(existsSync(join(page.dataDir, first.preview_path!))).toBe(false);
  });

  it("shows a thumbnail nearly as large as the original without storing it, with a warning", async () => {
    await row("attachments/cc");
    const s = heldServer();
    const load = loadAttachmentThumbnail("attachments/cc", thumbUrl("attachments/cc", 256), "cc.jpg", "image/jpeg", 1_000_000);
    await s.settle();
    s.pending[0]!.answer(200, 600_000);
    expect((await load).reason).toBe("ok");
    expect((await paths("attachments/cc"))[0]!.thumb_path).toBeNull();
    expect(String(page.warnings[0]![0])).toMatch(/^\[attachment\] 缩略图 attachments\/cc 返回 600000 字节，接近原图 1000000 字节/);
  });

  it("waits 30 s, 60 s, … up to 15 minutes after failures, and a success starts again", async () => {
    expect([0, 1, 2, 3, 4, 5, 6].map(backoffMs)).toEqual([30_000, 60_000, 120_000, 240_000, 480_000, 900_000, 900_000]);
    const s = heldServer();
    const load = () => loadAttachmentOriginal("attachments/dd", `${page.server.url}/file/attachments/dd/d.bin`, "d.bin", "");
    const fail = async () => {
      const p = load();
      await s.settle();
      s.pending.shift()!.answer(500);
      return (await p).reason;
    };
    expect(await fail()).toBe("miss");
    expect((await load()).reason).toBe("backoff");
    s.advance(30_000);
    expect(await fail()).toBe("miss");
    s.advance(59_999);
    expect((await load()).reason).toBe("backoff");
    s.advance(1);
    const ok = load();
    await s.settle();
    s.pending.shift()!.answer(200);
    expect((await ok).reason).toBe("ok");
    expect(await fail()).toBe("miss");
    s.advance(30_000);
    expect(s.pending).toHaveLength(0);
    const again = load();
    await s.settle();
    expect(s.pending).toHaveLength(1);
    s.pending.shift()!.answer(200);
    await again;
  });

  it("offline: stored copies are shown, missing ones answer offline; a copy deleted by hand is fetched again", async () => {
    await row("attachments/ee");
    const s = heldServer();
    const load = loadAttachmentOriginal("attachments/ee", `${page.server.url}/file/attachments/ee/ee.jpg`, "ee.jpg", "image/jpeg");
    await s.settle();
    s.pending.shift()!.answer(200, 50);
    await load;
    const stored = (await paths("attachments/ee"))[0]!.local_path!;
    page.online = false;
    expect((await loadAttachmentOriginal("attachments/ee", "u", "ee.jpg", "image/jpeg")).reason).toBe("ok");
    expect(await localOriginalUrl("attachments/ee", "image/jpeg")).toMatch(/^blob:/);
    expect((await loadAttachmentThumbnail("attachments/ee", thumbUrl("attachments/ee", 256), "ee.jpg", "image/jpeg", 0)).reason).toBe("offline");

    rmSync(join(page.dataDir, stored));
    expect((await loadAttachmentOriginal("attachments/ee", "u", "ee.jpg", "image/jpeg")).reason).toBe("offline");
    expect((await paths("attachments/ee"))[0]!.local_path).toBeNull();
    page.online = true;
    const again = loadAttachmentOriginal("attachments/ee", `${page.server.url}/file/attachments/ee/ee.jpg`, "ee.jpg", "image/jpeg");
    await s.settle();
    s.pending.shift()!.answer(200, 50);
    expect((await again).reason).toBe("ok");
    expect((await paths("attachments/ee"))[0]!.local_path).not.toBeNull();
  });

  it("fetches through the authorised fetch of the page and answers miss outside the shell", async () => {
    const [up] = await (await import("../../src/attachments")).uploadFiles([{ file: new File(["hello"], "h.txt", { type: "text/plain" }), previewUrl: "" }]);
    await row(up!.name, { filename: "h.txt", type: "text/plain" });
    const r = await loadAttachmentOriginal(up!.name, `${page.server.url}/file/${up!.name}/h.txt`, "h.txt", "text/plain");
    expect(r.reason).toBe("ok");
    expect(r.url).toBe(`blob:test/1/5`);
    page.env({ isShell: () => false });
    expect(await loadAttachmentOriginal(up!.name, "u", "h.txt", "text/plain")).toEqual({ reason: "miss" });
  });
});

describe("object URLs", () => {
  it("keeps the first URL of an item, the 200 most recently used, and revokes the rest", () => {
    expect(rememberMediaUrl("attachments/a", 256, "blob:1")).toBe("blob:1");
    expect(rememberMediaUrl("attachments/a", 256, "blob:2")).toBe("blob:1");
    expect(page.revoked).toEqual(["blob:2"]);
    for (let i = 0; i < 199; i++) rememberMediaUrl(`attachments/n${i}`, null, `blob:n${i}`);
    expect(touchMediaUrl("attachments/a", 256)).toBe("blob:1");
    rememberMediaUrl("attachments/last", null, "blob:last");
    expect(page.revoked).toEqual(["blob:2", "blob:n0"]);
    expect(peekMediaUrl("attachments/a", 256)).toBe("blob:1");
    expect(peekMediaUrl("attachments/n0", null)).toBeUndefined();
  });

  it("pre-warms stored 256 thumbnails of the newly loaded list page only", async () => {
    await row("attachments/p1");
    await row("attachments/p2");
    const s = heldServer();
    for (const n of ["attachments/p1", "attachments/p2"]) {
      const p = loadAttachmentThumbnail(n, thumbUrl(n, 256), "p.jpg", "image/jpeg", 0);
      await s.settle();
      s.pending.shift()!.answer(200, 10);
      await p;
    }
    const pageOf = (name: string, type = "image/jpeg") => ({ memos: [{ attachments: [{ name, type } as never] }] });
    const first = pageOf("attachments/p1");
    await prewarmListThumbnails([first]);
    expect(touchMediaUrl("attachments/p1", 256)).toMatch(/^blob:/);
    expect(peekMediaUrl("attachments/p2", 256)).toBeUndefined();
    await prewarmListThumbnails([first, pageOf("attachments/p2")]);
    expect(peekMediaUrl("attachments/p2", 256)).toMatch(/^blob:/);
  });
});
