// The daily review in the real shell against the stand-in: the open-task nudge and the AI question on a
// filtered card, the server's errors, the arrow keys and a drag answering each card once, wrap-up, "more", the
// streak, the history without an archived memo, and a cached count checked against the server's. Then a
// memo's relation graph: drawn on its canvas, a node under the pointer shows its memo, a click opens it.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key, Origin } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, clickSteady, standInCall, waitFor, type DriverSession, type Profile, closeAll, openSignedIn } from "../src/harness";

const USER = "reviewer";
const PASSWORD = "reviewer-password";
const POOL = 24;

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token = "";
let userName = "";
let taskMemo = "";
const pool: string[] = [];

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const pad = (n: number) => String(n).padStart(2, "0");
const now = () => new Date();
const todayStart = () => Math.floor(new Date(now().getFullYear(), now().getMonth(), now().getDate()).getTime() / 1000);
const todayDate = () => `${now().getFullYear()}-${pad(now().getMonth() + 1)}-${pad(now().getDate())}`;

async function rest<T>(method: "GET" | "POST", route: string, body?: unknown): Promise<T> {
  const res = await fetch(`${server.url}${route}`, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${route}: HTTP ${res.status}`);
  return (await res.json()) as T;
}
const serverCount = async () => (await rest<{ todayReviewCount: number }>("GET", `/api/v1/random-review/stats?todayStartTs=${todayStart()}`)).todayReviewCount;
const streak = () => rest<{ streakCount: number; lastDate: string }>("GET", "/api/v1/random-review/streak");

const cardName = () => js<string | null>("return document.querySelector('[data-testid=review-card]')?.getAttribute('data-memo-name') ?? null");
const progress = () => js<string>("return document.querySelector('[data-testid=review-progress]')?.textContent ?? ''");
const has = (testId: string) => js<boolean>("return !!document.querySelector(`[data-testid=${arguments[0]}]`)", testId);
const text = (testId: string) => js<string>("return document.querySelector(`[data-testid=${arguments[0]}]`)?.textContent ?? ''", testId);

async function debug<T>(what: Promise<T>, name: string): Promise<T> {
  try {
    return await what;
  } catch (e) {
    await app.screenshot(path.join(OUT_DIR, `review-${name}.png`));
    const page = await js<string>("return (document.querySelector('[data-testid=random-review]') ?? document.body).innerText.slice(0, 600)");
    throw new Error(`${(e as Error).message}; page: ${page}`);
  }
}

async function openReview(): Promise<void> {
  await js("location.hash = '#/random-review'");
  await debug(app.find("[data-testid=random-review]", 60_000), "open");
}

async function reload(): Promise<void> {
  await js("location.reload()");
  await debug(app.find("[data-testid=random-review]", 60_000), "reload");
}

const readyCard = () => debug(waitFor(cardName, 30_000, "a review card"), "card");

async function key(k: string): Promise<void> {
  await app.driver.actions({ async: true }).sendKeys(k).perform();
}

/** Arrow right on the shown card: the next card or the done view. */
async function keep(): Promise<void> {
  const before = await cardName();
  await key(Key.ARROW_RIGHT);
  await debug(
    waitFor(async () => ((await cardName()) !== before && ((await cardName()) !== null || (await has("review-done")))) || undefined, 20_000, "the next card"),
    "keep",
  );
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-review-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  await standInCall(server.url, "UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  const signIn = await standInCall<{ accessToken: string; user: { name: string } }>(server.url, "AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } });
  token = signIn.accessToken;
  userName = signIn.user.name;
  for (let i = 1; i <= POOL; i++) {
    pool.push((await standInCall<{ name: string }>(server.url, "MemoService/CreateMemo", { memo: { content: `Pool note ${i}\n\nSomething worth reading again.`, visibility: "PRIVATE" } }, token)).name);
  }
  taskMemo = (await standInCall<{ name: string }>(server.url, "MemoService/CreateMemo", { memo: { content: "Plumbing #chores\n\n- [ ] call the plumber", visibility: "PRIVATE" } }, token)).name;
  // The first visit reviews only the task memo.
  await standInCall(
    server.url,
    "UserService/UpdateUserSetting",
    { setting: { name: `${userName}/settings/GENERAL`, generalSetting: { reviewScope: "include", reviewTags: ["chores"] } }, updateMask: "reviewScope,reviewTags" },
    token,
  );
  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

describe("daily review in the shell", () => {
  it("offers the open task of a filtered card, writes today's date, and shows the AI question", async () => {
    await openReview();
    expect(await readyCard()).toBe(taskMemo);
    expect(await text("review-filter-chip")).toContain("#chores");
    expect(await progress()).toBe("0 / 5");
    await (await debug(app.find("[data-testid=review-nudge-today]", 30_000), "nudge")).click();
    const due = `📅 ${todayDate()}`;
    await debug(
      waitFor(async () => (await standInCall<{ content: string }>(server.url, "MemoService/GetMemo", { name: taskMemo }, token)).content.includes(due) || undefined, 30_000, "the due date on the server"),
      "due",
    );
    const expected = (await rest<{ question: string }>("POST", "/api/v1/ai/review-reflection", { memoUid: taskMemo.slice("memos/".length) })).question;
    await (await app.find("[data-testid=review-ask-ai]")).click();
    expect(await debug(waitFor(async () => (await text("review-ai-question")).includes(expected) || undefined, 20_000, "the AI question"), "ai")).toBe(true);
    await app.screenshot(path.join(OUT_DIR, "review-card.png"));
    // Clearing the filter keeps the card and stores the default filter.
    await (await app.find("[data-testid=review-filter-clear]")).click();
    await debug(waitFor(async () => !(await has("review-filter-chip")) || undefined, 20_000, "the chip gone"), "clear");
    expect(await cardName()).toBe(taskMemo);
    expect(await serverCount()).toBe(0);
  });

  it("shows the server's failures: a card that cannot load twice, and a failed answer that keeps the card", async () => {
    // Away from the page first, so no request of its own takes a scripted failure.
    await js("location.hash = '#/'");
    await debug(waitFor(async () => !(await has("random-review")) || undefined, 20_000, "the page left"), "leave");
    server.testing.review.failNext("GET /next", 500);
    server.testing.review.failNext("GET /next", 500);
    await openReview();
    await debug(waitFor(async () => (await text("review-error")).includes("Failed to load, please retry") || undefined, 30_000, "the error view"), "error");
    await (await app.find("[data-testid=review-retry]")).click();
    const card = await readyCard();
    server.testing.review.failNext("POST /feedback", 500, "disk full");
    await key(Key.ARROW_RIGHT);
    await debug(
      waitFor(async () => (await js<string[]>("return [...document.querySelectorAll('[data-toast-kind=error]')].map((e) => e.textContent)")).some((t) => t.includes("Action failed")) || undefined, 20_000, "the action toast"),
      "action",
    );
    expect(await cardName()).toBe(card);
    expect(await serverCount()).toBe(0);
  });

  it("answers each card once by the arrow keys, wraps up from 3 cards, and continues with more", async () => {
    const first = await readyCard();
    // In the follow-up thought's editor the arrow keys move the caret only.
    await (await app.find(".cm-content", 20_000)).click();
    await key(Key.ARROW_RIGHT);
    await new Promise((r) => setTimeout(r, 500));
    expect(await cardName()).toBe(first);
    expect(await serverCount()).toBe(0);
    await js("document.activeElement?.blur()");
    await keep();
    await app.screenshot(path.join(OUT_DIR, "review-stack.png"));
    const second = await cardName();
    expect(await serverCount()).toBe(1);
    await key(Key.ARROW_LEFT);
    await debug(waitFor(async () => (await cardName()) === first || undefined, 10_000, "the first card back"), "back");
    await keep();
    expect(await cardName()).toBe(second);
    expect(await serverCount()).toBe(1);
    expect(await progress()).toBe("1 / 5");
    await keep();
    expect(await has("review-wrap-up")).toBe(false);
    // A drag to the left past 88 px answers the card as the key does.
    const before = await cardName();
    const card = await app.find("[data-testid=review-card]");
    await app.driver.actions({ async: true }).move({ origin: card }).press().move({ x: -60, y: 0, origin: Origin.POINTER, duration: 100 }).move({ x: -120, y: 0, origin: Origin.POINTER, duration: 200 }).release().perform();
    await debug(waitFor(async () => ((await cardName()) !== before ? true : undefined), 20_000, "the card answered by a drag"), "drag");
    expect(await serverCount()).toBe(3);
    await (await debug(app.find("[data-testid=review-wrap-up]", 10_000), "wrap")).click();
    expect(await debug(waitFor(async () => (await text("review-done-title")) || undefined, 10_000, "the wrapped view"), "wrapped")).toBe("Wrapped up after 3 cards");
    await reload();
    expect(await debug(waitFor(async () => (await text("review-done-title")) || undefined, 30_000, "wrapped after a reload"), "wrapped2")).toBe("Wrapped up after 3 cards");
    expect((await streak()).lastDate).toBe("");
    await (await app.find("[data-testid=review-more]")).click();
    await readyCard();
    expect(await js<string | null>("return localStorage.getItem('random-review-today-wrapped')")).toBeNull();
  });

  it("marks the streak once the goal is met, and offers more twice: with 7 reviewed the goal reads 12", async () => {
    // More after a wrap-up at 3 made the goal 10 on this page; a reload starts again from the goal of 5.
    await keep();
    await keep();
    expect(await serverCount()).toBe(5);
    await reload();
    await debug(waitFor(async () => (await text("review-done-title")) === "5 cards reviewed today" || undefined, 30_000, "the done view"), "done");
    const marked = await debug(waitFor(async () => ((await streak()).lastDate === todayDate() ? await streak() : undefined), 20_000, "the streak marked"), "streak");
    expect(marked.streakCount).toBe(1);
    await debug(waitFor(async () => (await text("review-done-subtitle")).includes("1-day streak") || undefined, 20_000, "the streak shown"), "streak-shown");
    await (await app.find("[data-testid=review-more]")).click();
    await readyCard();
    await keep();
    await keep();
    expect(await serverCount()).toBe(7);
    await reload();
    await debug(waitFor(async () => (await text("review-done-title")) === "7 cards reviewed today" || undefined, 30_000, "done at 7"), "done7");
    await (await app.find("[data-testid=review-more]")).click();
    await readyCard();
    expect(await progress()).toBe("7 / 12");
    for (let i = 0; i < 5; i++) await keep();
    await debug(app.find("[data-testid=review-done]", 20_000), "done12");
    await (await app.find("[data-testid=review-more]")).click();
    await readyCard();
    expect(await progress()).toBe("12 / 17");
    for (let i = 0; i < 5; i++) await keep();
    await debug(app.find("[data-testid=review-done]", 20_000), "done17");
    await app.screenshot(path.join(OUT_DIR, "review-done.png"));
    expect(await has("review-more")).toBe(false);
    expect((await streak()).streakCount).toBe(1);
  });

  it("groups today's cards in the history, leaving out an archived memo", async () => {
    const answered = (await rest<{ items: { name: string }[] }>("GET", `/api/v1/random-review/history?todayStartTs=${todayStart()}`)).items.map((i) => i.name);
    expect(answered.length).toBe(17);
    const archived = answered[0]!;
    await standInCall(server.url, "MemoService/UpdateMemo", { memo: { name: archived, state: "ARCHIVED" }, updateMask: "state" }, token);
    await js("location.hash = '#/random-review/history'");
    const heading = await debug(
      waitFor(
        async () => {
          const groups = await js<{ head: string; names: string[] }[]>(
            "return [...document.querySelectorAll('[data-testid=review-history-group]')].map((g) => ({ head: g.querySelector('h2').textContent, names: [...g.querySelectorAll('[data-memo-name]')].map((e) => e.getAttribute('data-memo-name')) }))",
          );
          return groups.length === 1 && groups[0]!.names.length === 16 ? groups[0] : undefined;
        },
        60_000,
        "one group of today without the archived memo",
      ),
      "history",
    );
    expect(heading.head.startsWith("Today · ")).toBe(true);
    expect(heading.head.endsWith("16 cards")).toBe(true);
    expect(heading.names).not.toContain(archived);
    await app.screenshot(path.join(OUT_DIR, "review-history.png"));
  });

  it("checks a cached count that reaches the goal against the server's: 3 asks for a card, 5 shows done", async () => {
    server.testing.review.forgetAnswers();
    const answer = (name: string) => rest("POST", "/api/v1/random-review/feedback", { memoName: name, feedback: "keep" });
    for (const name of pool.slice(0, 3)) await answer(name);
    const record = JSON.stringify({ date: todayDate(), count: 5, dayStartTs: todayStart(), user: userName });
    await js("localStorage.setItem('random-review-today-progress', arguments[0])", record);
    await openReview();
    await readyCard();
    expect(await progress()).toBe("3 / 5");
    for (const name of pool.slice(3, 5)) await answer(name);
    await js("localStorage.setItem('random-review-today-progress', arguments[0])", record);
    await reload();
    await debug(waitFor(async () => (await text("review-done-title")) === "5 cards reviewed today" || undefined, 30_000, "done at 5"), "cache5");
    // The page menu's settings entry opens the section in the settings panel.
    await clickSteady(app, "[data-testid=review-page-menu]").catch(async (e) => {
      await app.screenshot(path.join(OUT_DIR, "review-menu-debug.png"));
      const hit = await js<string>("const r = document.querySelector('[data-testid=review-page-menu]').getBoundingClientRect(); const t = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return JSON.stringify({ r, hit: t && t.outerHTML.slice(0, 300) })");
      throw new Error(`${e}; ${hit}`);
    });
    await clickSteady(app, "[data-testid=review-settings-menu]");
    await debug(app.find("[data-testid=daily-review-section]", 20_000), "settings");
    expect(await text("review-goal-row-value")).toBe("5 cards");
    await app.screenshot(path.join(OUT_DIR, "review-settings.png"));
  });
});

/** Centres, in viewport pixels, of the filled discs on the graph's canvas: spots where a 3 x 3 square is
 *  opaque, which thin links and label strokes rarely are. */
const graphDiscs = () =>
  js<{ x: number; y: number }[]>(`
    const c = document.querySelector('[data-testid=memo-relation-graph] canvas');
    if (!c || c.width === 0) return [];
    const r = c.getBoundingClientRect();
    const scale = c.width / r.width;
    const w = c.width, h = c.height;
    const d = c.getContext('2d').getImageData(0, 0, w, h).data;
    const solid = (x, y) => d[(y * w + x) * 4 + 3] > 200;
    const clusters = [];
    for (let y = 1; y < h - 1; y++) for (let x = 1; x < w - 1; x++) {
      let all = true;
      for (let dy = -1; dy <= 1 && all; dy++) for (let dx = -1; dx <= 1; dx++) if (!solid(x + dx, y + dy)) { all = false; break; }
      if (!all) continue;
      const near = clusters.find((k) => Math.abs(k.x / k.n - x) < 6 * scale && Math.abs(k.y / k.n - y) < 6 * scale);
      if (near) { near.x += x; near.y += y; near.n++; } else clusters.push({ x, y, n: 1 });
    }
    return clusters.map((k) => ({ x: Math.round(r.left + k.x / k.n / scale), y: Math.round(r.top + k.y / k.n / scale) }));
  `);

describe("relation graph in the shell", () => {
  it("draws a memo's three relations and opens a related memo when its node is clicked", async () => {
    // The settings panel an earlier case opened is closed first.
    await js("window.dispatchEvent(new CustomEvent('close-setting-panel'))");
    await debug(waitFor(async () => !(await has("settings-panel")) || undefined, 10_000, "the settings panel closed"), "panel");
    const create = async (content: string) => (await standInCall<{ name: string }>(server.url, "MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, token)).name;
    const leaves = new Map<string, string>();
    for (const text of ["Leaf alpha", "Leaf beta", "Leaf gamma"]) leaves.set(text, await create(text));
    const hub = await create(`Graph hub\n\n${[...leaves.values()].map((n) => `[[memo:${n.slice("memos/".length)}]]`).join("\n")}`);
    await js("location.hash = arguments[0]", `#/${hub}`);
    await debug(app.find("[data-testid=memo-relation-graph] canvas", 60_000), "graph");
    expect(await js<string | null>("return document.querySelector('[data-testid=memo-relation-graph]').getAttribute('data-nodes')")).toBe("4");
    // The hub and its three related memos, each drawn as a disc.
    const discs = await debug(waitFor(async () => ((await graphDiscs()).length >= 4 ? graphDiscs() : undefined), 30_000, "four nodes drawn"), "discs");
    await app.screenshot(path.join(OUT_DIR, "review-relation-graph.png"));
    const tooltip = () => js<string>("return document.querySelector('[data-testid=memo-relation-graph] .float-tooltip-kap')?.textContent ?? ''");
    // The pointer over a disc shows its memo's label; the first related memo found is clicked.
    let picked: [string, string] | undefined;
    const seen: string[] = [];
    for (const p of discs) {
      await app.driver.actions({ async: true }).move({ x: p.x, y: p.y, origin: Origin.VIEWPORT }).perform();
      const label = await waitFor(async () => (await tooltip()) || undefined, 3_000, "a node's label").catch(() => "");
      seen.push(label);
      picked = [...leaves].find(([text]) => label.includes(text));
      if (picked) break;
    }
    if (!picked) throw new Error(`no related memo's node under ${JSON.stringify(discs)}; labels ${JSON.stringify(seen)}`);
    const [text, name] = picked;
    await app.driver.actions({ async: true }).press().release().perform();
    await debug(waitFor(async () => (await js<string>("return location.hash")) === `#/${name}` || undefined, 20_000, "the related memo's page"), "open");
    await debug(waitFor(async () => (await js<string>("return document.body.innerText")).includes(text) || undefined, 20_000, "the related memo's text"), "text");
  });
});
