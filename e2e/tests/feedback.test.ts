// The feedback dialog in the real shell against the stand-in: a file attached in the dialog goes through
// the shell's fetch as a multipart form and reaches the stand-in whole, and the feedback sent names it.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createClient } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { FeedbackService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-feedback-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, account, { english: true });
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("feedback in the shell", () => {
  it("uploads a file attached in the dialog to the stand-in and sends the feedback naming it", async () => {
    // Bytes of every value, so a form written as text or cut short would not arrive equal.
    const bytes = Buffer.from(Array.from({ length: 70_000 }, (_, i) => (i * 31 + (i >> 8)) & 0xff));
    await app.driver.executeScript(`window.dispatchEvent(new CustomEvent("open-feedback-dialog"))`);
    await app.find("[data-testid=feedback-dialog]", 30_000);
    // The picker's input gets the file as a chosen file would arrive.
    const err = await app.driver.executeAsyncScript<string | null>(
      `const [base64, done] = arguments;
       try {
         const dt = new DataTransfer();
         dt.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "screen.png", { type: "image/png" }));
         const input = document.querySelector("[data-testid=feedback-file-input]");
         input.files = dt.files;
         input.dispatchEvent(new Event("change", { bubbles: true }));
         done(null);
       } catch (e) { done(String(e)); }`,
      bytes.toString("base64"),
    );
    expect(err).toBeNull();
    const row = await waitFor(
      async () => {
        const text = await app.driver.executeScript<string | null>(`return document.querySelector("[data-testid=feedback-attachments]")?.textContent ?? null`);
        return text?.includes("screen.png") ? text : null;
      },
      30_000,
      "the attached file listed in the dialog",
    );
    expect(row).toContain("screen.png");

    await (await app.find("[data-testid=feedback-content]")).sendKeys("The export button stays grey");
    await (await app.find("[data-testid=feedback-submit]")).click();

    const token = await signIn(server.url, account);
    const client = createClient(
      FeedbackService,
      createConnectTransport({
        baseUrl: server.url,
        httpVersion: "1.1",
        interceptors: [
          (next) => (req) => {
            req.header.set("Authorization", `Bearer ${token}`);
            return next(req);
          },
        ],
      }),
    );
    const sent = await waitFor(
      async () => (await client.listFeedbacks({ pageSize: 10, filter: "", orderBy: "" })).feedbacks.find((f) => f.content === "The export button stays grey"),
      30_000,
      "the feedback on the stand-in",
    );
    expect(sent.attachmentNames).toHaveLength(1);
    const id = /^feedback-attachments\/([A-Za-z0-9]+)$/.exec(sent.attachmentNames[0]!)?.[1];
    expect(id).toBeTruthy();
    expect(readFileSync(path.join(dataDir, "files", `feedback-${id}`)).equals(bytes)).toBe(true);
  });
});
