// Spoken commands in the composer, in the real shell against the stand-in: the test build's mock microphone
// plays a tone and the stand-in's recogniser is told what the take said. A replacement lands with an inline
// difference, a dictation into an empty memo is tidied into a note, a take recorded offline is kept for
// later transcription, and "pin this" said while editing a memo in the object pane pins it on the server.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, waitFor, type DriverSession, type Profile, closeAll, openComposerProbeApp, openInPane } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;

const probe = "[data-testid=probe-composer]";
const composer = <T>(method: string, ...args: unknown[]) => callProbe<T>(app, "__QV_COMPOSER_PROBE__", method, ...args);
const tray = (scope = probe) =>
  app.driver.executeScript<{ phase: string | null; title: string; desc: string }>(
    `const t = document.querySelector(arguments[0] + " [data-testid=voice-edit-tray]");
     return { phase: t?.getAttribute("data-phase") ?? null, title: t?.querySelector("[data-testid=voice-edit-title]")?.textContent ?? "", desc: t?.querySelector("[data-testid=voice-edit-desc]")?.textContent ?? "" };`,
    scope,
  );

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-voice-edit-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
  ({ profile, app } = await openComposerProbeApp(proxy.base, account));
}, 240_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

/** The network as the page sees it: the proxy in front of the stand-in, and the web view's online flag. */
async function setOnline(online: boolean): Promise<void> {
  if (online) await proxy.start();
  else await proxy.stop();
  await app.driver.executeScript(
    `const online = arguments[0];
     Object.defineProperty(Navigator.prototype, "onLine", { configurable: true, get: () => online });
     window.dispatchEvent(new Event(online ? "online" : "offline"));`,
    online,
  );
}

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

/** Records a take of a few seconds with the voice button of the composer in `scope` and stops it from the tray. */
async function speak(scope = probe): Promise<void> {
  await (await app.find(`${scope} [data-testid=voice-edit-start]`, 10_000)).click();
  await waitFor(async () => (await tray(scope)).phase === "recording", 20_000, "the recording");
  await app.find(`${scope} [data-testid=voice-edit-indicator]`, 5_000);
  // The recogniser hears the tone as words: the live text shows the socket carries the take.
  await waitFor(async () => (await tray(scope)).desc.startsWith("alpha"), 30_000, "the live words");
  await (await app.find(`${scope} [data-testid=voice-edit-stop]`)).click();
}

describe("voice commands in the composer", () => {
  it("saying 把周三改成周四 changes the text and shows the change inline", async () => {
    await openComposer("voice-edit-replace", "周三开会，周 三见");
    server.testing.stt.next({ sentences: ["把周三改成周四"] });
    await speak();
    const text = await waitFor(async () => {
      const t = await composer<string>("editorText");
      return t?.includes("周四开会，周四见") ? t : null;
    }, 30_000, "the replacement").catch(async (e) => {
      throw new Error(`${e}; tray ${JSON.stringify(await tray())}; text ${await composer<string>("editorText")}; stt ${JSON.stringify(server.testing.stt.sessions)}`);
    });
    expect(text.endsWith("周四开会，周四见")).toBe(true);
    const marks = await app.driver.executeScript<{ ins: string[]; del: string[] }>(
      `return { ins: [...document.querySelectorAll("${probe} .cm-diff-ins")].map((e) => e.textContent), del: [...document.querySelectorAll("${probe} .cm-diff-del")].map((e) => e.textContent) };`,
    );
    expect(marks).toEqual({ ins: ["周四", "周四"], del: ["周三", "周 三"] });
    await app.screenshot(path.join(OUT_DIR, "voice-edit-replace.png"));
  });

  it("dictating into an empty memo with the style note appends the words, then the tidied note", async () => {
    await app.driver.executeScript(`localStorage.removeItem("memos.voicePolish.style")`);
    await openComposer("voice-edit-dictate", "");
    server.testing.stt.next({ sentences: ["嗯 周五的发布会，标签工作，待办 订会议室"] });
    await speak();
    const text = await waitFor(async () => {
      const t = await composer<string>("editorText");
      return t?.includes("### 周五的发布会") ? t : null;
    }, 30_000, "the tidied note");
    // The recording lands as an audio marker after the block (when the composer has inserted it by then).
    expect(text.replace(/^---\n[\s\S]*?\n---\n\n?/, "").replace(/\n*<!--audio:[^>]*-->\s*$/, "")).toBe("### 周五的发布会\n\n#工作\n\n周五的发布会。\n\n- [ ] 订会议室");
    await waitFor(async () => (await tray()).phase === "dictated", 10_000, "the dictation notice");
    expect((await tray()).title).toBe("Appended");
    const style = await app.driver.executeScript<string[]>(
      `return [...document.querySelectorAll("${probe} [data-polish-style]")].map((b) => b.getAttribute("data-polish-style") + ":" + b.getAttribute("aria-checked") + ":" + b.disabled);`,
    );
    expect(style).toEqual(["verbatim:false:false", "note:true:false"]);
    await app.screenshot(path.join(OUT_DIR, "voice-edit-dictated.png"));
    // The transcript style puts the spoken words back.
    await (await app.find(`${probe} [data-polish-style=verbatim]`)).click();
    await waitFor(async () => (await composer<string>("editorText"))?.includes("嗯 周五的发布会，标签工作，待办 订会议室") ?? false, 10_000, "the transcript");
    expect(await app.driver.executeScript(`return localStorage.getItem("memos.voicePolish.style")`)).toBe("verbatim");
  });

  it("offline, the take is saved for later transcription and handed to the composer pending", async () => {
    await openComposer("voice-edit-offline", "已有内容");
    await setOnline(false);
    try {
      await (await app.find(`${probe} [data-testid=voice-edit-start]`, 10_000)).click();
      await waitFor(async () => (await tray()).title === "Listening offline", 20_000, "the offline recording");
      await app.driver.sleep(2_500);
      await (await app.find(`${probe} [data-testid=voice-edit-stop]`)).click();
      await waitFor(async () => (await tray()).phase === "audio-saved", 60_000, "the saved recording");
      expect(await tray()).toEqual({ phase: "audio-saved", title: "Recording saved", desc: "We'll transcribe it once you're back online" });
      expect(await app.driver.executeScript<string>(`return document.querySelector("${probe}").innerText`)).toContain("Not transcribed yet");
      expect(await composer<string>("editorText")).toBe("已有内容");
      await app.screenshot(path.join(OUT_DIR, "voice-edit-offline.png"));
    } finally {
      await setOnline(true);
    }
  });

  it("said while editing a memo in the object pane, 置顶 pins it on the server; said again, it is already pinned", async () => {
    await composer("unmount");
    const text = "周会纪要\n\n- [ ] 发通知";
    const memos = directClient(server.url, await signIn(server.url, account));
    const { name } = await memos.createMemo({ memo: { content: text } });
    expect(await callProbe<number | null>(app, "__QV_SYNC_PROBE__", "waitForContent", name, text, 40_000)).not.toBeNull();
    const card = await openInPane(app, name, 60_000);
    await app.driver.actions({ async: true }).doubleClick(await app.find(`${card} [data-memo-body]`)).perform();
    const pane = "[data-testid=object-pane]";
    await app.find(`${pane} [data-testid=memo-composer]:not([data-loading]) .cm-content`, 30_000);

    server.testing.stt.next({ sentences: ["把这条笔记置顶"] });
    await speak(pane);
    await waitFor(async () => ((await memos.getMemo({ name })).pinned ? true : undefined), 30_000, "the memo pinned on the server").catch(async (e) => {
      throw new Error(`${e}; tray ${JSON.stringify(await tray(pane))}`);
    });
    // a command, not words to keep: the text is as it was
    expect((await memos.getMemo({ name })).content).toBe(text);
    await app.screenshot(path.join(OUT_DIR, "voice-edit-pinned.png"));

    server.testing.stt.next({ sentences: ["置顶"] });
    await speak(pane);
    await waitFor(async () => (await tray(pane)).phase === "noop", 30_000, "the command seen as done already");
    expect(await tray(pane)).toEqual({ phase: "noop", title: "Already in that state", desc: "This memo is already pinned" });
    expect(await memos.getMemo({ name })).toMatchObject({ pinned: true, content: text });
  });
});
