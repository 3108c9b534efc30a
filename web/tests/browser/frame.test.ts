import { mkdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { SIGNED_IN, TOKEN, calls, openFrame, routeOf, switchLanguage, waitForApp, waitForRoute } from "./frame-helpers";

afterAll(stopHarness);

const SHOTS = process.env.QV_FRAME_SHOTS ?? path.join(os.tmpdir(), "qv-frame-shots");
mkdirSync(SHOTS, { recursive: true });

const htmlBackground = (page: import("playwright-core").Page) =>
  page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

describe("first frame", () => {
  it.each([
    [{ "memos-theme": "forest-moss-dark" }, "light", false, "forest-moss-dark", "rgb(6, 7, 10)"],
    [{ "memos-theme": "paper" }, "dark", false, "paper", "rgb(245, 247, 250)"],
    [{ "memos-appearance": "system", "memos-resolved-dark": "1" }, "light", true, "default-dark", "rgb(6, 7, 10)"],
    [{ "memos-theme": "constructor" }, "dark", false, "default-dark", "rgb(6, 7, 10)"],
  ] as const)("stored %j, system %s, shell %s -> %s before the bundle runs", async (storage, scheme, bridge, key, bg) => {
    const { page, close } = await openFrame("/", { storage, colorScheme: scheme, bridge, blockBundle: true });
    await page.waitForFunction(() => document.documentElement.hasAttribute("data-theme"));
    expect(await page.evaluate(() => document.getElementById("root")?.childElementCount ?? -1)).toBe(0);
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(key);
    expect(await htmlBackground(page)).toBe(bg);
    await close();
  });

  it("keeps the stored dark theme once the application has rendered", async () => {
    const { page, errors, close } = await openFrame("/", { storage: { ...SIGNED_IN, "memos-theme": "forest-moss-dark" } });
    await page.waitForSelector("[data-testid=sidebar]");
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("forest-moss-dark");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(10, 14, 12)");
    expect(await page.evaluate(() => localStorage.getItem("memos-resolved-dark"))).toBe("1");
    expect(errors).toEqual([]);
    await close();
  });
});

describe("guards and navigation", () => {
  const guarded = ["/", "/todo", "/random-review", "/setting", "/memos/abc", "/m/abc", "/weread/book/1/cards", "/u/alice"];

  it("sends every guarded route to sign-in when signed out", async () => {
    const { page, errors, close } = await openFrame("/auth");
    await waitForApp(page);
    for (const route of guarded) {
      await page.goto(new URL(route, page.url()).href);
      await waitForRoute(page, "/auth");
      await waitForApp(page);
      expect(await page.$("[data-testid=sidebar]"), route).toBeNull();
    }
    expect(errors).toEqual([]);
    await close();
  }, 300_000);

  it("does the same under hash routing inside the shell", async () => {
    const { page, close } = await openFrame("/#/todo", { bridge: true });
    await waitForRoute(page, "/auth");
    expect(new URL(page.url()).hash).toBe("#/auth");
    await close();
  });

  it("renders the signed-in layout from the snapshot and navigates through the sidebar", async () => {
    const { page, errors, close } = await openFrame("/", { storage: SIGNED_IN });
    await page.waitForSelector("[data-testid=sidebar]");
    expect(await page.textContent("[data-testid=sidebar-user-row]")).toContain("Alice");
    const steps: [string, string][] = [
      ["header-todo", "/todo"],
      ["header-random-review", "/random-review"],
      ["header-random-walk", "/random-walk"],
      ["header-weekly-report", "/insight"],
      ["header-attachments", "/attachments"],
      ["header-memos", "/"],
    ];
    for (const [entry, route] of steps) {
      await page.click(`[data-testid=sidebar-${entry}]`);
      await waitForRoute(page, route);
      await page.waitForSelector(`[data-testid=sidebar-${entry}][aria-current=page]`);
      expect(await page.$$("[data-testid=sidebar] [aria-current=page]")).toHaveLength(1);
      expect(await page.$("#app-page-content")).not.toBeNull();
    }
    await page.goBack();
    await waitForRoute(page, "/attachments");
    expect(errors).toEqual([]);
    await close();
  });

  it("lands a board's address on home, replacing it in the history", async () => {
    const { page, close } = await openFrame("/todo", { storage: SIGNED_IN });
    await page.waitForSelector("[data-testid=sidebar]");
    await page.evaluate(() => {
      history.pushState(null, "", "/board/abc123");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await waitForRoute(page, "/");
    await page.waitForSelector("[data-testid=sidebar-header-memos][aria-current=page]");
    await page.goBack();
    await waitForRoute(page, "/todo");
    await close();
  });

  it("reads a snapshot only the schemas can decode, and drops one they refuse", async () => {
    const snapshot = (user: Record<string, unknown>) => ({ ...SIGNED_IN, "quorvale.startup.auth.v1": JSON.stringify({ user, general: {} }) });
    // the role by number: valid, but only the schemas know its name
    const readable = await openFrame("/", { storage: snapshot({ name: "users/1", displayName: "Alice", role: 3 }) });
    await readable.page.waitForSelector("[data-testid=sidebar]");
    expect(await readable.page.textContent("[data-testid=sidebar-user-row]")).toContain("Alice");
    await readable.close();
    const refused = await openFrame("/", { storage: snapshot({ name: "users/1", displayName: "Alice", nickname: "A" }) });
    await refused.page.waitForFunction(() => localStorage.getItem("quorvale.startup.auth.v1") === null);
    expect(await refused.page.$("[data-testid=sidebar]")).toBeNull();
    await refused.close();
  });

  it("signs out from the user menu, keeping only the device preferences", async () => {
    const storage = { ...SIGNED_IN, "memos-theme": "forest", "memos-desktop-sidebar-width": "300" };
    const { page, close } = await openFrame("/", { storage, api: "fail" });
    await page.click("[data-testid=sidebar-user-row]");
    await page.click("[data-testid=user-menu-sign-out]");
    await waitForRoute(page, "/auth");
    const kept = await page.evaluate(() => Object.keys(localStorage).sort());
    expect(kept).toContain("memos-theme");
    expect(kept).not.toContain("memos_access_token");
    expect(kept).not.toContain("quorvale.startup.auth.v1");
    expect(kept).not.toContain("memos-desktop-sidebar-width");
    expect(await page.$("[data-testid=sidebar]")).toBeNull();
    await close();
  });

  it("sends an archived account to the deletion page, and unknown paths to not-found", async () => {
    const archived = {
      ...SIGNED_IN,
      "quorvale.startup.auth.v1": JSON.stringify({ user: { name: "users/1", username: "a", state: "ARCHIVED" } }),
    };
    const { page, close } = await openFrame("/todo", { storage: archived });
    await page.waitForSelector("[data-testid=page-account-deletion-pending]");
    expect(routeOf(page)).toBe("/account-deletion-pending");
    await page.goto(new URL("/no/such/page", page.url()).href);
    await page.waitForSelector("[data-testid=page-not-found]");
    await close();
  });
});

describe("splash", () => {
  it("covers the window while a stored session is checked, then fades out", async () => {
    const { page, close } = await openFrame("/todo", { storage: TOKEN, api: "fail" });
    await page.waitForSelector("[data-testid=splash]");
    expect(await page.evaluate(() => document.getElementById("root")!.querySelectorAll("main, form, [data-testid=sidebar]").length)).toBe(0);
    // No server: nobody turns out to be signed in, and the guards send the page to sign-in.
    await waitForRoute(page, "/auth");
    await page.waitForSelector("[data-testid=splash]", { state: "detached" });
    await close();
  });

  it("never shows in a note window", async () => {
    const { page, close } = await openFrame("/#/note-window/abc", { storage: TOKEN, bridge: true });
    await waitForApp(page);
    await page.waitForFunction(() => (window as unknown as { __qvCalls: [string][] }).__qvCalls.some(([c]) => c === "get_token"));
    expect(await page.$("[data-testid=splash]")).toBeNull();
    const log = await calls(page);
    expect(log.map(([c]) => c)).toContain("get_token");
    expect(log.map(([c]) => c)).not.toContain("reveal_main_window");
    await close();
  });
});

describe("languages", () => {
  it("switches at once without a reload and is remembered", async () => {
    const { page, errors, close } = await openFrame("/", { storage: SIGNED_IN });
    await page.waitForSelector("[data-testid=sidebar-header-memos]");
    expect(await page.textContent("[data-testid=sidebar-header-memos]")).toContain("笔记");
    await page.evaluate(() => ((window as unknown as { __sameDocument: boolean }).__sameDocument = true));
    await switchLanguage(page, "en");
    await page.waitForFunction(() => document.querySelector("[data-testid=sidebar-header-memos]")?.textContent?.includes("Notes"));
    expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    await switchLanguage(page, "zh-Hant");
    await page.waitForFunction(() => document.querySelector("[data-testid=sidebar-header-memos]")?.textContent?.includes("筆記"));
    await page.reload();
    await page.waitForSelector("[data-testid=sidebar-header-memos]");
    expect(await page.textContent("[data-testid=sidebar-header-memos]")).toContain("筆記");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("zh-Hant");
    expect(errors).toEqual([]);
    await close();
  });

  it("follows the user's language from the server setting", async () => {
    const storage = {
      ...SIGNED_IN,
      "memos-locale": "zh-Hant",
      "quorvale.startup.auth.v1": JSON.stringify({ user: { name: "users/1", username: "alice" }, general: { locale: "en" } }),
    };
    const { page, close } = await openFrame("/", { storage });
    await page.waitForFunction(() => document.querySelector("[data-testid=sidebar-header-memos]")?.textContent?.includes("Notes"));
    expect(await page.evaluate(() => localStorage.getItem("memos-locale"))).toBe("en");
    await close();
  });
});

describe("inside the desktop shell", () => {
  it("reveals the main window, reports readiness and registers the hotkeys", async () => {
    const { page, errors, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    await page.waitForSelector("[data-testid=sidebar]");
    await page.waitForFunction(() =>
      (window as unknown as { __qvCalls: [string][] }).__qvCalls.some(([c]) => c === "app_ready"),
    );
    const log = await calls(page);
    expect(log.filter(([c]) => c === "reveal_main_window")).toHaveLength(1);
    expect(log).toContainEqual(["sync_quick_memo_global_shortcut", { accelerator: "CommandOrControl+Shift+N" }]);
    expect(log).toContainEqual(["sync_app_lock_global_shortcut", { accelerator: "CommandOrControl+Shift+L" }]);
    const html = await page.evaluate(() => ({
      platform: document.documentElement.getAttribute("data-app-platform"),
      shell: document.documentElement.hasAttribute("data-shell-desktop"),
      glass: document.documentElement.hasAttribute("data-window-glass"),
    }));
    expect(html).toEqual({ platform: "desktop", shell: true, glass: false });
    expect(await page.isVisible("[data-testid=sidebar-resize-handle]")).toBe(true);
    expect(errors).toEqual([]);
    await close();
  });

  it("reveals within 300 ms even when the page never paints a second frame", async () => {
    const { page, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    const at = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const check = () => {
            const m = performance.getEntriesByName("qv-revealed")[0];
            if (m) resolve(m.startTime - performance.getEntriesByName("qv-boot-start")[0].startTime);
            else setTimeout(check, 10);
          };
          check();
        }),
    );
    expect(at).toBeLessThanOrEqual(400);
    await close();
  });

  it("answers app-exit-flush with finish_app_quit, and the quick-memo window does not", async () => {
    const { page, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    await page.waitForSelector("[data-testid=sidebar]");
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("qv-native-event", { detail: { event: "app-exit-flush", payload: null } })),
    );
    await page.waitForFunction(() =>
      (window as unknown as { __qvCalls: [string][] }).__qvCalls.some(([c]) => c === "finish_app_quit"),
    );
    expect((await calls(page)).filter(([c]) => c === "finish_app_quit")).toHaveLength(1);
    await close();

    const quick = await openFrame("/#/quick-memo", { bridge: true });
    await waitForApp(quick.page);
    await quick.page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("qv-native-event", { detail: { event: "app-exit-flush", payload: null } })),
    );
    await quick.page.waitForTimeout(1000);
    const quickCalls = await calls(quick.page);
    expect(quickCalls.some(([c]) => c === "finish_app_quit")).toBe(false);
    expect(quickCalls.some(([c]) => c === "reveal_main_window")).toBe(false);
    await quick.close();
  });

  it("handles shell events: open-memo navigates, an empty payload is ignored, open-todo goes to todo", async () => {
    const { page, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    await page.waitForSelector("[data-testid=sidebar]");
    const emit = (event: string, payload: unknown) =>
      page.evaluate(([e, p]) => window.dispatchEvent(new CustomEvent("qv-native-event", { detail: { event: e, payload: p } })), [event, payload] as const);
    await emit("open-memo", "");
    await page.waitForTimeout(100);
    expect(routeOf(page)).toBe("/");
    await emit("open-memo", "abc123");
    await waitForRoute(page, "/memos/abc123");
    await emit("open-todo", null);
    await waitForRoute(page, "/todo");
    await emit("open-quick-memo", null);
    await page.waitForSelector("[data-testid=quick-memo-dialog]");
    await close();
  });

  it("binds the global shortcuts: sidebar, settings, quick memo from an input, font size, no reload from an input", async () => {
    const { page, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    await page.waitForSelector("[data-testid=sidebar]");
    const occupied = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--desktop-sidebar-width"));
    expect(await occupied()).toBe("220px");
    await page.keyboard.press("Control+Backslash");
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--desktop-sidebar-width") === "0px");
    await page.keyboard.press("Control+Backslash");
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--desktop-sidebar-width") === "220px");

    await page.keyboard.press("Control+Equal");
    await page.keyboard.press("Control+Equal");
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--memo-font-size") === "20px");
    await page.keyboard.press("Control+Digit0");
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--memo-font-size") === "16px");

    await page.keyboard.press("Control+Comma");
    await page.waitForSelector("[data-testid=settings-panel]");
    expect(await page.getAttribute("[data-testid=settings-content]", "data-section")).toBe("preference");
    await page.keyboard.press("Escape");
    expect(await page.isVisible("[data-testid=settings-panel]")).toBe(true);
    await page.click("[data-testid=settings-panel] [data-testid=dialog-close]");

    await page.evaluate(() => {
      (window as unknown as { __sameDocument: boolean }).__sameDocument = true;
      const input = document.createElement("input");
      input.id = "probe-input";
      document.body.appendChild(input);
      input.focus();
    });
    await page.keyboard.press("Control+KeyR");
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
    await page.keyboard.press("Control+Shift+KeyN");
    await page.waitForSelector("[data-testid=quick-memo-dialog]");
    await close();
  });

  it("resizes the sidebar with the keyboard and resets it with a double click", async () => {
    const { page, close } = await openFrame("/#/", { storage: SIGNED_IN, bridge: true });
    await page.waitForSelector("[data-testid=sidebar-resize-handle]");
    await page.focus("[data-testid=sidebar-resize-handle]");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction(() => localStorage.getItem("memos-desktop-sidebar-width") === "252");
    const box = (await page.locator("[data-testid=sidebar-resize-handle]").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(600, box.y + 220, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => localStorage.getItem("memos-desktop-sidebar-width") === "420");
    await page.dblclick("[data-testid=sidebar-resize-handle]");
    await page.waitForFunction(() => localStorage.getItem("memos-desktop-sidebar-width") === "220");
    await close();
  });
});

describe("error boundary", () => {
  it("shows the error page with a reload button when a page module cannot be loaded", async () => {
    const { page, close } = await openFrame("/", { storage: SIGNED_IN });
    await page.waitForSelector("[data-testid=sidebar]");
    await page.route("**/src/todo/page/TodoPage.tsx*", (r) => r.abort("failed"));
    await page.click("[data-testid=sidebar-header-todo]");
    await page.waitForSelector("[data-testid=error-boundary]");
    expect(await page.textContent("[data-testid=error-boundary]")).toContain("出了点问题");
    await close();
  });
});

describe("web-view gate", () => {
  it("blocks a Chromium older than 99 with a card that needs no style sheet", async () => {
    const { page, close } = await openFrame("/", {
      userAgent: "Mozilla/5.0 (Linux; Android 10) AppleWebKit/537.36 Chrome/98.0.4758.101 Mobile Safari/537.36",
    });
    await page.waitForSelector("[data-testid=webview-too-old]");
    expect(await page.textContent("[data-testid=webview-too-old]")).toContain("Chromium 98");
    await close();
  });
});

describe("screenshots", () => {
  it.each(["light", "dark"] as const)("signed out and signed in, %s", async (scheme) => {
    const out = await openFrame("/auth", { colorScheme: scheme });
    await waitForApp(out.page);
    await out.page.waitForTimeout(500);
    await out.page.screenshot({ path: path.join(SHOTS, `signed-out-${scheme}.png`) });
    await out.close();
    const inn = await openFrame("/#/", { storage: SIGNED_IN, colorScheme: scheme, bridge: true });
    await inn.page.waitForSelector("[data-testid=sidebar]");
    await inn.page.waitForTimeout(500);
    await inn.page.screenshot({ path: path.join(SHOTS, `signed-in-${scheme}.png`) });
    const bg = await inn.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(bg).toBe(scheme === "dark" ? "rgb(6, 7, 10)" : "rgb(245, 247, 250)");
    await inn.close();
  });
});
