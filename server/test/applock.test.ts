import { ConnectError } from "@connectrpc/connect";
import { createHmac } from "node:crypto";
import Database from "better-sqlite3";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

const SECRET = "stand-in app-lock key";
const hashA = Buffer.alloc(32, 1).toString("base64");
const hashB = Buffer.alloc(32, 2).toString("base64");
const salt = Buffer.alloc(32, 9).toString("base64");

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer({ appLock: { secret: SECRET, maxFailures: 3, lockSeconds: 45, savesPerWindow: 3, saveWindowSeconds: 600 } });
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

async function throttleOf(p: Promise<unknown>): Promise<{ code: string; retry: string | null }> {
  try {
    await p;
  } catch (e) {
    const err = ConnectError.from(e);
    const { code } = await codeOf(Promise.reject(err));
    return { code, retry: err.metadata.get("retry-after-seconds") };
  }
  throw new Error("the call succeeded");
}

describe("app-lock credentials", () => {
  it("keeps only a keyed hash, counts generations per set, verifies, and forgets on delete", async () => {
    expect((await codeOf(alice.users.getAppLockCredentialMetadata({}))).code).toBe("NotFound");
    expect((await alice.users.setAppLockCredential({ salt, iterations: 600000, clientHash: hashA })).generation).toBe(1n);
    expect(await alice.users.getAppLockCredentialMetadata({})).toMatchObject({ salt, iterations: 600000, generation: 1n });
    expect((await codeOf(bob.users.getAppLockCredentialMetadata({}))).code).toBe("NotFound");

    const db = new Database(join(server.dataDir, "standin.db"), { readonly: true });
    const stored = db.prepare("SELECT hmac FROM app_lock_credential").all() as Array<{ hmac: string }>;
    db.close();
    expect(stored).toEqual([{ hmac: createHmac("sha256", SECRET).update(hashA).digest("base64") }]);

    expect(await alice.users.verifyAppLockCredential({ clientHash: hashA })).toMatchObject({ ok: true, generation: 1n });
    expect(await alice.users.verifyAppLockCredential({ clientHash: hashB })).toMatchObject({ ok: false, generation: 1n });
    expect((await alice.users.setAppLockCredential({ salt, iterations: 600000, clientHash: hashB })).generation).toBe(2n);
    await alice.users.deleteAppLockCredential({});
    expect((await codeOf(alice.users.verifyAppLockCredential({ clientHash: hashB }))).code).toBe("NotFound");
    expect((await codeOf(alice.users.deleteAppLockCredential({}))).code).toBe("NotFound");
    // A PIN set after a removal never repeats an earlier generation.
    const again = await alice.users.setAppLockCredential({ salt, iterations: 600000, clientHash: hashA });
    expect(again.generation).toBe(3n);
  });

  it("refuses malformed input", async () => {
    for (const req of [
      { salt: "", iterations: 1, clientHash: hashA },
      { salt, iterations: 0, clientHash: hashA },
      { salt, iterations: 1, clientHash: "not base64!" },
    ]) {
      expect((await codeOf(bob.users.setAppLockCredential(req))).code).toBe("InvalidArgument");
    }
  });

  it("throttles wrong PINs and saves, naming the wait in retry-after-seconds", async () => {
    const carol = await signUp(server.url, "carol");
    await carol.users.setAppLockCredential({ salt, iterations: 1, clientHash: hashA });
    for (let i = 0; i < 3; i++) expect((await carol.users.verifyAppLockCredential({ clientHash: hashB })).ok).toBe(false);
    const locked = await throttleOf(carol.users.verifyAppLockCredential({ clientHash: hashA }));
    expect(locked.code).toBe("ResourceExhausted");
    expect(Number(locked.retry)).toBeGreaterThan(40);
    expect(Number(locked.retry)).toBeLessThanOrEqual(45);

    await carol.users.setAppLockCredential({ salt, iterations: 1, clientHash: hashA });
    await carol.users.setAppLockCredential({ salt, iterations: 1, clientHash: hashA });
    const saves = await throttleOf(carol.users.setAppLockCredential({ salt, iterations: 1, clientHash: hashA }));
    expect(saves.code).toBe("ResourceExhausted");
    expect(Number(saves.retry)).toBeGreaterThan(590);
  });

  it("without a key every method answers FailedPrecondition", async () => {
    const bare = await startTestServer();
    try {
      const dave = await signUp(bare.url, "dave");
      expect((await codeOf(dave.users.setAppLockCredential({ salt, iterations: 1, clientHash: hashA }))).code).toBe("FailedPrecondition");
      expect((await codeOf(dave.users.getAppLockCredentialMetadata({}))).code).toBe("FailedPrecondition");
      expect((await codeOf(dave.users.verifyAppLockCredential({ clientHash: hashA }))).code).toBe("FailedPrecondition");
    } finally {
      await bare.stop();
    }
  });
});
