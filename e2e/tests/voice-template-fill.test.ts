// A dictation organised with a template, in the real shell against the stand-in: the mock microphone's take
// is dictated, the notice's fill puts the meeting template in its place, and the ask strip's answer takes the
// first empty section's line.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, waitFor, type DriverSession, type Profile, openComposerProbeApp, closeAll } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;

const probe = "[data-testid=probe-composer]";
const composer = <T>(method: string, ...args: unknown[]) => callProbe<T>(app, "__QV_COMPOSER_PROBE__", method, ...args);
const tray = () =>
  app.driver.executeScript<{ phase: string | null; title: string; desc: string }>(
    `const t = document.querySelector("${probe} [data-testid=voice-edit-tray]");
     return { phase: t?.getAttribute("data-phase") ?? null, title: t?.querySelector("[data-testid=voice-edit-title]")?.textContent ?? "", desc: t?.querySelector("[data-testid=voice-edit-desc]")?.textContent ?? "" };`,
  );

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-voice-fill-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
  ({ profile, app } = await openComposerProbeApp(proxy.base, account));
}, 240_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

/** A fresh new-memo composer holding `text`. */
async function openComposer(key: string, text: string): Promise<void> {
  await composer("mount", { cacheKey: key });
  await app.find(`${probe} .cm-content`, 30_000);
  // The composer may still be loading its (empty) draft: set the text until it stays.
  await waitFor(async () => {
    if ((await composer<string>("editorText")) !== text) await composer("setText", text);
    await app.driver.sleep(200);
    return (await composer<string>("editorText")) === text;
  }, 20_000, "the composer's text");
}

/** Records a take of a few seconds with the voice button and stops it from the tray. */
async function speak(): Promise<void> {
  await (await app.find(`${probe} [data-testid=voice-edit-start]`, 10_000)).click();
  await waitFor(async () => (await tray()).phase === "recording", 20_000, "the recording");
  await app.find(`${probe} [data-testid=voice-edit-indicator]`, 5_000);
  // The recogniser hears the tone as words: the live text shows the socket carries the take.
  await waitFor(async () => (await tray()).desc.startsWith("alpha"), 30_000, "the live words");
  await (await app.find(`${probe} [data-testid=voice-edit-stop]`)).click();
}

describe("template fill after a dictation", () => {
  it("meeting fills 2 of 4 in place of the dictated words, and the answer to the ask replaces its Not mentioned line", async () => {
    await app.driver.executeScript(`localStorage.setItem("memos.voicePolish.style", "verbatim")`);
    await openComposer("voice-fill-meeting", "");
    server.testing.stt.next({ sentences: ["We went through the budget. We decided to hire."] });
    await speak();
    await waitFor(async () => (await tray()).phase === "dictated", 60_000, "the dictation notice").catch(async (e) => {
      throw new Error(`${e}; tray ${JSON.stringify(await tray())}; text ${await composer<string>("editorText")}`);
    });
    await (await app.find(`${probe} [data-testid=template-fill-button]`, 10_000)).click();
    // The probe's overlay sits above the app's popovers and dialogs: those are pressed from the page.
    const press = (sel: string) => app.driver.executeScript(`document.querySelector(arguments[0]).click()`, sel);
    await app.find("[data-template-id=meeting]", 10_000);
    await press("[data-template-id=meeting]");
    await app.find("[data-testid=template-fill-slot]", 30_000);
    expect(await app.driver.executeScript<string>(`return document.querySelector("[data-testid=template-fill-lead]").textContent`)).toBe(
      "2 / 4 slots have content. Confirm to write them into the note.",
    );
    await press("[data-testid=template-fill-write]");
    const filled = await waitFor(async () => {
      const t = await composer<string>("editorText");
      return t?.includes("### Agenda") ? t : null;
    }, 20_000, "the filled template");
    expect(filled.replace(/^\d{4}-\d{2}-\d{2}\n\n/, "").replace(/\n*<!--audio:[^>]*-->\s*$/, "")).toBe(
      "### Agenda\n\nWe went through the budget.\n\n### Decisions\n\nWe decided to hire.\n\n### Open disagreement\n\nNot mentioned\n\n### Actions (who / by when)\n\nNot mentioned",
    );
    const ask = await app.find(`${probe} [data-testid=template-ask]`, 10_000);
    expect(await ask.getText()).toContain("“Open disagreement” wasn't mentioned in this recording. Add a line now?");
    await app.screenshot(path.join(OUT_DIR, "voice-template-fill.png"));
    await (await app.find(`${probe} [data-testid=template-ask-input]`)).sendKeys("Nobody objected");
    await (await app.find(`${probe} [data-testid=template-ask-save]`)).click();
    const answered = await waitFor(async () => {
      const t = await composer<string>("editorText");
      return t?.includes("Nobody objected") ? t : null;
    }, 10_000, "the answer");
    expect(answered).toBe(filled.replace("### Open disagreement\n\nNot mentioned", "### Open disagreement\n\nNobody objected"));
  });
});
