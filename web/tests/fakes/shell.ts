// A page of the desktop shell, simulated under Node: the bridge with the token-store commands (the
// access token in memory, the refresh token in a "file"), the shell's fetch (Node's own, recorded),
// local storage, and a location that records replacements. The front-end modules are loaded fresh
// for each page, as each window runs its own copy.
import { vi } from "vitest";
import { MemoryStorage } from "./browser";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  status?: number;
}

/** What the shell process keeps for every window. */
export class FakeShell {
  token: string | null = null;
  expires: string | null = null;
  refreshFile: string | null = null;
  commands: string[] = [];

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.commands.push(cmd);
    switch (cmd) {
      case "save_token":
        this.token = String(args.token);
        this.expires = String(args.expires);
        return null;
      case "get_token":
        return [this.token, this.expires];
      case "clear_token":
        this.token = this.expires = null;
        return null;
      case "save_refresh_token": {
        const t = String(args.token);
        this.refreshFile = t.trim() === "" ? null : t;
        return null;
      }
      case "get_refresh_token":
        return this.refreshFile?.trim() || null;
      case "clear_refresh_token":
        this.refreshFile = null;
        return null;
      case "app_ready":
        return null;
      default:
        throw new Error(`unknown command ${cmd}`);
    }
  };
}

export interface PageOptions {
  hash?: string;
  storage?: MemoryStorage;
  apiBase: string;
  /** Answers instead of the network (return undefined to go to the network). */
  intercept?: (url: string, init: RequestInit) => Response | Promise<Response> | undefined;
}

export interface ShellPage {
  storage: MemoryStorage;
  sent: SentRequest[];
  replaced: string[];
  events: string[];
  setOffline(v: boolean): void;
  api: typeof import("../../src/api/index") & typeof import("../../src/api/clients");
  session: typeof import("../../src/api/session/index");
  authStore: typeof import("../../src/api/session/authStore");
  instanceStore: typeof import("../../src/api/session/instanceStore");
}

function headerRecord(h: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  new Headers(h).forEach((v, k) => (out[k] = v));
  return out;
}

/**
 * Loads a fresh copy of the front end's API modules as a page of the shell. Vitest's module cache is
 * reset first, so module state (the in-memory token, the single-flight slots) belongs to this page.
 */
export async function openShellPage(shell: FakeShell, opts: PageOptions): Promise<ShellPage> {
  const storage = opts.storage ?? new MemoryStorage();
  const sent: SentRequest[] = [];
  const replaced: string[] = [];
  const events: string[] = [];
  let offline = false;

  const win = new EventTarget() as EventTarget & Record<string, unknown>;
  const hash = opts.hash ?? "#/";
  win.__QV_BRIDGE__ = { invoke: shell.invoke };
  win.location = {
    href: `app://quorvale/index.html${hash}`,
    hash,
    pathname: "/index.html",
    protocol: "app:",
    host: "quorvale",
    replace: (to: string) => replaced.push(to),
  };
  const dispatch = win.dispatchEvent.bind(win);
  win.dispatchEvent = (e: Event) => {
    events.push(e.type);
    return dispatch(e);
  };

  const realFetch = globalThis.fetch;
  const shellFetch = async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const record: SentRequest = { url, method: init.method ?? "GET", headers: headerRecord(init.headers) };
    sent.push(record);
    if (offline) throw new TypeError("error sending request: Could not connect: Connection refused");
    const canned = await opts.intercept?.(url, init);
    const res = canned ?? (await realFetch(input, init));
    record.status = res.status;
    return res;
  };

  vi.resetModules();
  vi.stubGlobal("window", win);
  vi.stubGlobal("location", win.location);
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("__QV_API_BASE__", opts.apiBase);
  vi.doMock("../../src/platform/http", () => ({ fetch: shellFetch }));

  const api = { ...(await import("../../src/api/index")), ...(await import("../../src/api/clients")) };
  const session = await import("../../src/api/session/index");
  const authStore = await import("../../src/api/session/authStore");
  const instanceStore = await import("../../src/api/session/instanceStore");
  return {
    storage,
    sent,
    replaced,
    events,
    setOffline: (v) => (offline = v),
    api,
    session,
    authStore,
    instanceStore,
  };
}
