// The memo lists in the real shell: signed in against the stand-in server, with memos written on the server,
// the home list pages through the local mirror the shell keeps, filters and search change the list and
// the address, and hostile memo HTML stays inert. Screenshots of rich memos in light and dark go to e2e/out.
import { clickAt, rightClick, shownContextMenu } from "../src/contextMenu";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import Database from "better-sqlite3";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { HOSTILE } from "../../web/tests/browser/render-hostile";
import { OUT_DIR, makeProfile, openInPane, startDriverSession, waitFor, type DriverSession, type Profile, signInWithPassword, closeAll } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

const USER = "lena";
const PASSWORD = "lena-password";
const BASE = 1_700_000_000;
const PLAIN = 40;

let server: RunningServer;
let dataDir: string;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;
/** Memo names by role, as the server gave them. */
const names = { plain: [] as string[], rich: {} as Record<string, string>, hostile: "" };
/** Every path asked of the API through the proxy, in order. */
const apiPaths: string[] = [];

const rpc = (method: string) => `/memos.api.v1.${method}`;

async function call<T>(method: string, body: unknown, token?: string): Promise<T> {
  const res = await fetch(`${server.url}${rpc(method)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

const RICH: Array<[string, string]> = [
  ["math", "Euler: $e^{i\\pi} + 1 = 0$ #showcase\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$"],
  ["code", "#showcase\n\n```ts\nexport function add(a: number, b: number): number {\n  return a + b;\n}\n```"],
  ["diagram", "#showcase\n\n```mermaid\ngraph LR\n  Draft --> Review --> Publish\n```"],
  ["table", "#showcase\n\n| Day | Focus | Done |\n|---|---|:-:|\n| Mon | Writing | ✓ |\n| Tue | Review | ✓ |\n| Wed | Reading | |"],
  ["tasks", "Plan #showcase\n\n- [x] Outline ✅ 2024-01-02\n- [ ] Draft 📅 2001-01-03 ⏫\n- [ ] Publish 🔁 every week 📅 2999-01-01"],
];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-lists-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await call("UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  const { accessToken } = await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } });
  const make = async (content: string) => (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, accessToken)).name;
  // Oldest first: plain memos, then the hostile one, then the rich ones on top of the list.
  for (let i = 0; i < PLAIN; i++) {
    const words = i % 4 === 0 ? `Needle ${i}` : `Memo number ${i}`;
    names.plain.push(await make(`${words} #${i % 2 ? "odd" : "even"}`));
  }
  names.hostile = await make(HOSTILE.join("\n\n"));
  for (const [key, content] of RICH) names.rich[key] = await make(content);
  // Distinct creation times, a minute apart, so the order of the list is known.
  const db = new Database(path.join(dataDir, "standin.db"));
  const set = db.prepare("UPDATE memo SET create_time = ?, display_time = ? WHERE uid = ?");
  const all = [...names.plain, names.hostile, ...RICH.map(([k]) => names.rich[k])];
  all.forEach((name, i) => set.run(BASE + i * 60, BASE + i * 60, name.replace(/^memos\//, "")));
  db.close();

  proxy = new ForwardingProxy(server.url, { onRequest: (req) => void apiPaths.push(req.url ?? "") });
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await app.driver.manage().window().setRect({ width: 1200, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
}, 180_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

async function click(css: string): Promise<void> {
  await (await app.find(css, 30_000)).click();
}

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
// The list's rows only: the object pane beside the list shows a memo of its own.
const cards = () => js<string[]>("return [...document.querySelectorAll('[data-testid=page-home] [data-memo-name]')].map((e) => e.getAttribute('data-memo-name'))");
/** The filter parameter of the page address (the route and its query live in the fragment). */
const addressFilter = () => js<string | null>("return new URLSearchParams(location.hash.split('?')[1] ?? '').get('filter')");

async function waitForCards(expected: (names: string[]) => boolean, what: string): Promise<string[]> {
  let last: string[] = [];
  try {
    await waitFor(async () => expected((last = await cards())), 60_000, what);
  } catch (e) {
    const page = await js<string>("return (document.querySelector('[data-testid=page-home]') ?? document.body).innerText.slice(0, 400)");
    const stored = await app.invoke("plugin:sql|select", { db: "sqlite:quorvale-local.db", query: "SELECT count(*) AS n FROM memo", values: [] });
    throw new Error(`${(e as Error).message}; cards: ${JSON.stringify(last)}; page: ${page}; memos stored: ${JSON.stringify(stored)}`);
  }
  return last;
}

/** Scrolls the list to its end until the end line shows; returns that line. */
async function scrollToEnd(): Promise<string> {
  return waitFor(
    async () => {
      await js("const s = document.querySelector('[data-testid=memo-list-scroll]'); s && s.scrollTo(0, s.scrollHeight)");
      return js<string | null>("return document.querySelector('[data-testid=memo-list-end]')?.textContent ?? null");
    },
    60_000,
    "the end of the list",
    250,
  );
}

async function goHome(query = "", top = true): Promise<void> {
  await js("location.hash = arguments[0]", `#/${query}`);
  await app.find("[data-testid=page-home]", 30_000);
  if (top) await js("document.querySelector('[data-testid=memo-list-scroll]')?.scrollTo(0, 0)");
}

describe("home list in the shell", () => {
  const total = PLAIN + 1 + RICH.length;
  let newestFirst: string[] = [];
  beforeAll(() => {
    newestFirst = RICH.map(([k]) => names.rich[k]).reverse();
  });

  it("shows the server's memos newest first, paged from the local mirror, also with the network gone", async () => {
    await goHome();
    await waitForCards((c) => c.length > 0 && c[0] === newestFirst[0], "the newest memo at the top");
    expect((await cards()).slice(0, 5)).toEqual(newestFirst);
    expect(await scrollToEnd()).toBe(`${total} notes in total`);
    // The memos are rows of the shell's own database.
    const rows = (await app.invoke("plugin:sql|select", { db: "sqlite:quorvale-local.db", query: "SELECT name FROM memo WHERE state = 'NORMAL' ORDER BY create_time", values: [] })) as {
      ok?: Array<{ name: string }>;
      err?: string;
    };
    expect(rows.err).toBeUndefined();
    expect(rows.ok!.map((r) => r.name)).toEqual([...names.plain, names.hostile, ...RICH.map(([k]) => names.rich[k])]);

    // Without the server the list still pages through every memo.
    await proxy.stop();
    try {
      await js("location.reload()");
      await app.find("[data-testid=page-home]", 60_000);
      await waitForCards((c) => c[0] === newestFirst[0], "the list offline");
      expect(await scrollToEnd()).toBe(`${total} notes in total`);
    } finally {
      await proxy.start();
    }
  });

  it("narrows the list by a search, writing it into the address, and back when the chip goes", async () => {
    await goHome();
    await waitForCards((c) => c[0] === newestFirst[0], "the full list");
    await click("[data-testid=search-toggle]");
    const input = await app.find("[data-testid=memo-search] input");
    await input.sendKeys("Needle");
    await input.sendKeys("\uE007"); // Enter
    const needles = names.plain.filter((_, i) => i % 4 === 0).reverse();
    await waitFor(async () => (await addressFilter()) === "contentSearch:Needle", 30_000, "the search in the address");
    expect(await waitForCards((c) => c.length === needles.length, "only the memos with the word")).toEqual(needles);
    // The list pane beside the object pane is narrow: the chip may sit behind the "+1" overflow.
    if (await js<boolean>("return !!document.querySelector('[data-testid=filter-chip-overflow]')")) await click("[data-testid=filter-chip-overflow]");
    await click('[aria-label="Remove \\"Needle\\""]');
    await waitFor(async () => (await addressFilter()) === null, 30_000, "the search gone from the address");
    await waitForCards((c) => c[0] === newestFirst[0], "the full list again");
  });

  it.each([
    ["a tag in the address", "?filter=tagSearch:odd", () => names.plain.filter((_, i) => i % 2 === 1).reverse()],
    ["two filters together", "?filter=tagSearch:even,contentSearch:Needle", () => names.plain.filter((_, i) => i % 4 === 0).reverse()],
  ])("lists only what %s selects", async (_what, query, expected) => {
    await scrollToEnd();
    // A new filter starts its list at the top.
    await goHome(query, false);
    const want = expected();
    await waitForCards((c) => c.length > 0 && c[0] === want[0], "the filtered list");
    expect(await scrollToEnd()).toBe(`${want.length} notes in total`);
    // Mounted rows are a window on the list: check the order of what is there.
    const shown = await cards();
    expect(shown).toEqual(want.slice(want.indexOf(shown[0]), want.indexOf(shown[0]) + shown.length));
  });

  it("applies a quick filter from the menu and writes it into the address", async () => {
    await goHome();
    await waitForCards((c) => c[0] === newestFirst[0], "the full list");
    await click("[data-testid=filter-menu] > button");
    const item = await waitFor(
      async () => (await app.driver.findElements({ xpath: "//*[@data-testid='filter-menu']//*[normalize-space(text())='Has code']" }))[0],
      10_000,
      "the Has code item",
    );
    await item.click();
    await waitFor(async () => (await addressFilter()) === "property.hasCode:true", 30_000, "the filter in the address");
    // The code memo, the diagram (a code block too) and the hostile memo, which has fenced diagrams.
    const want = [names.rich.diagram, names.rich.code, names.hostile];
    expect(await waitForCards((c) => c.length === want.length, "only the memos with code")).toEqual(want);
  });

  it("keeps hostile memo HTML inert", async () => {
    await goHome();
    await js("window.__pwned = undefined");
    // The list shows a digest; the memo is drawn in full in the object pane.
    const card = await openInPane(app, names.hostile, 60_000);
    const address = await js<string>("return location.hash");
    await new Promise((r) => setTimeout(r, 3_000));
    // The memo is drawn (its harmless text is there), only its dangerous parts are gone.
    const text = await js<string>("return document.querySelector(arguments[0]).textContent", card);
    expect(text).toContain("clobber");
    expect(text).toContain("md link");
    const bad = await js<string[]>(
      `const found = [];
       for (const el of document.querySelector(arguments[0]).querySelectorAll("*")) {
         const tag = el.tagName.toLowerCase();
         const diagramStyle = tag === "style" && el.closest(".mermaid-diagram") && !/url\\(|@import/i.test(el.textContent || "");
         if (!diagramStyle && ["script", "iframe", "object", "embed", "style", "link", "meta", "base", "form", "video", "audio", "noscript"].includes(tag)) found.push(tag);
         for (const a of el.getAttributeNames()) {
           const v = el.getAttribute(a) || "";
           if (a.startsWith("on")) found.push(tag + "[" + a + "]");
           if (/^\\s*(javascript|vbscript|data):/i.test(v) && ["href", "src", "xlink:href", "action"].includes(a)) found.push(tag + "[" + a + "=" + v + "]");
         }
       }
       return found;`,
      card,
    );
    expect(bad).toEqual([]);
    expect(await js("return window.__pwned")).toBeNull();
    expect(await js<string>("return location.hash")).toBe(address);
  });
});

describe("card actions in the shell", () => {
  let token = "";
  beforeAll(async () => {
    token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
  });
  const reactionsOnServer = async (name: string) =>
    ((await call<{ reactions?: Array<{ reactionType: string }> }>("MemoService/ListMemoReactions", { name }, token)).reactions ?? []).map((r) => r.reactionType);

  it("adds a reaction from the picker and takes it back from its chip, on the server too", async () => {
    await goHome();
    const target = names.rich.tasks;
    await waitForCards((c) => c[0] === target, "the newest memo at the top");
    const card = await openInPane(app, target);
    // The picker's button shows while the pointer is over the card.
    await app.driver.actions().move({ origin: await app.find(`${card} .memo-card-header`) }).perform();
    await click(`${card} .memo-reaction-add`);
    const first = await app.find(`${card} [data-testid=reaction-picker] button`);
    const type = await first.getText();
    await first.click();
    const chip = await app.find(`${card} [data-reaction="${type}"]`, 30_000);
    await waitFor(async () => (await chip.getAttribute("aria-pressed")) === "true", 10_000, "the chip pressed");
    expect(await chip.getText()).toBe(`${type} 1`);
    // the tooltip names the user once the lookup of who reacted has answered
    const tooltip = `${USER} reacted with ${type.toLowerCase()}`;
    let title = "";
    await waitFor(async () => ((title = (await chip.getAttribute("title")) ?? "") === tooltip) || undefined, 10_000, "the reacting user named").catch((e) => {
      throw new Error(`${(e as Error).message}; title: ${title}`);
    });
    expect(await reactionsOnServer(target)).toEqual([type]);

    await chip.click();
    await waitFor(async () => (await app.driver.findElements({ css: `${card} [data-reaction]` })).length === 0, 30_000, "the chip gone");
    expect(await reactionsOnServer(target)).toEqual([]);
  });

  it("renames a tag from the sidebar's menu: the stand-in and the local rows follow, synced rows stay synced", async () => {
    const made: string[] = [];
    for (const content of ["plan #work/plan", "craft #workshop"]) made.push((await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, token)).name);
    await goHome();
    await waitForCards((c) => made.every((n) => c.includes(n)), "the two tagged memos");
    await app.find("[data-testid=tag-all] [data-tag=work]", 30_000);
    await app.driver.actions({ async: true }).contextClick(await app.find("[data-testid=tag-all] [data-tag=work]")).perform();
    await waitFor(
      () => js<boolean>("const b = [...document.querySelectorAll('[data-testid=tag-menu] button')].find((e) => e.textContent.trim() === 'Rename'); if (b) b.click(); return !!b"),
      10_000,
      "the tag's menu",
    );
    const input = await app.find("[data-tag-rename=work] input", 10_000);
    // the field opens with the name selected: typing replaces it
    await app.driver.actions({ async: true }).sendKeys("job").perform();
    await waitFor(async () => (await js<string>("return arguments[0].value", input)) === "job" || undefined, 10_000, "the new name typed");
    await app.driver.actions({ async: true }).sendKeys(Key.ENTER).perform();

    const contents = async () =>
      Promise.all(made.map(async (name) => (await call<{ content: string }>("MemoService/GetMemo", { name }, token)).content));
    await waitFor(async () => (await contents()).join("|") === "plan #job/plan|craft #workshop" || undefined, 30_000, "the stand-in's texts");
    const rows = async () => {
      const r = await app.invoke("plugin:sql|select", {
        db: "sqlite:quorvale-local.db",
        query: `SELECT name, content, base_content, sync_status FROM memo WHERE name IN (?, ?) ORDER BY name = ?`,
        values: [made[0], made[1], made[1]],
      });
      if (r.err !== undefined) throw new Error(r.err);
      return r.ok as Array<{ name: string; content: string; base_content: string; sync_status: string }>;
    };
    const settled = await waitFor(async () => {
      const r = await rows();
      return r.length === 2 && r.every((x) => x.sync_status === "synced") && r[0].content === "plan #job/plan" ? r : undefined;
    }, 30_000, "the local rows renamed and synced");
    expect(settled.map((r) => [r.content, r.base_content])).toEqual([
      ["plan #job/plan", "plan #job/plan"],
      ["craft #workshop", "craft #workshop"],
    ]);
    await waitFor(async () => (await addressFilter()) === "tagSearch:job" || undefined, 20_000, "the list filtered by the new name");
    await app.find("[data-testid=tag-all] [data-tag=job]", 20_000);
  });

  it("duplicates a memo from its menu; the copy reaches the server", async () => {
    await goHome("?filter=tagSearch:odd");
    const source = names.plain[PLAIN - 1];
    await waitForCards((c) => c[0] === source, "the newest odd memo");
    // The card's right-click menu is the shell's own.
    await rightClick(app, `${await openInPane(app, source)} .memo-card-header`);
    const menu = await waitFor(() => shownContextMenu(app), 10_000, "the card's native menu");
    await clickAt(menu!.entries.find((e) => e.label === "Duplicate")!);
    const content = `Memo number ${PLAIN - 1} #odd`;
    await waitFor(
      async () => {
        const list = await call<{ memos: Array<{ content: string }> }>("MemoService/ListMemos", { pageSize: 100 }, token);
        return list.memos.filter((m) => m.content === content).length === 2;
      },
      60_000,
      "the copy on the server",
      500,
    );
  });
});

describe("rich memos in the shell", () => {
  it.each(["light", "dark"] as const)("draws math, code, a diagram, a table and tasks (%s)", async (appearance) => {
    await js("localStorage.setItem('memos-appearance', arguments[0]); location.hash = '#/?filter=tagSearch:showcase'; location.reload()", appearance);
    await app.find("[data-testid=page-home]", 60_000);
    await waitForCards((c) => c.length === RICH.length, "the rich memos");
    // Each memo is drawn in full in the object pane.
    const count = (css: string) => js<number>("return document.querySelectorAll(arguments[0]).length", css);
    const inPane = async (key: string, css: string, n: number | "some", what: string) => {
      const card = await openInPane(app, names.rich[key], 60_000);
      await waitFor(async () => (n === "some" ? (await count(`${card} ${css}`)) > 0 : (await count(`${card} ${css}`)) === n), 60_000, what);
      return card;
    };
    await inPane("code", "code.hljs .hljs-keyword", "some", "the code's keywords");
    await inPane("math", ".katex", 2, "two formulas");
    await inPane("table", "table tr", 4, "the table's rows");
    await inPane("tasks", ".task-chip-overdue", 1, "the overdue chip");
    const diagram = await inPane("diagram", ".mermaid-diagram svg", 1, "the diagram");
    expect(await js<string>("return document.documentElement.getAttribute('data-theme')")).toMatch(appearance === "dark" ? /-dark$/ : /^(?!.*-dark$)/);
    expect(await js<string>("return document.querySelector(arguments[0]).textContent", `${diagram} .mermaid-diagram svg`)).toContain("Review");
    await app.screenshot(path.join(OUT_DIR, `lists-rich-${appearance}.png`));
  });
});

describe("an open list and the server", () => {
  it("shows a memo whose images point at sign-out and other API paths, and the user stays signed in", async () => {
    await js("location.hash = '#/'");
    await app.find("[data-testid=page-home]", 30_000);
    await waitForCards((c) => c.length > 0, "the list");
    const token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
    const content = [
      `![out](${proxy.base}/api/v1/auth/signout)`,
      `![out again](${proxy.base}/file/../api/v1/auth/signout)`,
      `![me](${proxy.base}/file/attachments/%2e%2e/%2e%2e/api/v1/user/me)`,
      "Images that ask the API",
    ].join("\n\n");
    const hostile = await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, token);
    apiPaths.length = 0;
    await waitForCards((c) => c[0] === hostile.name, "the memo with API images at the top");
    await waitFor(
      () => js<boolean>("const c = document.querySelector(arguments[0]); return !!c && c.textContent.includes('Images that ask the API')", `[data-memo-name="${hostile.name}"]`),
      30_000,
      "the memo drawn",
    );
    await new Promise((r) => setTimeout(r, 2_000));
    // Still signed in: the layout stays, and the session still syncs a memo written on the server after it.
    const after = await call<{ name: string }>("MemoService/CreateMemo", { memo: { content: "After the API images", visibility: "PRIVATE" } }, token);
    await waitForCards((c) => c[0] === after.name, "a later memo synced with the same session");
    expect(await js<number>("return document.querySelectorAll('[data-testid=page-sign-in]').length")).toBe(0);
    expect(await js<number>("return document.querySelectorAll('[data-testid=sidebar]').length")).toBe(1);
    expect(apiPaths.filter((p) => /signout|\/api\/v1\/user\/me|\.\.|%2e/i.test(p))).toEqual([]);
    expect(apiPaths.length).toBeGreaterThan(0);
  });

  it("shows a memo written on the server once the shell has synced it", async () => {
    await js("location.hash = '#/'");
    await app.find("[data-testid=page-home]", 30_000);
    await waitForCards((c) => c.length > 0, "the list");
    const token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
    // Creation times are whole seconds: a second after the last test's memo, so that this one is the newest.
    await new Promise((r) => setTimeout(r, 1_100));
    const made = await call<{ name: string }>("MemoService/CreateMemo", { memo: { content: "Arrived while the list was open", visibility: "PRIVATE" } }, token);
    // No reload and no navigation: the sync brings it into the mirror and the list follows.
    await waitForCards((c) => c[0] === made.name, "the new memo at the top");
  });
});

describe("the list and the window's size", () => {
  /** Mounted rows and the end line whose boxes overlap the one above them, as "a/b" pairs (one lane). */
  const overlaps = () =>
    js<string[]>(`
      const boxes = [...document.querySelectorAll("[data-row-key], [data-testid=memo-list-end]")].map((e) => {
        const r = e.getBoundingClientRect();
        return { key: e.getAttribute("data-row-key") || "end", top: r.top, bottom: r.bottom };
      }).sort((a, b) => a.top - b.top);
      const bad = [];
      for (let i = 1; i < boxes.length; i++) if (boxes[i].top < boxes[i - 1].bottom - 0.5) bad.push(boxes[i - 1].key + "/" + boxes[i].key);
      return bad;`);
  const scrollTo = (where: "top" | "end") => js("const s = document.querySelector('[data-testid=memo-list-scroll]'); s.scrollTo(0, arguments[0] === 'end' ? s.scrollHeight : 0)", where);
  // Rows draw their content in idle moments and are measured after; a busy machine takes a while, but the
  // list must come right on its own (the fault was a layout that stayed broken).
  const settled = async (what: string) => {
    await new Promise((r) => setTimeout(r, 500));
    let last: string[] = [];
    await waitFor(async () => (last = await overlaps()).length === 0, 30_000, what).catch(() => undefined);
    expect(last, what).toEqual([]);
  };

  it("keeps cards apart after the window narrows to 900 px and widens again", async () => {
    const token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
    // Paragraphs that wrap onto more lines at 900 px than at 1,600 px, so every card changes height.
    const long: string[] = [];
    for (let i = 0; i < 6; i++) {
      const text = `Wrapping memo ${i} #wrap\n\n${"Words that wrap differently at each window width. ".repeat(6 + i * 5)}`;
      long.push((await call<{ name: string }>("MemoService/CreateMemo", { memo: { content: text, visibility: "PRIVATE" } }, token)).name);
    }
    await goHome("?filter=tagSearch:wrap");
    await waitForCards((c) => c.length === long.length, "the wrapping memos");
    await app.driver.manage().window().setRect({ width: 1600, height: 1000 });
    await settled("cards apart at 1,600 px");
    for (const width of [900, 1600]) {
      await app.driver.manage().window().setRect({ width, height: 1000 });
      expect(await js<number>("return window.innerWidth")).toBeLessThanOrEqual(width);
      await settled(`cards apart at the top of the list at ${width} px`);
      await scrollTo("end");
      await settled(`cards and the total apart at the end of the list at ${width} px`);
      await scrollTo("top");
    }
    await app.driver.manage().window().setRect({ width: 1200, height: 1000 });
  });
});
