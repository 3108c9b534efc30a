// The key cases once more in WebKitGTK (the engine of the desktop shell), driven through WebKitWebDriver and
// MiniBrowser on an X server of its own when none is given.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import net from "node:net";
import { Builder, By, Key, until, type WebDriver } from "selenium-webdriver";
import { startHarness, stopHarness } from "./harness";
import { withCaret } from "./editor-driver";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

let xvfb: ChildProcess | undefined;
let driverProc: ChildProcess | undefined;
let driver: WebDriver;
let base: string;

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const port = (s.address() as net.AddressInfo).port;
      s.close(() => resolve(port));
    });
  });
}

async function waitFor(check: () => boolean | Promise<boolean>, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function startDisplay(): Promise<Record<string, string>> {
  if (process.env.DISPLAY) return {};
  for (let n = 90 + Math.floor(Math.random() * 100); ; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    xvfb = spawn("Xvfb", [`:${n}`, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"], { stdio: "ignore" });
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`), 10_000);
    return { DISPLAY: `:${n}` };
  }
}

beforeAll(async () => {
  base = await startHarness();
  const env = { ...process.env, ...(await startDisplay()) };
  const port = await freePort();
  driverProc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
  await waitFor(
    () =>
      new Promise<boolean>((resolve) => {
        const s = net.connect(port, "127.0.0.1", () => (s.end(), resolve(true)));
        s.on("error", () => resolve(false));
      }),
    10_000,
  );
  driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } })
    .build();
  await driver.get(`${base}/tests/browser/pages/editor.html`);
  await driver.wait(async () => (await driver.executeScript("return document.body.dataset.ready")) === "1", 60_000);
}, 120_000);

afterAll(async () => {
  await driver?.quit().catch(() => undefined);
  driverProc?.kill();
  xvfb?.kill();
  await stopHarness();
});

async function mount(marked: string): Promise<void> {
  const { doc, caret } = withCaret(marked);
  await driver.executeScript("window.mountEditor({ doc: arguments[0], selection: arguments[1] })", doc, caret);
  await driver.wait(until.elementLocated(By.css(".cm-content")), 10_000);
  await driver.executeScript("document.querySelector('.cm-content').focus()");
}

async function marked(): Promise<string> {
  return driver.executeScript<string>("const t = window.ed.text(), c = window.ed.caret(); return t.slice(0, c) + '|' + t.slice(c);");
}

async function press(...keys: string[]): Promise<void> {
  const actions = driver.actions({ async: true });
  for (const k of keys) {
    if (k.length > 1 && k.includes("+")) {
      const [mod, key] = k.split("+");
      await actions.keyDown(mod === "Shift" ? Key.SHIFT : Key.CONTROL).sendKeys(key === "Tab" ? Key.TAB : key).keyUp(mod === "Shift" ? Key.SHIFT : Key.CONTROL).perform();
    } else {
      await actions.sendKeys(k).perform();
    }
    await actions.clear();
  }
  await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
}

describe("the editor in WebKitGTK", () => {
  const cases: [string, string, string[], string][] = [
    ["Enter continues a list", "- a|", [Key.ENTER], "- a\n- |"],
    ["Enter on the empty item ends the list", "- a|", [Key.ENTER, Key.ENTER], "- a\n\n|"],
    ["Enter at a paragraph's end starts a new one", "para|", [Key.ENTER], "para\n\n|"],
    ["Tab nests a list item", "- a\n- b|", [Key.TAB], "- a\n  - b|"],
    ["Shift-Tab un-nests it", "- a\n  - b|", ["Shift+Tab"], "- a\n- b|"],
    ["Backspace joins paragraphs across a folded blank line", "a\n\n|b", [Key.BACK_SPACE], "a|b"],
    ["Chinese text goes in once", "|", ["中文输入"], "中文输入|"],
  ];
  it.each(cases)("%s", async (_n, start, keys, expected) => {
    await mount(start);
    await press(...keys);
    expect(await marked()).toBe(expected);
  });

  it("marks hide away from the caret and show at it", async () => {
    await mount("aa **bold** zz\nnext|");
    expect(await driver.executeScript("return window.ed.lineText(1)")).toBe("aa bold zz");
    await driver.executeScript("window.ed.setCaret(4)");
    await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
    expect(await driver.executeScript("return window.ed.lineText(1)")).toBe("aa **bold** zz");
  });

  it("a formula block renders its preview", async () => {
    await mount("$$\nx^2\n$$\n\nend|");
    await driver.wait(until.elementLocated(By.css('.cm-md-block-panel[data-preview-state="ready"] .katex')), 10_000);
  });

  it("runs without page errors", async () => {
    expect(await driver.executeScript("return window.pageErrors")).toEqual([]);
  });
});
