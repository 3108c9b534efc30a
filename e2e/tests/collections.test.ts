// A collection's chat in the real shell against the stand-in: the answer streams in citing both members,
// the next question carries the conversation, a refusal shows its text and keeps the question, and leaving
// mid-answer shows no error and leaves the turns as they were.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, clickSteady, makeProfile, signInWithPassword, standInCall, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

const USER = "collector";
const PASSWORD = "collector-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token = "";
let a = "";
let b = "";
let set = "";

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const uid = (name: string) => name.slice("memos/".length);
const turns = () => js<{ role: string; text: string }[]>("return [...document.querySelectorAll('[data-testid=collection-chat-turns] [data-role]')].map((e) => ({ role: e.dataset.role, text: e.innerText }))");
const errorLine = () => js<string | null>("return document.querySelector('[data-testid=collection-chat-error]')?.innerText ?? null");
const inputValue = () => js<string>("return document.querySelector('[data-testid=collection-chat-input]')?.value ?? ''");

async function ask(question: string): Promise<void> {
  const input = await app.find("[data-testid=collection-chat-input]", 20_000);
  await input.sendKeys(question);
  await clickSteady(app, "[data-testid=collection-chat-send]");
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-collections-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  ({ accessToken: token } = await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } }));
  const memo = (content: string, collection = false) => standInCall<{ name: string }>(server.url, "MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE", collection } }, token);
  a = uid((await memo("Rivers rise in spring")).name);
  b = uid((await memo("Dams hold the water back")).name);
  set = uid((await memo(`### Water\n[[memo:${a}]]\n[[memo:${b}]]`, true)).name);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
  await js("location.hash = arguments[0]", `#/?collection=${set}`);
  await app.find("[data-testid=collection-view]", 60_000);
  await clickSteady(app, "[data-testid=collection-switch-chat]");
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("collection chat", () => {
  it("streams an answer citing both members; the next question carries the conversation as history", async () => {
    await ask("What moves the water?");
    const cited = await waitFor(
      async () => {
        const c = await js<string[]>("return [...document.querySelectorAll('[data-cited]')].map((e) => e.dataset.cited)");
        return c.length === 2 ? c : null;
      },
      30_000,
      "the cited members in the rail",
    );
    expect(cited).toEqual([`memos/${a}`, `memos/${b}`]);
    const links = await js<string[]>("return [...document.querySelectorAll('[data-role=assistant] .collection-answer-link')].map((e) => e.dataset.uid)");
    expect(links).toEqual([a, b]);
    await app.screenshot(path.join(OUT_DIR, "collection-chat.png"));
    await ask("And in summer?");
    const last = await waitFor(
      async () => {
        const t = await turns();
        return t.length === 4 ? t[3] : null;
      },
      30_000,
      "the second answer",
    );
    expect(last.role).toBe("assistant");
    expect(last.text).toContain("(2 earlier turns)");
  });

  it("a collection too big to read shows its text and gives the question back", async () => {
    server.testing.ai.next(`/api/v1/collections/${set}/chat`, { status: 422, body: { code: "collection_too_big" } });
    await ask("Everything at once?");
    const text = await waitFor(errorLine, 20_000, "the error line");
    expect(text).toBe("Too many cards to read in one go. Split it into smaller collections and ask again.");
    expect(await inputValue()).toBe("Everything at once?");
    expect(await turns()).toHaveLength(4);
    await js("const el = document.querySelector('[data-testid=collection-chat-input]'); const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set; set.call(el, ''); el.dispatchEvent(new Event('input', { bubbles: true }))");
  });

  it("leaving mid-answer shows no error and leaves the turns as they were", async () => {
    const slow = Array.from({ length: 400 }, () => ({ event: "delta", data: { text: "." } }));
    server.testing.ai.next(`/api/v1/collections/${set}/chat`, { events: [...slow, { event: "done", data: { text: "late", citedUids: [] } }] });
    await ask("Slowly?");
    await app.find("[data-testid=collection-chat-live]", 20_000);
    await clickSteady(app, "[data-testid=collection-switch-members]");
    await app.find("[data-testid=collection-members]", 10_000);
    await new Promise((r) => setTimeout(r, 500));
    await clickSteady(app, "[data-testid=collection-switch-chat]");
    await app.find("[data-testid=collection-chat-turns]", 10_000);
    const t = await turns();
    expect(t.map((x) => x.role)).toEqual(["user", "assistant", "user", "assistant"]);
    expect(await errorLine()).toBeNull();
  });
});
