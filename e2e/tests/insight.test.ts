// The weekly insight in the real shell against the stand-in's fake AI: an empty archive lists eight pending
// weeks, the page goes from zero to in progress to a generated result, a week generated elsewhere opens with
// its notice, converting every action twice says so, and a highlight's conversation is seeded only once.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, clickSteady, makeProfile, signInWithPassword, standInCall, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

const USER = "weekly";
const PASSWORD = "weekly-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token = "";

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const view = () => js<string | null>("return document.querySelector('[data-testid=weekly-insight-page]')?.dataset.view ?? null");
const toasts = () => js<string>("return document.querySelector('[data-testid=toaster]')?.innerText ?? ''");
const W = "/api/v1/ai/weekly-insight";

async function standIn(method: string, p: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${server.url}${p}`, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

async function waitView(kind: string, what: string): Promise<void> {
  try {
    await waitFor(async () => (await view()) === kind, 60_000, what);
  } catch (e) {
    await app.screenshot(path.join(OUT_DIR, `insight-${kind}-debug.png`));
    throw e;
  }
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-insight-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  ({ accessToken: token } = await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } }));
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("weekly insight", () => {
  it("with nothing written: the zero view, and an archive of eight pending weeks", async () => {
    await js("location.hash = '#/insight'");
    await waitView("zero", "the zero view");
    await app.screenshot(path.join(OUT_DIR, "insight-zero.png"));
    await clickSteady(app, "[data-testid=weekly-insight-picker-trigger]");
    await clickSteady(app, "[data-testid=weekly-insight-picker-archive]");
    await waitView("archive", "the archive");
    await clickSteady(app, "[data-testid=weekly-insight-archive-expand]");
    const markers = await waitFor(
      async () => {
        const m = await js<string[]>("return [...document.querySelectorAll('[data-testid=weekly-insight-archive-list] > *')].map((e) => e.dataset.testid)");
        return m.length === 8 ? m : null;
      },
      30_000,
      "eight archive entries",
    );
    expect(markers).toEqual(Array(8).fill("weekly-insight-archive-pending"));
    await app.screenshot(path.join(OUT_DIR, "insight-archive.png"));
  });

  it("in progress, then generated: the result of the week with its rail", async () => {
    for (const content of ["Garden plans #garden\n- [ ] buy seeds", "Soil notes #garden", "Reading list #books\n- [ ] finish chapter"]) {
      await standInCall(server.url, "MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, token);
    }
    await js("location.hash = '#/'");
    await js("location.hash = '#/insight'");
    await js("location.reload()");
    await waitView("inProgress", "the in-progress view");
    await app.screenshot(path.join(OUT_DIR, "insight-in-progress.png"));
    await clickSteady(app, "[data-testid=weekly-insight-generate]");
    await waitView("result", "the generated result");
    const headline = await (await app.find("[data-testid=weekly-insight-headline]", 10_000)).getText();
    expect(headline).toContain("garden");
    await app.screenshot(path.join(OUT_DIR, "insight-result.png"));
  });

  it("converting all actions twice reports that everything was already converted", async () => {
    await clickSteady(app, "[data-testid=weekly-insight-convert-all]");
    await waitFor(async () => (await toasts()).includes("actions added to todo"), 20_000, "the bundle toast");
    await waitFor(async () => (await (await app.find("[data-testid=weekly-insight-convert-all]")).getText()).includes("All converted"), 20_000, "the converted label");
    await clickSteady(app, "[data-testid=weekly-insight-convert-all]");
    await waitFor(async () => (await toasts()).includes("Everything is already a todo"), 20_000, "the already-converted toast");
    const pins = (await standIn("GET", `${W}/pins`)) as { actionText: string }[];
    expect(pins.filter((p) => p.actionText === "__bundle__")).toHaveLength(1);
  });

  it("reopening a highlight's ask dialog shows the conversation and sends no second seed", async () => {
    await clickSteady(app, "[data-testid=weekly-insight-highlight-ask]");
    const first = await waitFor(
      async () => js<string[]>("return [...document.querySelectorAll('[data-testid=weekly-insight-ask-answer]')].map((e) => e.innerText)").then((a) => (a.length ? a : null)),
      30_000,
      "the seed's answer",
    );
    await js("document.querySelector('[data-testid=weekly-insight-ask-dialog] button[aria-label]').click()");
    await clickSteady(app, "[data-testid=weekly-insight-highlight-ask]");
    await app.find("[data-testid=weekly-insight-ask-dialog]", 10_000);
    await new Promise((r) => setTimeout(r, 1500));
    const again = await js<string[]>("return [...document.querySelectorAll('[data-testid=weekly-insight-ask-answer]')].map((e) => e.innerText)");
    expect(again).toEqual(first);
    const stats = (await standIn("GET", `${W}/stats`)) as { id: number; resultJson: string }[];
    const uid = JSON.parse(stats[0]!.resultJson).highlights[0].memoUid as string;
    const asked = (await standIn("GET", `${W}/qa?statId=${stats[0]!.id}&highlightMemoUid=${uid}`)) as unknown[];
    expect(asked).toHaveLength(1);
    await js("document.querySelector('[data-testid=weekly-insight-ask-dialog] button[aria-label]').click()");
  });

  it("generating a week that already has an insight opens the stored one with the notice", async () => {
    const stats = (await standIn("GET", `${W}/stats`)) as { id: number }[];
    // The answer another device's generation gets: 409 naming the stored week.
    server.testing.ai.next(`${W}/generate`, { status: 409, body: { message: "weekly insight exists", existing: stats[0]!.id } });
    await clickSteady(app, "[data-testid=weekly-insight-go-in-progress]");
    await waitView("inProgress", "back to in progress");
    await clickSteady(app, "[data-testid=weekly-insight-generate]");
    await waitFor(async () => (await toasts()).includes("Insight already exists for this week — opened for you"), 30_000, "the already-exists notice");
    await waitView("result", "the stored result");
    expect(await (await app.find("[data-testid=weekly-insight-headline]", 10_000)).getText()).toContain("garden");
  });
});
