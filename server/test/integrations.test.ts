import { afterAll, beforeAll, describe, expect, it } from "vitest";
import Database from "better-sqlite3";
import { createHash } from "node:crypto";
import { join } from "node:path";
import { blockedAddress } from "../src/integrations.js";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

describe("webhook target addresses", () => {
  it.each([
    ["127.0.0.1", true],
    ["127.255.0.9", true],
    ["10.0.0.1", true],
    ["172.16.5.4", true],
    ["172.32.0.1", false],
    ["192.168.1.1", true],
    ["169.254.169.254", true],
    ["100.64.0.1", true],
    ["0.0.0.0", true],
    ["224.0.0.1", true],
    ["93.184.216.34", false],
    ["::1", true],
    ["::", true],
    ["fe80::1", true],
    ["fd00::5", true],
    ["::ffff:127.0.0.1", true],
    ["::ffff:8.8.8.8", false],
    ["0:0:0:0:0:ffff:a00:1", true],
    ["2606:4700::1111", false],
    ["not an address", true],
  ])("%s blocked: %s", (address, blocked) => {
    expect(blockedAddress(address)).toBe(blocked);
  });
});

describe("pairing, tokens and webhooks", () => {
  let server: TestServer;
  let alice: Session;
  let bob: Session;

  beforeAll(async () => {
    server = await startTestServer();
    alice = await signUp(server.url, "alice");
    bob = await signUp(server.url, "bob");
    const names: Record<string, string[]> = { "hooks.example": ["93.184.216.34"], "inner.example": ["10.1.2.3"], "mixed.example": ["93.184.216.34", "192.168.0.7"], localhost: ["127.0.0.1", "::1"] };
    server.testing.setWebhookResolver(async (host) => {
      const found = names[host];
      if (!found) throw new Error("no such host");
      return found;
    });
  });
  afterAll(async () => {
    await server.stop();
  });

  const clip = (s: Session, method = "GET", body?: unknown, suffix = "") =>
    fetch(`${server.url}/api/v1/clip-browsers${suffix}`, {
      method,
      headers: { Authorization: `Bearer ${s.accessToken}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  it("pairs a browser once per code, for the code's own user, and disconnects it", async () => {
    const code = server.testing.issueClipPairingCode(alice.user, "Firefox on Linux");
    expect(code).toMatch(/^[A-Z0-9]{6}$/);
    // Bob cannot use Alice's code; a code as typed (not trimmed and upper-cased) is refused with a message.
    expect((await clip(bob, "POST", { code })).status).toBe(400);
    const typed = await clip(alice, "POST", { code: ` ${code.toLowerCase()} ` });
    expect(typed.status).toBe(400);
    expect(((await typed.json()) as { message: string }).message).toMatch(/[\u4e00-\u9fff]/);

    const paired = await clip(alice, "POST", { code });
    expect(paired.status).toBe(200);
    const { browser } = (await paired.json()) as { browser: { id: string; name: string; createdAt: number; lastUsedAt?: number } };
    expect(browser).toMatchObject({ name: "Firefox on Linux" });
    expect(browser.lastUsedAt).toBeUndefined();
    const again = await clip(alice, "POST", { code });
    expect(again.status).toBe(400);

    expect(((await (await clip(alice)).json()) as { browsers: { id: string }[] }).browsers.map((b) => b.id)).toEqual([browser.id]);
    expect(((await (await clip(bob)).json()) as { browsers: unknown[] }).browsers).toEqual([]);
    expect((await clip(bob, "DELETE", undefined, `/${browser.id}`)).status).toBe(404);
    const gone = await clip(alice, "DELETE", undefined, `/${encodeURIComponent(browser.id)}`);
    expect(gone.status).toBe(204);
    expect(((await (await clip(alice)).json()) as { browsers: unknown[] }).browsers).toEqual([]);
  });

  it("answers a token's text once and keeps only its hash", async () => {
    const made = await alice.users.createPersonalAccessToken({ parent: alice.user, description: "cli", expiresInDays: 0 });
    expect(made.token).toMatch(/^qvpat_/);
    expect(made.personalAccessToken?.expiresAt).toBeUndefined();
    const month = await alice.users.createPersonalAccessToken({ parent: alice.user, description: "month", expiresInDays: 30 });
    const created = Number(month.personalAccessToken!.createdAt!.seconds);
    expect(Number(month.personalAccessToken!.expiresAt!.seconds) - created).toBe(30 * 86_400);

    const listed = await alice.users.listPersonalAccessTokens({ parent: alice.user });
    expect(listed.personalAccessTokens.map((t) => t.description).sort()).toEqual(["cli", "month"]);
    expect(JSON.stringify(listed, (_k, v: unknown) => (typeof v === "bigint" ? String(v) : v))).not.toContain(made.token);

    const db = new Database(join(server.dataDir, "standin.db"), { readonly: true });
    try {
      const rows = db.prepare("SELECT * FROM personal_access_token").all() as Record<string, unknown>[];
      expect(JSON.stringify(rows)).not.toContain(made.token);
      expect(rows.map((r) => r.token_hash)).toContain(createHash("sha256").update(made.token).digest("hex"));
    } finally {
      db.close();
    }

    expect((await codeOf(bob.users.listPersonalAccessTokens({ parent: alice.user }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.users.deletePersonalAccessToken({ name: made.personalAccessToken!.name }))).code).toBe("PermissionDenied");
    expect((await codeOf(alice.users.createPersonalAccessToken({ parent: alice.user, description: " ", expiresInDays: 30 }))).code).toBe("InvalidArgument");
    await alice.users.deletePersonalAccessToken({ name: made.personalAccessToken!.name });
    expect((await alice.users.listPersonalAccessTokens({ parent: alice.user })).personalAccessTokens.map((t) => t.description)).toEqual(["month"]);
  });

  it.each([
    "http://127.0.0.1:9/",
    "http://10.0.0.1/",
    "ftp://x",
    "http://localhost:8080/hook",
    "https://inner.example/hook",
    "https://mixed.example/hook",
    "https://nowhere.example/hook",
    "http://[::1]/",
    "http://user:pw@hooks.example/",
    "javascript:alert(1)",
  ])("refuses the webhook address %s", async (url) => {
    expect((await codeOf(alice.users.createUserWebhook({ parent: alice.user, webhook: { displayName: "x", url } }))).code).toBe("InvalidArgument");
  });

  it("keeps a public webhook, updates only the masked fields and refuses other users", async () => {
    const hook = await alice.users.createUserWebhook({ parent: alice.user, webhook: { displayName: "Hooks", url: "https://hooks.example/in" } });
    expect(hook).toMatchObject({ displayName: "Hooks", url: "https://hooks.example/in" });
    const renamed = await alice.users.updateUserWebhook({ webhook: { name: hook.name, displayName: "Renamed", url: "ftp://ignored" }, updateMask: { paths: ["display_name"] } });
    expect(renamed).toMatchObject({ displayName: "Renamed", url: "https://hooks.example/in" });
    expect((await codeOf(alice.users.updateUserWebhook({ webhook: { name: hook.name, displayName: "R", url: "http://10.0.0.1/" }, updateMask: { paths: ["url"] } }))).code).toBe(
      "InvalidArgument",
    );
    expect((await codeOf(bob.users.deleteUserWebhook({ name: hook.name }))).code).toBe("PermissionDenied");
    expect((await alice.users.listUserWebhooks({ parent: alice.user })).webhooks.map((w) => w.url)).toEqual(["https://hooks.example/in"]);
    await alice.users.deleteUserWebhook({ name: hook.name });
    expect((await alice.users.listUserWebhooks({ parent: alice.user })).webhooks).toEqual([]);
  });
});
