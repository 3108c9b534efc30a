// The random walk in the real shell, signed in against the stand-in with a seeded Chinese corpus: the
// index builds on its worker with the segmenter, the page offers at most four choices with relevance and
// snippets, and the walk survives a reload, a step back and a memo deleted on the way.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, standInCall, waitFor, type DriverSession, type Profile, closeAll, openSignedIn } from "../src/harness";

const USER = "walker";
const PASSWORD = "walker-password";

// Topics of three memos each share words, so every memo has text neighbours.
const TOPICS = [
  ["心理学", "图书馆", "记忆"],
  ["经济学", "市场", "价格"],
  ["计算机", "程序", "算法"],
  ["博物馆", "历史", "文物"],
  ["动物园", "熊猫", "竹子"],
];
const FILLER = ["今天", "下午", "想到", "一些", "事情", "觉得", "很有", "意思", "后来", "慢慢", "明白"];

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token = "";

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-walk-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  ({ accessToken: token } = await standInCall<{ accessToken: string }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } }));
  let n = 0;
  for (const words of TOPICS) {
    for (let k = 0; k < 3; k++) {
      const filler = FILLER.slice(n % 5, (n % 5) + 4).join("");
      const content = `${filler}，${words[0]}和${words[1]}。关于${words[2]}的第${k + 1}条笔记，${words[k]}让人想起很多。`;
      await standInCall(server.url, "MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, token);
      n++;
    }
  }
  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

interface Stored {
  v: number;
  steps: { id: string; via: { kind: string; from: string; to: string } | null }[];
}
const stored = () =>
  js<Stored | null>(
    "const k = Object.keys(localStorage).find((k) => k.startsWith('memos-walk-session')); return k ? JSON.parse(localStorage.getItem(k)) : null",
  );
const focusId = () => js<string | null>("return document.querySelector('[data-testid=walk-card-focus]')?.getAttribute('data-memo-id') ?? null");
const choiceIds = () => js<string[]>("return [...document.querySelectorAll('[data-testid=walk-card-choice]')].map((e) => e.getAttribute('data-memo-id'))");

async function openWalk(): Promise<string> {
  await js("location.hash = '#/random-walk'");
  try {
    return await waitFor(focusId, 90_000, "the walk's focus card");
  } catch (e) {
    await app.screenshot(path.join(OUT_DIR, "walk-debug.png"));
    const page = await js<string>("return (document.querySelector('[data-testid=page-random-walk]')?.outerHTML ?? document.body.innerText).slice(0, 600)");
    throw new Error(`${(e as Error).message}; page: ${page}`);
  }
}

async function step(): Promise<string> {
  const before = await focusId();
  const [id] = await waitFor(async () => ((await choiceIds()).length > 0 ? await choiceIds() : undefined), 20_000, "a choice");
  const css = `[data-testid=walk-card-choice][data-memo-id="${id}"]`;
  // The camera eases to the new focus; click once no transition runs, the card stands still and its centre
  // hits the card itself (a busy page can start the camera's move late).
  let last = "";
  await waitFor(async () => {
    const rect = await js<string>(
      "const e = document.querySelector(arguments[0]); if (!e || document.getAnimations().length > 0) return ''; const r = e.getBoundingClientRect(); const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return e.contains(hit) ? JSON.stringify(r) : ''",
      css,
    );
    const still = rect !== "" && rect === last;
    last = rect;
    return still || undefined;
  }, 10_000, "the card at rest", 250);
  try {
    await (await app.find(css)).click();
  } catch (e) {
    await app.screenshot(path.join(OUT_DIR, "walk-debug.png"));
    const info = await js("const e = document.querySelector(arguments[0]); const r = e.getBoundingClientRect(); const t = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return JSON.stringify({ r, hit: t && (t.outerHTML.slice(0, 200)), w: innerWidth, h: innerHeight })", css);
    throw new Error(`${e}; ${info}`);
  }
  await waitFor(async () => ((await focusId()) === id && id !== before) || undefined, 10_000, "the chosen memo in focus").catch(async (e) => {
    await app.screenshot(path.join(OUT_DIR, "walk-debug.png"));
    throw new Error(`${(e as Error).message}; focus ${await focusId()} (was ${before}), clicked ${id}, choices ${JSON.stringify(await choiceIds())}`);
  });
  return id;
}

describe("random walk in the shell", () => {
  it("offers at most four choices with relevance and snippets", async () => {
    await openWalk();
    const reasons = await waitFor(
      async () => {
        const r = await js<string[]>("return [...document.querySelectorAll('[data-testid=walk-card-choice] [data-testid=walk-card-reason]')].map((e) => e.textContent)");
        return r.length > 0 ? r : undefined;
      },
      20_000,
      "choices with reasons",
    );
    expect(reasons.length).toBeLessThanOrEqual(4);
    const scored = reasons.filter((r) => /^\d+% relevant · ./.test(r));
    expect(scored.length).toBeGreaterThan(0);
    for (const r of scored) expect(Number(r.match(/^(\d+)%/)![1])).toBeGreaterThanOrEqual(35);
    // The snippet is a piece of the memo's own text.
    const snippet = scored[0].split(" · ")[1].replace(/…/g, "");
    expect(snippet.length).toBeGreaterThan(1);
    await app.screenshot(path.join(OUT_DIR, "walk-choices.png"));
  }, 150_000);

  it("keeps path and focus over steps, a reload and a step back, and bridges a deleted memo with a jump", async () => {
    const start = await openWalk();
    const a = await step();
    const b = await step();
    const path1 = (await stored())!.steps.map((s) => s.id);
    expect(path1.slice(-3)).toEqual([start, a, b]);

    await js("location.reload()");
    await waitFor(async () => ((await focusId()) === b) || undefined, 90_000, "the same focus after a reload");
    expect((await stored())!.steps.map((s) => s.id)).toEqual(path1);
    expect((await stored())!.steps.at(-1)!.via).toMatchObject({ from: a, to: b });

    await (await app.find("[data-testid=walk-back]")).click();
    await waitFor(async () => ((await focusId()) === a) || undefined, 10_000, "the previous memo in focus");
    expect((await stored())!.steps.map((s) => s.id)).toEqual(path1.slice(0, -1));
    const c = await step();

    // The middle memo goes away on the server; once the mirror has dropped it, a reload bridges the gap.
    await standInCall(server.url, "MemoService/DeleteMemo", { name: `memos/${a}` }, token);
    await waitFor(
      async () => {
        const r = await app.invoke("plugin:sql|select", { db: "sqlite:quorvale-local.db", query: "SELECT count(*) AS n FROM memo WHERE name = ? AND sync_status != 'deleted'", values: [`memos/${a}`] });
        return (r.ok as { n: number }[])[0].n === 0 || undefined;
      },
      60_000,
      "the deleted memo gone from the mirror",
    );
    await js("location.reload()");
    await waitFor(async () => ((await focusId()) === c) || undefined, 90_000, "the focus after the deletion");
    const steps = await waitFor(async () => {
      const s = (await stored())!.steps;
      return s.some((x) => x.id === a) ? undefined : s;
    }, 20_000, "the stored walk without the deleted memo");
    expect(steps.at(-1)).toEqual({ id: c, via: { kind: "jump", from: start, to: c, evidence: "" } });
    const dashed = await js<number>("return [...document.querySelectorAll('[data-testid=walk-edge-active]')].filter((e) => e.getAttribute('stroke-dasharray')).length");
    expect(dashed).toBeGreaterThan(0);
    await app.screenshot(path.join(OUT_DIR, "walk-bridged.png"));
  }, 300_000);
});
