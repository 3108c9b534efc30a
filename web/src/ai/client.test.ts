// The AI client against the stand-in's fake AI, as a page of the shell: what each kind of answer becomes
// (error class, shown text, rate-limit state).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TFunction } from "i18next";
import { startServer, type RunningServer, type ScriptedReply } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../tests/fakes/shell";
import en from "../i18n/bundles/en";

let server: RunningServer;
let dataDir: string;
let page: ShellPage;
let ai: typeof import("./client");
let errors: typeof import("./errors");

const t = ((key: string) => key.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown> | undefined)?.[k], en) ?? key) as TFunction;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-ai-client-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  page = await openShellPage(new FakeShell(), { apiBase: server.url });
  const { userServiceClient, authServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username: "ai-client", password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username: "ai-client", password: "pw-1" } } });
  await page.session.acceptSignInResponse(answer, "/", false, { navigate: () => {}, completeSignIn: async () => {} });
  ai = await import("./client");
  errors = await import("./errors");
}, 60_000);

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const TAGS = "/api/v1/ai/tags/recommend";
const SNAPSHOT = "/api/v1/ai/weekly-insight/snapshot";
const WEEK = { weekStart: "2026-12-14T00:00:00+08:00", weekEnd: "2026-12-20T23:59:59+08:00" };

describe("AI client answers", () => {
  const cases: {
    name: string;
    script?: [string, ScriptedReply];
    offline?: boolean;
    call: () => Promise<unknown>;
    error?: { kind: string; text: string; aiCode?: string; message?: string };
    value?: unknown;
    rateLimited?: boolean;
    rateInfo?: boolean;
  }[] = [
    {
      name: "500 ai_timeout",
      script: [TAGS, { status: 500, body: { code: "ai_timeout", message: "model timed out" } }],
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "AIRequestError", aiCode: "ai_timeout", message: "model timed out", text: "The AI took too long to respond. This happens more with long notes — please try again." },
      rateInfo: true,
    },
    {
      name: "an unknown ai_ code",
      script: [TAGS, { status: 502, body: { code: "ai_foo", message: "new failure" } }],
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "AIRequestError", aiCode: "ai_internal", text: "Something went wrong. Please try again." },
    },
    {
      name: "409 whose existing is not a number",
      script: [TAGS, { status: 409, body: { message: "already there", existing: "7" } }],
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "Error", message: "already there", text: "<fallback>" },
    },
    {
      name: "409 with a numeric existing",
      script: ["/api/v1/ai/weekly-insight/generate", { status: 409, body: { message: "exists", existing: 7 } }],
      call: () => ai.aiClient.generateWeeklyInsight({}),
      error: { kind: "WeeklyInsightExistsError", message: "weekly insight already exists", text: "<fallback>" },
    },
    {
      name: "503 feature-disabled",
      script: [SNAPSHOT, { status: 503, body: { message: "feature-disabled: weekly insight" } }],
      call: () => ai.aiClient.getWeeklyInsightSnapshot(WEEK),
      error: { kind: "FeatureDisabledError", message: "feature-disabled: weekly insight", text: "<fallback>" },
    },
    {
      name: "400 not enough memos",
      script: ["/api/v1/ai/weekly-insight/generate", { status: 400, body: { message: "not enough memos this week" } }],
      call: () => ai.aiClient.generateWeeklyInsight({}),
      error: { kind: "InsufficientMemosError", message: "not enough memos this week", text: "<fallback>" },
    },
    {
      name: "an unreadable error body",
      script: [TAGS, { status: 502, raw: "<html>bad gateway</html>" }],
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "Error", message: "HTTP 502: Bad Gateway", text: "<fallback>" },
    },
    {
      name: "429",
      script: [TAGS, { status: 429, body: { code: "ai_rate_limited", message: "slow down" } }],
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "AIRequestError", aiCode: "ai_rate_limited", text: "Too many requests. Please wait a few seconds and try again." },
      rateLimited: true,
    },
    {
      name: "an answer without rate-limit headers (after the 429)",
      script: [TAGS, { status: 200, body: { tags: ["a"] }, rateLimitHeaders: false }],
      call: () => ai.aiClient.recommendTags("x"),
      value: { tags: ["a"], existingTags: [], newTags: [] },
      rateLimited: false,
      rateInfo: false,
    },
    {
      name: "offline",
      offline: true,
      call: () => ai.aiClient.recommendTags("x"),
      error: { kind: "AINetworkError", text: "Couldn't reach the server. Check your connection and try again." },
    },
    {
      name: "204 snapshot",
      script: [SNAPSHOT, { status: 204, raw: "" }],
      call: () => ai.aiClient.getWeeklyInsightSnapshot(WEEK),
      value: null,
    },
    {
      name: "the fake AI's own tags",
      call: () => ai.aiClient.recommendTags("Gardening notes about tomatoes"),
      value: { tags: ["Gardening", "tomatoes", "about"], existingTags: [], newTags: ["Gardening", "tomatoes", "about"] },
      rateLimited: false,
      rateInfo: true,
    },
  ];

  it.each(cases)("$name", async (c) => {
    if (c.script) server.testing.ai.next(...c.script);
    page.setOffline(!!c.offline);
    try {
      const outcome = await c.call().then(
        (value) => ({ value }),
        (error: unknown) => ({ error }),
      );
      if (c.error) {
        expect("error" in outcome, JSON.stringify(outcome)).toBe(true);
        const e = (outcome as { error: Error & { aiCode?: string } }).error;
        expect(e.constructor.name).toBe(c.error.kind);
        if (c.error.aiCode) expect(e.aiCode).toBe(c.error.aiCode);
        if (c.error.message) expect(e.message).toBe(c.error.message);
        expect(errors.aiErrorMessage(((k: string) => (k === "fallback" ? "<fallback>" : t(k))) as TFunction, e, "fallback")).toBe(c.error.text);
      } else {
        expect(outcome).toEqual({ value: c.value });
      }
      if (c.rateLimited !== undefined) expect(ai.aiClient.isRateLimited()).toBe(c.rateLimited);
      if (c.rateInfo !== undefined) expect(ai.aiClient.rateLimit() !== null).toBe(c.rateInfo);
    } finally {
      page.setOffline(false);
    }
  });

  it("tells the time until the limit resets from the last answer", async () => {
    server.testing.ai.next(TAGS, { status: 429, body: { code: "ai_rate_limited" } });
    await ai.aiClient.recommendTags("x").catch(() => {});
    const info = ai.aiClient.rateLimit()!;
    expect(info.remaining).toBe(0);
    expect(info.retryAfter).toBeGreaterThan(0);
    expect(ai.aiClient.getTimeUntilReset((info.reset - 3) * 1000)).toBe(3000);
    expect(ai.aiClient.getTimeUntilReset((info.reset + 3) * 1000)).toBe(0);
  });
});

describe("AI error texts", () => {
  it.each([
    ["ai_network", "ai.error.network"],
    ["ai_rate_limited", "ai.error.rate-limited"],
    ["ai_luhmann_is_article", "ai.error.luhmann-is-article"],
    ["ai_foo", "fallback"],
    ["job_failed", "fallback"],
    [undefined, "fallback"],
  ])("%s gives %s", (code, key) => {
    expect(errors.aiCodeMessageKey(code, "fallback")).toBe(key);
  });

  it("every code has its text in each language", async () => {
    for (const lang of ["en", "zh-Hans", "zh-Hant"]) {
      const bundle = (await import(`../i18n/bundles/${lang}.ts`)) as { default: { ai: { error: Record<string, string> } } };
      for (const code of [...errors.AI_CODES, "ai_network"]) {
        const key = errors.aiCodeMessageKey(code, "").slice("ai.error.".length);
        expect(bundle.default.ai.error[key], `${lang} ${code}`).toMatch(/\S/);
      }
    }
  });
});
