import { afterEach, describe, expect, it, vi } from "vitest";
import {
  isIOSLikeUserAgent,
  noteWindowModeFor,
  resolveAppPlatform,
  updateChannelFor,
} from "./platform";
import { windowLabelFromHash } from "./bridge";
import { normalizeExternalUrl } from "./native";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)";
const ANDROID = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120";

describe("platform detection", () => {
  it.each([
    [true, MAC, 0, false, "desktop"],
    [true, LINUX, 0, false, "desktop"],
    [false, MAC, 0, false, "web"],
    [false, IPHONE, 5, false, "web"],
    [true, MAC, 5, false, "ios"],
    [true, IPHONE, 5, false, "ios"],
    [true, ANDROID, 5, false, "android"],
    [false, LINUX, 0, true, "harmony"],
  ] as const)("shell %s, %s, %d touch points, harmony %s -> %s", (shell, ua, touch, harmony, expected) => {
    expect(resolveAppPlatform(shell, ua, touch, harmony)).toBe(expected);
  });

  it("treats a Mac user agent with several touch points as an iPad", () => {
    expect(isIOSLikeUserAgent(MAC, 5)).toBe(true);
    expect(isIOSLikeUserAgent(MAC, 1)).toBe(false);
  });

  it.each([
    ["desktop", true, "shell-updater", "native"],
    ["desktop", false, "none", "browser"],
    ["web", false, "none", "browser"],
    ["ios", true, "store-page", "none"],
    ["android", true, "apk-manifest", "none"],
    ["harmony", true, "none", "none"],
  ] as const)("%s in shell %s: update channel %s, note windows %s", (p, shell, channel, mode) => {
    expect(updateChannelFor(p, shell)).toBe(channel);
    expect(noteWindowModeFor(p, shell)).toBe(mode);
  });

  it.each([
    ["", "main"],
    ["#/", "main"],
    ["#/todo", "main"],
    ["#/quick-memo", "quick-memo"],
    ["#/note-window/abc123", "note-window-abc123"],
  ])("hash %j is the window %s", (hash, label) => {
    expect(windowLabelFromHash(hash)).toBe(label);
  });
});

describe("normalizeExternalUrl", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["  http://example.com  ", "http://example.com"],
    ["HTTPS://Example.com", "HTTPS://Example.com"],
    ["example.com/path?q=1", "https://example.com/path?q=1"],
    ["sub.example.co:8080", "https://sub.example.co:8080"],
    ["localhost", null],
    ["http://", null],
    ["mailto:a@b.cn", null],
    ["ftp://example.com", null],
    ["javascript:alert(1)", null],
    ["/relative/path", null],
    ["-bad.example.com", null],
    ["", null],
    [42, null],
  ])("%j -> %j", (input, expected) => {
    expect(normalizeExternalUrl(input)).toBe(expected);
  });
});

describe("native services inside the desktop shell", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  async function loadInShell() {
    const invoke = vi.fn(async (_cmd: string, _args: unknown) => null as unknown);
    vi.stubGlobal("window", {
      __QV_BRIDGE__: { invoke },
      location: { protocol: "app:", hash: "" },
      addEventListener() {},
      open: vi.fn(),
    });
    vi.stubGlobal("navigator", { userAgent: LINUX, maxTouchPoints: 0 });
    vi.resetModules();
    const native = await import("./native");
    const platform = await import("./platform");
    return { invoke, native, platform };
  }

  it("is the desktop platform with shell features and without Mac visuals on Linux", async () => {
    const { platform } = await loadInShell();
    expect(platform.platform).toBe("desktop");
    expect(platform.isDesktopShell).toBe(true);
    expect(platform.isMacDesktop).toBe(false);
    expect(platform.updateChannel).toBe("shell-updater");
  });

  it("opens only lower-case http and https addresses through the opener", async () => {
    const { invoke, native } = await loadInShell();
    for (const bad of ["ftp://x.org", "javascript:alert(1)", "/a/b", "HTTPS://x.org"]) await native.openExternal(bad);
    await native.openExternalLink("HTTPS://x.org");
    expect(invoke).not.toHaveBeenCalled();
    await native.openExternalLink("x.org/a");
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: "https://x.org/a" });
  });

  it("makes no native call for the phone-only services", async () => {
    const { invoke, native } = await loadInShell();
    await native.setAppBadge(3, true);
    expect(await native.hasMicPermission()).toBeNull();
    expect(native.canOpenAppSettings()).toBe(false);
    await native.openAppSettings();
    expect(invoke).not.toHaveBeenCalled();
    await native.exitApp();
    expect(invoke).toHaveBeenCalledWith("plugin:process|exit", { code: 0 });
  });

  it("survives a failing opener", async () => {
    const { invoke, native } = await loadInShell();
    invoke.mockRejectedValueOnce(new Error("denied"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(native.openExternal("https://x.org")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[native] openExternal: openUrl failed", expect.any(Error));
    warn.mockRestore();
  });
});

describe("upload chunks on the byte route", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  type Cb = (err: string | null, value: null) => void;

  async function loadWithRoute(answer: (piece: Uint8Array) => string | null, present = true) {
    const invoke = vi.fn(async (_cmd: string, _args: unknown) => null as unknown);
    const handed: { piece: Uint8Array; cb: Cb }[] = [];
    vi.stubGlobal("window", {
      __QV_BRIDGE__: { invoke },
      __QV_FAST__: present
        ? { read() {}, chunk: (_id: string, piece: Uint8Array, cb: Cb) => handed.push({ piece, cb }) }
        : undefined,
      location: { protocol: "app:", hash: "" },
      addEventListener() {},
    });
    vi.resetModules();
    const http = await import("./http");
    const answerAll = () => handed.forEach(({ piece, cb }) => cb(answer(piece), null));
    return { http, invoke, handed, answerAll };
  }

  it("hands a large chunk over at once, in order, in pieces the route takes", async () => {
    const { http, invoke, handed, answerAll } = await loadWithRoute(() => null);
    const bytes = new Uint8Array(20 * 1024 * 1024 + 5);
    let settled = false;
    const sent = http.uploadChunk("u1", bytes).then(() => (settled = true));
    // Every piece is out before any answer, so the caller's array is no longer needed.
    expect(handed.map((h) => h.piece.length)).toEqual([8 * 1024 * 1024, 8 * 1024 * 1024, 4 * 1024 * 1024 + 5]);
    expect(handed.map((h) => h.piece.byteOffset)).toEqual([0, 8 * 1024 * 1024, 16 * 1024 * 1024]);
    expect(handed.every((h) => h.piece.buffer === bytes.buffer)).toBe(true);
    await Promise.resolve();
    expect(settled).toBe(false);
    answerAll();
    await sent;
    expect(invoke).not.toHaveBeenCalled();
  });

  it("sends an empty chunk as one piece and reports the route's refusal", async () => {
    const { http, invoke, handed, answerAll } = await loadWithRoute(() => "unknown upload");
    const sent = http.uploadChunk("gone", new ArrayBuffer(0));
    expect(handed.map((h) => h.piece.length)).toEqual([0]);
    answerAll();
    await expect(sent).rejects.toThrow("unknown upload");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("fails bodies and chunks with a clear error, asking the shell nothing, when the route is missing", async () => {
    const { http, invoke } = await loadWithRoute(() => null, false);
    await expect(http.uploadChunk("u1", new Uint8Array([1]))).rejects.toThrow(http.NO_BYTE_ROUTE);
    await expect(http.fetch("http://127.0.0.1:9/x")).rejects.toThrow(http.NO_BYTE_ROUTE);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("tells a window that never began the upload so", async () => {
    const { http, answerAll } = await loadWithRoute(() => "unhandled");
    const sent = http.uploadChunk("u9", new Uint8Array([1, 2]));
    answerAll();
    await expect(sent).rejects.toThrow("this window has not begun the upload u9");
  });
});

describe("WebSocket messages on two routes", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  type Cb = (err: string | null, value: null) => void;
  type Sent = { route: "bridge" | "bytes"; what: unknown; answer: (err?: string) => void };

  /** A connection whose every send waits until the test answers it; `log` lists what reached either route. */
  async function connectWithRoutes(present = true) {
    const log: Sent[] = [];
    const invoke = vi.fn((cmd: string, args: { message?: unknown }) => {
      if (cmd === "plugin:websocket|connect") return Promise.resolve(7);
      return new Promise((resolve, reject) =>
        log.push({ route: "bridge", what: args.message, answer: (err) => (err ? reject(new Error(err)) : resolve(null)) }),
      );
    });
    vi.stubGlobal("window", {
      __QV_BRIDGE__: { invoke },
      __QV_FAST__: present
        ? {
            read() {},
            chunk() {},
            message: (id: number, bytes: Uint8Array, cb: Cb) =>
              log.push({ route: "bytes", what: { id, bytes: [...bytes] }, answer: (err) => cb(err ?? null, null) }),
          }
        : undefined,
      location: { protocol: "app:", hash: "" },
      addEventListener() {},
    });
    vi.resetModules();
    const { default: Socket } = await import("./websocket");
    const socket = await Socket.connect("ws://127.0.0.1:9/x");
    return { socket, log, invoke };
  }

  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("sends binary messages as bytes for their connection and everything else on the bridge", async () => {
    const { socket, log } = await connectWithRoutes();
    const sends = [
      socket.send(new Uint8Array([0, 1, 255])),
      socket.send([2, 3]),
      socket.send({ type: "Binary", data: [] }),
    ];
    expect(log.map((s) => [s.route, s.what])).toEqual([
      ["bytes", { id: 7, bytes: [0, 1, 255] }],
      ["bytes", { id: 7, bytes: [2, 3] }],
      ["bytes", { id: 7, bytes: [] }],
    ]);
    log.forEach((s) => s.answer());
    await Promise.all(sends);
    // Values that are no bytes are refused, as the shell refuses them on the bridge.
    for (const bad of [[256], [-1], [1.5]]) await expect(socket.send(bad)).rejects.toThrow("bytes must be 0 to 255");
    expect(log).toHaveLength(3);
    const text = socket.send("hi");
    const close = socket.disconnect();
    await settle();
    expect(log.slice(3).map((s) => [s.route, s.what])).toEqual([
      ["bridge", { type: "Text", data: "hi" }],
      ["bridge", { type: "Close", data: { code: 1000, reason: "" } }],
    ]);
    log.slice(3).forEach((s) => s.answer());
    await Promise.all([text, close]);
  });

  it("keeps call order across the routes: a message waits for the other route's answers", async () => {
    const { socket, log } = await connectWithRoutes();
    const frame = new Uint8Array([9, 9]);
    const all = Promise.allSettled([
      socket.send('{"type":"start"}'),
      socket.send(frame),
      socket.send(new Uint8Array([8])),
      socket.send('{"type":"finish"}'),
    ]);
    frame[0] = 1; // the caller reuses its array while the message waits
    await settle();
    expect(log.map((s) => s.route)).toEqual(["bridge"]);
    log[0].answer();
    await settle();
    expect(log.map((s) => s.what)).toEqual([
      { type: "Text", data: '{"type":"start"}' },
      { id: 7, bytes: [9, 9] },
      { id: 7, bytes: [8] },
    ]);
    log[1].answer();
    await settle();
    expect(log).toHaveLength(3); // the finish still waits for the last frame
    log[2].answer("connection is not open");
    await settle();
    expect(log[3].what).toEqual({ type: "Text", data: '{"type":"finish"}' });
    log[3].answer();
    const results = await all;
    expect(results.map((r) => (r.status === "rejected" ? (r.reason as Error).message : "ok"))).toEqual([
      "ok",
      "ok",
      "connection is not open",
      "ok",
    ]);
  });

  it("fails a binary message with a clear error, asking the shell nothing, when the route is missing", async () => {
    const { socket, invoke } = await connectWithRoutes(false);
    invoke.mockClear();
    const { NO_BYTE_ROUTE } = await import("./byteRoute");
    await expect(socket.send(new Uint8Array([1]))).rejects.toThrow(NO_BYTE_ROUTE);
    expect(invoke).not.toHaveBeenCalled();
  });
});
