// The web clip dialog in the real shell against the stand-in: a site on the sign-in list that the server
// cannot read alone is captured by the shell's own hidden window, sent again with its HTML, previewed,
// saved and opened in the workspace's pane.
import http from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, standInCall, waitFor, type DriverSession, type Profile, openSignedIn } from "../src/harness";

const USER = "clara";
const PASSWORD = "clara-password";
const BODY = Array.from({ length: 10 }, (_, i) => `Line ${i + 1} of the members-only article about harbour lights.`).join(" ");

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let fixture: http.Server;
let origin = "";
let token = "";

beforeAll(async () => {
  fixture = http.createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(`<!doctype html><html><head><title>Members Harbour</title><script>window.x = 1</script></head><body><article><p>${BODY}</p></article></body></html>`);
  });
  await new Promise<void>((r) => fixture.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${(fixture.address() as AddressInfo).port}`;
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-clip-dialog-"));
  // The stand-in reads 127.0.0.1 pages only from the client's HTML, as a site that wants the reader's sign-in.
  server = await startServer({ dataDir, port: 0, log: () => {}, linkClip: { loginHosts: ["127.0.0.1"] } });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  token = (await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  await new Promise((r) => fixture?.close(r));
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("web clip dialog in the shell", () => {
  it("captures a sign-in site locally, previews it and saves it with its HTML", async () => {
    // Test builds take extra sign-in hosts from local storage.
    await app.driver.executeScript("localStorage.setItem('qv-test-clip-signin-hosts', '127.0.0.1')");
    await app.find("[data-testid=new-memo-button]", 60_000);
    // The list may still be settling after sign-in: click until the menu stays open.
    await waitFor(
      async () => {
        if (!(await app.driver.executeScript<boolean>("return !!document.querySelector('[data-testid=new-memo-clip]')")))
          await app.driver.executeScript("document.querySelector('[data-testid=new-memo-button]').click()");
        await new Promise((r) => setTimeout(r, 300));
        return app.driver.executeScript<boolean>("return !!document.querySelector('[data-testid=new-memo-clip]')");
      },
      30_000,
      "the new-memo menu",
    );
    await (await app.find("[data-testid=new-memo-clip]")).click();
    await (await app.find("[data-testid=web-clip-input]", 30_000)).sendKeys(`${origin}/members/1`);
    expect(await app.driver.executeScript("return document.querySelector('[data-testid=web-clip-input]').value")).toBe(`${origin}/members/1`);
    await (await app.find("[data-testid=web-clip-submit]")).click();
    await app.find("[data-testid=web-clip-preview-title]", 60_000);
    expect(await app.driver.executeScript("return document.querySelector('[data-testid=web-clip-preview-title]').textContent")).toBe("Members Harbour");
    await app.screenshot(path.join(OUT_DIR, "clip-dialog-shell-preview.png"));
    // The capture window is gone once the page's HTML is in hand.
    expect(((await app.invoke("qv_test_window_state", { label: "clip-capture" })).ok as { exists: boolean }).exists).toBe(false);

    await (await app.find("[data-testid=web-clip-submit]")).click();
    await waitFor(
      async () => (await app.driver.executeScript<number>("return document.querySelectorAll('[data-testid=web-clip-dialog]').length")) === 0,
      30_000,
      "the dialog to close",
    );
    const list = await standInCall<{ memos: { name: string; content: string; linkCard?: { captureKind?: string; fetchLevel?: string } }[] }>(
      server.url,
      "MemoService/ListMemos",
      {},
      token,
    );
    expect(list.memos).toHaveLength(1);
    const memo = list.memos[0]!;
    expect(memo.content).toContain("Line 10 of the members-only article");
    expect(memo.content).not.toContain("window.x");
    expect(memo.linkCard).toMatchObject({ captureKind: "article", fetchLevel: "client" });
    await waitFor(
      async () => (await app.driver.executeScript<string>("return document.querySelector('[data-testid=object-pane]')?.textContent ?? ''")).includes("Line 10 of the"),
      30_000,
      "the clip in the pane",
    );
    // The list has it too, once the local store has pulled it.
    await app.find(`[data-memo-name="${memo.name}"]`, 30_000);
    await app.screenshot(path.join(OUT_DIR, "clip-dialog-shell-saved.png"));
  });
});
