// Dictation into the memo editor in the real shell: the recorder runs on the test build's mock microphone,
// and the words a recogniser would hear are handed in by the test. Interim words replace the selection,
// the commit is one undo step, and an error keeps what was shown.
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildEditorFixture } from "../fixtures/editor/build";
import { OUT_DIR, makeProfile, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

let profile: Profile;
let s: DriverSession;

beforeAll(async () => {
  const fixture = await buildEditorFixture();
  profile = makeProfile();
  s = await startDriverSession(profile, { assetDir: fixture, env: { GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
  await s.driver.manage().setTimeouts({ script: 60_000 });
  await s.driver.wait(async () => (await s.driver.executeScript("return document.body.dataset.ready")) === "1", 60_000);
}, 120_000);

afterAll(async () => {
  await s?.close();
  profile?.dispose();
});

const js = <T>(code: string, ...args: unknown[]) => s.driver.executeScript<T>(code, ...args);
const frames = () => s.driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
const text = () => js<string>("return window.ed.text()");

async function mount(doc: string, from: number, to: number): Promise<void> {
  await js("window.mountEditor({ doc: arguments[0], selection: arguments[1], head: arguments[2] })", doc, from, to);
  await s.find(".cm-content");
  await frames();
}

async function startListening(): Promise<void> {
  await js("window.dictation.start()");
  await waitFor(async () => (await js<string>("return window.dictation.phase()")) === "listening" && (await js<boolean>("return window.dictation.recording()")), 20_000, "the microphone");
}

describe("dictation", () => {
  it("replaces the selected word with the first interim text; one undo after the commit restores it", async () => {
    await mount("say hello world", 4, 9);
    await startListening();
    await js("window.dictation.interim('你好')");
    await frames();
    expect(await text()).toBe("say 你好 world");
    const mic = await s.find(".cm-dictation-anchor .cm-dictation-mic");
    expect([await mic.getAttribute("aria-label"), await js("return document.querySelector('.cm-content').dataset.dictating")]).toEqual(["Stop dictating", "true"]);
    await js("window.dictation.interim('你好呀')");
    await frames();
    await s.screenshot(path.join(OUT_DIR, "dictation-listening.png"));
    await js("return window.dictation.finish('你好呀。')");
    await waitFor(async () => (await js<string>("return window.dictation.phase()")) === "idle", 20_000, "the commit");
    await frames();
    expect([await text(), await js("return document.querySelectorAll('.cm-dictation-mic').length")]).toEqual(["say 你好呀。 world", 0]);
    await js("window.ed.undo()");
    expect(await text()).toBe("say hello world");
  });

  it("the stop button ends the dictation with what was heard", async () => {
    await mount("abc", 3, 3);
    await startListening();
    await js("window.dictation.interim('一')");
    await frames();
    await (await s.find(".cm-dictation-mic")).click();
    await waitFor(async () => (await js<string>("return window.dictation.phase()")) === "idle", 20_000, "the stop");
    expect([await text(), await js("return window.dictation.notices")]).toEqual(["abc一", []]);
  });

  it("an error after two interim texts keeps the second as committed text", async () => {
    await mount("abc", 3, 3);
    await startListening();
    await js("window.dictation.interim('一')");
    await js("window.dictation.interim('一二')");
    await js("window.dictation.fail('the recorder broke')");
    await frames();
    expect([await text(), await js("return window.dictation.phase()"), await js("return window.dictation.notices")]).toEqual(["abc一二", "idle", ["voice-edit.record-failed-title"]]);
    expect(await js("return document.querySelectorAll('.cm-dictation-mic').length")).toBe(0);
    await js("window.ed.undo()");
    expect(await text()).toBe("abc");
  });
});
