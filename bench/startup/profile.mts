// What the start-up benchmarks share: the stand-in server with the bench user (and memos), a signed-in
// profile made once by a real password sign-in through WebDriver (it leaves the tokens, the start-up
// snapshots and the local mirror where the app keeps them), and fresh copies of it per launch.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import Database from "better-sqlite3";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer } from "@quorvale/server";
import { agreeToTerms, makeProfile, processesOn, startDriverSession, waitFor, type Profile } from "../../e2e/src/harness";

export const LAUNCH_TIMEOUT_MS = 90_000; // a loaded machine takes tens of seconds to start a shell
export const USER = { username: "bench", password: "bench-password" };
const AUTH_SNAPSHOT_KEY = "quorvale.startup.auth.v1";
const INSTANCE_SNAPSHOT_KEY = "quorvale.startup.instance.v1";

export type Cleanups = Array<() => unknown>;

/** The stand-in server with the bench user and `memos` memos of a few paragraphs each. */
export async function standIn(work: string, cleanups: Cleanups, memos = 0): Promise<string> {
  const dataDir = path.join(work, "server");
  mkdirSync(dataDir);
  // A long access-token life: the signed-in profile's token must not be due for a refresh during the runs.
  const server = await startServer({ dataDir, port: 0, accessTtlSeconds: 7 * 24 * 3600, log: () => {} });
  cleanups.push(() => server.close());
  const post = async (method: string, body: unknown, token?: string) => {
    const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
    if (res.status !== 200) throw new Error(`${method} failed: ${res.status} ${await res.text()}`);
    return res.json() as Promise<Record<string, any>>;
  };
  await post("UserService/CreateUser", { user: USER });
  if (memos > 0) {
    const { accessToken } = await post("AuthService/SignIn", { passwordCredentials: USER });
    for (let i = 0; i < memos; i++)
      await post("MemoService/CreateMemo", { memo: { content: `# Memo ${i}\n\n${"Some words of the memo, a list:\n\n- one\n- two #tag\n\n".repeat(3)}` } }, accessToken);
  }
  return server.url;
}

/**
 * Signs in once through WebDriver with the test build; waits until the page keeps what it starts from next
 * time and, with `memos`, until that many memo cards are listed (the local mirror holds them then).
 */
export async function signedInProfile(
  server: string,
  cleanups: Cleanups,
  opts: { assetDir?: string; memos?: number } = {},
): Promise<Profile> {
  const p = makeProfile();
  cleanups.push(() => p.dispose());
  const app = await startDriverSession(p, { assetDir: opts.assetDir, env: { QV_TEST_API_BASE: server } });
  try {
    await app.find("[data-testid=page-sign-in]", LAUNCH_TIMEOUT_MS);
    await (await app.find("[data-testid=provider-password]")).click();
    await (await app.find("[data-testid=password-username]")).sendKeys(USER.username);
    await (await app.find("[data-testid=password-password]")).sendKeys(USER.password);
    await agreeToTerms(app);
    await (await app.find("[data-testid=password-submit]")).click();
    await app.find("[data-testid=sidebar]", LAUNCH_TIMEOUT_MS);
    await waitFor(
      () =>
        app.driver.executeScript<boolean>(
          "return !!localStorage.getItem('memos_access_token') && !!localStorage.getItem(arguments[0]) && !!localStorage.getItem(arguments[1])",
          AUTH_SNAPSHOT_KEY,
          INSTANCE_SNAPSHOT_KEY,
        ),
      LAUNCH_TIMEOUT_MS,
      "the token and the start-up snapshots in local storage",
    );
    if (opts.memos) {
      await waitFor(() => mirroredMemos(p) >= opts.memos!, 4 * LAUNCH_TIMEOUT_MS, `${opts.memos} memos in the local mirror`);
      await waitFor(
        async () => (await app.driver.executeScript<number>("return document.querySelectorAll('[data-memo-name]').length")) > 0,
        2 * LAUNCH_TIMEOUT_MS,
        "the memos listed",
      );
    }
  } finally {
    await app.close();
  }
  // The web processes write local storage out as they end: copies are taken only once they have.
  await waitFor(() => processesOn(p).length === 0, 2 * LAUNCH_TIMEOUT_MS, "the preparing shell to end").catch((e: Error) => {
    const left = processesOn(p).map((pid) => {
      try {
        return `${pid} ${readFileSync(`/proc/${pid}/comm`, "utf8").trim()}`;
      } catch {
        return String(pid);
      }
    });
    throw new Error(`${e.message}; still running: ${left.join(", ")}`);
  });
  return p;
}

/** A fresh profile: a copy of `template` (or empty), with its own runtime directory. */
export function freshProfile(template?: Profile): { root: string; env: Record<string, string> } {
  const root = mkdtempSync(path.join(tmpdir(), "qv-bench-run-"));
  const env: Record<string, string> = { HOME: root };
  for (const k of ["config", "data", "cache", "state", "runtime"]) {
    const dir = path.join(root, k);
    if (template && k !== "runtime" && existsSync(path.join(template.root, k))) cpSync(path.join(template.root, k), dir, { recursive: true });
    else mkdirSync(dir, { recursive: true, mode: 0o700 });
    env[k === "runtime" ? "XDG_RUNTIME_DIR" : `XDG_${k.toUpperCase()}_HOME`] = dir;
  }
  return { root, env };
}

/** A loopback address that takes connections and never answers them; null when `port` is taken. */
export async function silentAddress(cleanups: Cleanups, port = 0): Promise<string | null> {
  const held = new Set<net.Socket>();
  const srv = net.createServer((s) => {
    held.add(s);
    s.on("error", () => {});
    s.on("close", () => held.delete(s));
  });
  const ok = await new Promise<boolean>((r) => {
    srv.once("error", () => r(false));
    srv.listen(port, "127.0.0.1", () => r(true));
  });
  if (!ok) return null;
  cleanups.push(() => {
    for (const s of held) s.destroy();
    return new Promise((r) => srv.close(r));
  });
  return `http://127.0.0.1:${(srv.address() as net.AddressInfo).port}`;
}

/** The memo rows of the local mirror in a profile (the app's SQLite files anywhere in it). */
export function mirroredMemos(p: { root: string }): number {
  let most = 0;
  const walk = (dir: string) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const f = path.join(dir, e.name);
      if (e.isDirectory()) walk(f);
      else if (e.isFile() && e.name.endsWith(".db")) {
        try {
          const db = new Database(f, { readonly: true, fileMustExist: true });
          most = Math.max(most, (db.prepare("SELECT COUNT(*) AS n FROM memo").get() as { n: number }).n);
          db.close();
        } catch {
          // not the mirror
        }
      }
    }
  };
  walk(p.root);
  return most;
}

