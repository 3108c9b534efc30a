import { createClient, type Client, type Interceptor, type Transport } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import type { DescService } from "@bufbuild/protobuf";
import { AttachmentService, AuthService, MemoService, TemplateService, UserService } from "@quorvale/proto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer, type RunningServer, type ServerOptions } from "../src/index.js";

export interface TestServer extends RunningServer {
  logs: string[];
  dataDir: string;
  stop(): Promise<void>;
}

export async function startTestServer(options: Partial<ServerOptions> = {}): Promise<TestServer> {
  const dataDir = mkdtempSync(join(tmpdir(), "standin-test-"));
  const logs: string[] = [];
  const server = await startServer({ dataDir, port: 0, log: (line) => logs.push(line), ...options });
  return {
    ...server,
    logs,
    dataDir,
    stop: async () => {
      await server.close();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export function transport(url: string, format: "json" | "binary" = "json", interceptors: Interceptor[] = []): Transport {
  return createConnectTransport({ baseUrl: url, httpVersion: "1.1", useBinaryFormat: format === "binary", interceptors });
}

export function bearer(token: string): Interceptor {
  return (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
}

export interface Session {
  user: string;
  accessToken: string;
  refreshToken: string;
  memos: Client<typeof MemoService>;
  attachments: Client<typeof AttachmentService>;
  templates: Client<typeof TemplateService>;
  users: Client<typeof UserService>;
  auth: Client<typeof AuthService>;
  client<S extends DescService>(service: S): Client<S>;
}

export function refreshCookieOf(setCookie: string | null): string | undefined {
  const m = /memos_refresh=([^;]*)/.exec(setCookie ?? "");
  return m ? m[1] : undefined;
}

export async function signUp(url: string, username: string, password = "correct horse"): Promise<Session> {
  const anon = transport(url);
  await createClient(UserService, anon).createUser({ user: { username, password } });
  return signIn(url, username, password);
}

export async function signIn(url: string, username: string, password = "correct horse"): Promise<Session> {
  let setCookie: string | null = null;
  const res = await createClient(AuthService, transport(url)).signIn(
    { credentials: { case: "passwordCredentials", value: { username, password } } },
    { onHeader: (h) => (setCookie = h.get("set-cookie")) },
  );
  const t = transport(url, "json", [bearer(res.accessToken)]);
  return {
    user: res.user!.name,
    accessToken: res.accessToken,
    refreshToken: refreshCookieOf(setCookie) ?? "",
    memos: createClient(MemoService, t),
    attachments: createClient(AttachmentService, t),
    templates: createClient(TemplateService, t),
    users: createClient(UserService, t),
    auth: createClient(AuthService, t),
    client: (service) => createClient(service, t),
  };
}

// Resolves with the Connect code name of a failed call; fails the test when the call succeeds.
export async function codeOf(p: Promise<unknown>): Promise<{ code: string; message: string }> {
  try {
    await p;
  } catch (e) {
    const err = e as { code?: number; rawMessage?: string; message: string };
    const { Code } = await import("@connectrpc/connect");
    return { code: Code[err.code ?? 2]!, message: err.rawMessage ?? err.message };
  }
  throw new Error("expected the call to fail");
}

export const localId = (): string => {
  const chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return Array.from({ length: 22 }, () => chars[Math.floor(Math.random() * 62)]).join("");
};
