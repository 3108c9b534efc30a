// The local web-page capture of the real shell against fixture pages this file serves on 127.0.0.1: the
// cleaned article with its final address, the sign-in window and its watcher, the time-out, the size
// limit, the one-at-a-time rule, and what an outside page can reach (no bridge, no app pages, no windows).
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { OUT_DIR, makeProfile, paintedWindowStats, startDriverSession, waitFor, xdotool, type DriverSession } from "../src/harness";

let app: DriverSession;
let dispose: () => void;
let fixture: http.Server;
let origin = "";
let signedIn = false;
const requested: string[] = [];

const LONG_TEXT = Array.from({ length: 12 }, (_, i) => `Paragraph ${i + 1} of the fixture article, long enough to read as content.`).join(" ");

// The article runs its checks of what an outside page can reach first, then shows its text, so a capture
// (which waits for readable text) always carries their answers in the page.
const ARTICLE = `<!doctype html>
<html><head><title>  Clip Fixture Article  </title>
<meta charset="utf-8">
<link rel="stylesheet" href="/style.css">
<style>body { font: 16px serif }</style>
<script>window.__fixture = 1;</script>
<script type="math/tex; mode=display">E = mc^2</script>
</head><body>
<svg width="10" height="10"><circle r="4"></circle></svg>
<noscript>no script</noscript>
<template><p>template</p></template>
<iframe src="/frame"></iframe>
<main id="m"></main>
<script>
(async () => {
  const out = {};
  out.bridge = typeof window.__QV_BRIDGE__;
  out.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvBridge);
  out.fast = typeof window.__QV_FAST__;
  const opened = window.open("/opened", "_blank");
  out.open = opened === null ? "null" : "window";
  try { const r = await fetch("app://quorvale/index.html"); out.appFetch = "status " + r.status; } catch (e) { out.appFetch = "refused"; }
  const f = document.createElement("iframe");
  f.src = "app://quorvale/index.html";
  document.body.appendChild(f);
  await new Promise((r) => setTimeout(r, 600));
  try { out.appFrame = f.contentWindow.location.href; } catch (e) { out.appFrame = "cross-origin"; }
  f.remove();
  const m = document.getElementById("m");
  m.dataset.checks = JSON.stringify(out);
  m.innerHTML = "<article><p>" + ${JSON.stringify(LONG_TEXT)} + "</p></article>";
})();
</script>
</body></html>`;

const GUARDED = `<!doctype html><html><head><title>Guarded Article</title></head><body><article><p>${LONG_TEXT}</p></article></body></html>`;
// A human check until the user "signs in" (the test flips the fixture's state); then the sign-in step
// sets a cookie in the app's web data and comes back to the article.
const CHECK = `<!doctype html><html><head><title>安全验证</title></head><body><p>请完成安全验证</p>
<script>setInterval(async () => { const s = await (await fetch("/state")).json(); if (s.signedIn) location.href = "/do-signin"; }, 200);</script>
</body></html>`;

function startFixture(): Promise<void> {
  fixture = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    requested.push(url.pathname);
    const html = (body: string) => {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(body);
    };
    switch (url.pathname) {
      case "/redirect":
        res.writeHead(302, { location: "/article" });
        return res.end();
      case "/article":
        return html(ARTICLE);
      case "/guarded":
        return html(/(^|;\s*)signed=1/.test(req.headers.cookie ?? "") ? GUARDED : CHECK);
      case "/state":
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify({ signedIn }));
      case "/do-signin":
        res.writeHead(302, { location: "/guarded", "set-cookie": "signed=1; Path=/; Max-Age=3600" });
        return res.end();
      case "/never":
        return html("<!doctype html><html><head><title>Loading</title></head><body><p>Loading…</p></body></html>");
      case "/wide":
        // Characters outside the basic plane over several hundred thousand code units, near the 4 MiB limit in bytes.
        return html(`<!doctype html><html><head><title>Wide</title></head><body><article><p>${"a😀".repeat(350_000)}</p></article></body></html>`);
      case "/huge":
        // Readable at once, and its HTML one paragraph over 4 MiB.
        return html(`<!doctype html><html><head><title>Huge</title></head><body><p>${"a".repeat(4_200_000)}</p></body></html>`);
      default:
        return html("<!doctype html><html><body>fixture</body></html>");
    }
  });
  return new Promise((resolve) =>
    fixture.listen(0, "127.0.0.1", () => {
      origin = `http://127.0.0.1:${(fixture.address() as AddressInfo).port}`;
      resolve();
    }),
  );
}

type Answer = { ok?: { html: string; url: string; title: string }; code?: string; message?: string };

/** Starts `clip_capture` in the page under `key`; `answer` waits for it. */
async function start(key: string, url: string): Promise<void> {
  await app.driver.executeScript(
    `const key = arguments[0];
     window.__clip = window.__clip || {};
     window.__clip[key] = null;
     window.__QV_BRIDGE__.invoke("clip_capture", { url: arguments[1] }).then(
       (v) => (window.__clip[key] = { ok: v }),
       (e) => (window.__clip[key] = { code: e.code, message: e.message }));`,
    key,
    url,
  );
}

async function answer(key: string, timeoutMs = 30_000): Promise<Answer> {
  return waitFor(() => app.driver.executeScript<Answer | null>("return window.__clip[arguments[0]]", key), timeoutMs, `the capture ${key}`, 100);
}

async function capture(url: string, timeoutMs?: number): Promise<Answer> {
  const key = `k${Math.random()}`;
  await start(key, url);
  return answer(key, timeoutMs);
}

type WindowState = { exists: boolean; visible: boolean; width: number; height: number };
const windowState = async (label: string) => (await app.invoke("qv_test_window_state", { label })).ok as WindowState;
const captureWindowGone = () => waitFor(async () => !(await windowState("clip-capture")).exists, 5_000, "the capture window to go");

beforeAll(async () => {
  await startFixture();
  const profile = makeProfile();
  dispose = () => profile.dispose();
  app = await startDriverSession(profile);
  await app.find("body", 60_000);
  await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_BRIDGE__"), 30_000, "the bridge");
});

afterAll(async () => {
  await app?.close();
  dispose?.();
  await new Promise((r) => fixture?.close(r));
});

describe("clip_capture", () => {
  it("returns the cleaned article with its final address, and the page reached nothing of the app", async () => {
    const a = await capture(`  ${origin}/redirect \n`);
    expect(a.code).toBeUndefined();
    const { html, url, title } = a.ok!;
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(url).toBe(`${origin}/article`);
    expect(title).toBe("Clip Fixture Article");
    expect(html).toContain("Paragraph 12 of the fixture article");
    // The formula survives; no other script, style, frame, link, vector drawing, noscript or template.
    expect(html.match(/<script\b[^>]*>/g)).toEqual(['<script type="math/tex; mode=display">']);
    for (const tag of ["<style", "<iframe", "<svg", "<link", "<noscript", "<template"]) expect(html).not.toContain(tag);
    // The page's own findings, written into its DOM before it showed its text.
    const checks = JSON.parse(
      html
        .match(/data-checks="([^"]*)"/)![1]
        .replace(/&quot;/g, '"')
        .replace(/&amp;/g, "&"),
    );
    expect(checks).toEqual({ bridge: "undefined", handler: "undefined", fast: "undefined", open: "null", appFetch: "refused", appFrame: "about:blank" });
    expect(requested).not.toContain("/opened");
    await captureWindowGone();
  });

  it("refuses addresses that are not http(s) pages, even while a capture runs", async () => {
    for (const [url, message] of [
      ["ftp://127.0.0.1/x", "only http and https pages can be captured"],
      ["file:///etc/hostname", "only http and https pages can be captured"],
      ["no address", "the url is not a valid absolute url"],
    ]) {
      const a = await capture(url);
      expect(a).toEqual({ code: "invalid_url", message });
    }
    expect((await app.invoke("clip_capture", {})).err).toBeTruthy(); // no url: the shell's own argument check
  });

  it("a human check gives verification_required and the sign-in window, which closes itself after sign-in", async () => {
    const a = await capture(`${origin}/guarded`);
    expect(a).toEqual({ code: "verification_required", message: "the page requires human verification" });
    await captureWindowGone();
    const login = await waitFor(async () => {
      const s = await windowState("clip-login");
      return s.exists && s.visible && s;
    }, 5_000, "the sign-in window");
    expect([login.width, login.height]).toEqual([520, 800]);
    const xid = await waitFor(() => xdotool(["search", "--onlyvisible", "--name", "^登录$"]).split(/\s+/)[0], 5_000, "the sign-in window on screen");
    // The user sees the site's own page in it.
    expect((await paintedWindowStats(xid, path.join(OUT_DIR, "clip-login-window.png"))).colours).toBeGreaterThan(20);

    // A second capture that needs sign-in while it is open keeps the one window.
    const again = await capture(`${origin}/guarded`);
    expect(again.code).toBe("verification_required");
    expect(xdotool(["search", "--onlyvisible", "--name", "^登录$"]).split(/\s+/).filter(Boolean)).toHaveLength(1);

    signedIn = true;
    await waitFor(async () => !(await windowState("clip-login")).exists, 15_000, "the sign-in window to close by itself");
    const after = await capture(`${origin}/guarded`);
    expect(after.code).toBeUndefined();
    expect(after.ok!.title).toBe("Guarded Article");
    await captureWindowGone();
  });

  it("times out on a page that never becomes readable, refusing a second capture meanwhile", async () => {
    await start("never", `${origin}/never`);
    await waitFor(async () => (await windowState("clip-capture")).exists, 5_000, "the capture window");
    expect(await capture(`${origin}/article`)).toEqual({ code: "capture_busy", message: "another capture is already running" });
    expect((await capture("mailto:a@b.example")).code).toBe("invalid_url");
    const a = await answer("never", 80_000);
    expect(a).toEqual({ code: "dom_timeout", message: "page content did not finish rendering in time" });
    await captureWindowGone();
  });

  it("brings a large page's text over whole, characters outside the basic plane included", async () => {
    const a = await capture(`${origin}/wide`);
    expect(a.code).toBeUndefined();
    const run = /<p>([^<]*)<\/p>/.exec(a.ok!.html)![1];
    expect(run.length).toBe(3 * 350_000);
    expect(run).toBe("a😀".repeat(350_000));
    await captureWindowGone();
  });

  it("refuses a page whose HTML is over 4 MiB", async () => {
    const a = await capture(`${origin}/huge`);
    expect(a).toEqual({ code: "html_too_large", message: "the page html exceeds the 4 MiB capture limit" });
    await captureWindowGone();
  });
});
