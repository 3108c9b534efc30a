// One page of the shell under Node for the attachment tests: the store on a fresh SQLite file, the
// application data directory in a scratch folder, the shell's upload sessions played by a small fake that
// posts the staged bytes as the shell would, and a stand-in server with a signed-in user.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { AttachmentService, MemoService } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { configureAttachments, resetAttachmentEnv, type AttachmentEnv } from "../../src/attachments";
import { resetMediaCache } from "../../src/attachments/mediaCache";
import { resetLinkedSets } from "../../src/attachments/phase";
import { configureStore, resetStoreEnv, setLocalDbFactory, setLocalStoreUser } from "../../src/store";
import { openTempNodeDriver } from "../../src/store/nodeDriver";
import { createAccount, signIn } from "../sync/testing/profile";

export interface UploadSession {
  chunks: number[];
  finish?: Record<string, unknown>;
}

export interface AttachmentPage {
  server: RunningServer;
  user: string;
  token: string;
  dataDir: string;
  warnings: unknown[][];
  calls: string[];
  uploads: UploadSession[];
  revoked: string[];
  online: boolean;
  /** A reply the fake shell gives instead of posting (a proxy answering 502, say). */
  finishReply?: { status: number; body: string };
  attachments: ReturnType<typeof createClient<typeof AttachmentService>>;
  memos: ReturnType<typeof createClient<typeof MemoService>>;
  /** Replaces parts of the page's environment for one test. */
  env(patch: Partial<AttachmentEnv>): void;
}

export function useAttachmentPage(options: { maxUploadBytes?: number } = {}): AttachmentPage {
  const page = {} as AttachmentPage;
  let scratch = "";
  let db: ReturnType<typeof openTempNodeDriver>;
  beforeAll(async () => {
    scratch = mkdtempSync(join(tmpdir(), "qv-attach-"));
    page.server = await startServer({ dataDir: join(scratch, "server"), port: 0, log: () => {}, maxUploadBytes: options.maxUploadBytes });
    const account = await createAccount(page.server.url);
    page.user = account.user;
    page.token = await signIn(page.server.url, account);
    const bearer: Interceptor = (next) => (req) => {
      req.header.set("Authorization", `Bearer ${page.token}`);
      return next(req);
    };
    const transport = createConnectTransport({ baseUrl: page.server.url, httpVersion: "1.1", interceptors: [bearer] });
    page.attachments = createClient(AttachmentService, transport);
    page.memos = createClient(MemoService, transport);
  });
  afterAll(async () => {
    db?.dispose();
    await page.server.close();
    rmSync(scratch, { recursive: true, force: true });
  });
  beforeEach(async () => {
    db?.dispose();
    db = openTempNodeDriver();
    setLocalDbFactory(async () => db);
    resetStoreEnv();
    configureStore({ isShellWindow: () => true, isOnline: () => page.online, scheduleSync: () => {}, warn: () => {} });
    setLocalStoreUser(page.user);
    page.dataDir = mkdtempSync(join(scratch, "data-"));
    page.warnings = [];
    page.calls = [];
    page.uploads = [];
    page.revoked = [];
    page.online = true;
    page.finishReply = undefined;
    resetMediaCache();
    resetLinkedSets();
    resetAttachmentEnv();
    configureAttachments(pageEnv(page));
  });
  page.env = (patch) => configureAttachments(patch);
  return page;
}

function pageEnv(page: AttachmentPage): Partial<AttachmentEnv> {
  const at = (path: string) => {
    if (path.split("/").includes("..") || path.startsWith("/")) throw new Error(`outside the data directory: ${path}`);
    return join(page.dataDir, path);
  };
  const sessions = new Map<string, { bytes: Buffer[]; session: UploadSession }>();
  let urlCount = 0;
  const logged = <T extends object>(name: string, client: T): T =>
    new Proxy(client, {
      get(target, method: string) {
        const fn = (target as Record<string, unknown>)[method];
        if (typeof fn !== "function") return fn;
        return (...args: unknown[]) => {
          page.calls.push(`${name}.${method}`);
          return (fn as (...a: unknown[]) => unknown).apply(target, args);
        };
      },
    });
  return {
    isShell: () => true,
    isOnline: () => page.online,
    fs: {
      read: async (path) => new Uint8Array(readFileSync(at(path))),
      write: async (path, bytes) => writeFileSync(at(path), bytes),
      mkdir: async (path) => void mkdirSync(at(path), { recursive: true }),
      exists: async (path) => existsSync(at(path)),
      remove: async (path) => rmSync(at(path)),
    },
    invoke: async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      page.calls.push(cmd);
      if (cmd === "attachment_upload_begin") {
        const id = `${process.pid}-${sessions.size + 1}`;
        const session: UploadSession = { chunks: [] };
        page.uploads.push(session);
        sessions.set(id, { bytes: [], session });
        return id as T;
      }
      const s = sessions.get(String(args.uploadId));
      if (cmd === "attachment_upload_abort") {
        sessions.delete(String(args.uploadId));
        return null as T;
      }
      if (cmd !== "attachment_upload_finish" || !s) throw new Error("unknown upload");
      sessions.delete(String(args.uploadId));
      s.session.finish = args;
      if (page.finishReply) return page.finishReply as T;
      const form = new FormData();
      form.append("file", new Blob([Buffer.concat(s.bytes)], { type: String(args.contentType) }), String(args.filename));
      if (args.voiceDurationSeconds !== null) form.append("voice_duration_seconds", String(args.voiceDurationSeconds));
      const res = await fetch(String(args.url), { method: "POST", body: form, headers: args.headers as Record<string, string> });
      return { status: res.status, body: await res.text() } as T;
    },
    uploadChunk: async (id, bytes) => {
      const s = sessions.get(id);
      if (!s) throw new Error("unknown upload");
      s.session.chunks.push(bytes.length);
      s.bytes.push(Buffer.from(bytes));
    },
    fetch: (url, init) => fetch(url, init),
    fetchWithAuth: (url, init) => fetch(url, { ...init, headers: { ...(init?.headers as Record<string, string>), Authorization: `Bearer ${page.token}` } }),
    apiBaseUrl: () => page.server.url,
    clientPlatform: () => "desktop",
    clientVersion: () => "1.7.6",
    authHeaders: () => ({ Authorization: `Bearer ${page.token}` }),
    attachments: logged("attachments", page.attachments),
    memos: logged("memos", page.memos),
    createObjectURL: (blob) => `blob:test/${++urlCount}/${blob.size}`,
    revokeObjectURL: (url) => void page.revoked.push(url),
    warn: (...args) => void page.warnings.push(args),
    sleep: async () => {},
  };
}

export function fileOf(name: string, size: number, type: string, fill = 7): File {
  return new File([new Uint8Array(size).fill(fill)], name, { type });
}
