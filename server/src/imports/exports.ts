// The two export downloads: the user's memos as Markdown files, and the full backup with the original
// attachments and "memos.json". Built as the answer is sent; attachment files are opened one at a time.
import type { ServerResponse } from "node:http";
import { createReadStream } from "node:fs";
import yazl from "yazl";
import type { App } from "../app.js";
import type { AttachmentRow } from "../attachments.js";
import type { MemoRow } from "../memos.js";
import { ImportError } from "./archive.js";

function stamp(sec: number): string {
  const d = new Date(sec * 1000);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getUTCFullYear()}${p(d.getUTCMonth() + 1)}${p(d.getUTCDate())}-${p(d.getUTCHours())}${p(d.getUTCMinutes())}${p(d.getUTCSeconds())}`;
}

// An attachment's own name as one safe path segment.
function segment(name: string): string {
  const cleaned = name.replace(/[\u0000-\u001f\u007f/\\:]/g, "_").replace(/^\.+$/, "_");
  return cleaned || "file";
}

export class Exports {
  /** User id -> when the last export began. */
  private last = new Map<number, number>();

  constructor(
    private app: App,
    readonly intervalMs: number,
  ) {}

  resetLimits(): void {
    this.last.clear();
  }

  send(res: ServerResponse, userId: number, kind: "memos" | "full"): void {
    const now = Date.now();
    const last = this.last.get(userId);
    if (last !== undefined && now - last < this.intervalMs) {
      const wait = Math.ceil((this.intervalMs - (now - last)) / 1000);
      res.setHeader("Retry-After", String(wait));
      throw new ImportError(429, "export_rate_limited", "导出太频繁，每 10 分钟只能导出一次，请稍后再试");
    }
    this.last.set(userId, now);
    const zip = new yazl.ZipFile();
    const memos = this.app.db
      .prepare("SELECT * FROM memo WHERE creator_id = ? AND parent_uid IS NULL ORDER BY create_time, id")
      .all(userId) as MemoRow[];
    const meta: unknown[] = [];
    const byMemo = kind === "full" ? this.app.attachments.byMemoIds(memos.map((m) => m.id)) : new Map<number, AttachmentRow[]>();
    for (const m of memos) {
      const path = `memos/${stamp(m.create_time)}-${m.uid}.md`;
      zip.addBuffer(Buffer.from(m.content, "utf8"), path, { mtime: new Date(m.update_time * 1000) });
      if (kind !== "full") continue;
      const files = (byMemo.get(m.id) ?? []).filter((a) => a.stored && this.app.files.exists(a.uid));
      const attachments = files.map((a) => {
        const file = `attachments/${a.uid}/${segment(a.filename)}`;
        zip.addReadStreamLazy(file, { mtime: new Date(a.create_time * 1000), compress: !a.type.startsWith("image/") }, (cb) =>
          cb(null, createReadStream(this.app.files.pathOf(a.uid))),
        );
        return { uid: a.uid, filename: a.filename, type: a.type, size: a.size, path: file };
      });
      const tags = (this.app.db.prepare("SELECT tag FROM memo_tag WHERE memo_id = ? ORDER BY rowid").all(m.id) as { tag: string }[]).map((t) => t.tag);
      meta.push({
        uid: m.uid,
        path,
        state: m.state,
        visibility: m.visibility,
        pinned: m.pinned === 1,
        createTime: m.create_time,
        updateTime: m.update_time,
        displayTime: m.display_time,
        tags,
        attachments,
      });
    }
    if (kind === "full") zip.addBuffer(Buffer.from(JSON.stringify({ version: 1, memos: meta }, null, 1), "utf8"), "memos.json");
    zip.end();
    const name = kind === "full" ? "quorvale-backup.zip" : "quorvale-export.zip";
    res.writeHead(200, {
      "Content-Type": "application/zip",
      "Content-Disposition": `attachment; filename="${name}"`,
      "Cache-Control": "no-store",
    });
    zip.outputStream.on("error", () => res.destroy());
    zip.outputStream.pipe(res);
  }
}
