// Templates offline: the cache and queue rules as tables, then devices on real SQLite files against the
// stand-in server (revisions, conflicts and "Sync mine", deletes made elsewhere, a create whose answer was lost,
// a conflicted cache across a restart).

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { TemplateService } from "@quorvale/proto";
import {
  addRevision,
  applyTemplateOp,
  emptyTemplateCache,
  readTemplateCache,
  readTemplateQueue,
  type NewTemplateOp,
  type TemplateCache,
} from "../../src/sync/templates";
import { signIn, type Account, type Profile } from "./testing/profile";
import { waitFor, World } from "./testing/world";

const entry = (name: string, title: string, order = 0, aiSpec = "") => ({ name, title, content: `# ${title}`, order, aiSpec });

describe("template cache rules", () => {
  const base: TemplateCache = {
    ...emptyTemplateCache(),
    templates: [entry("u/templates/a", "A", 1, "spec-a"), entry("u/templates/b", "B", 2)],
    hiddenBuiltinIds: ["wbs", "reading"],
    defaultTemplates: [{ scenario: "new", templateId: "u/templates/a" }],
    revision: "4",
  };
  const cases: [string, NewTemplateOp, Partial<TemplateCache>][] = [
    [
      "an update keeps the order when the new one is 0 and the AI instructions when none are given",
      { kind: "update", name: "u/templates/a", title: "A2", content: "x", order: 0 },
      { templates: [{ name: "u/templates/a", title: "A2", content: "x", order: 1, aiSpec: "spec-a" }, base.templates[1]!] },
    ],
    [
      "a create appends, with empty text for missing fields",
      { kind: "create", name: "u/templates/c", order: 3 },
      { templates: [...base.templates, { name: "u/templates/c", title: "", content: "", order: 3, aiSpec: "" }] },
    ],
    [
      "a delete drops the template and the defaults naming it",
      { kind: "delete", name: "u/templates/a" },
      { templates: [base.templates[1]!], defaultTemplates: [] },
    ],
    [
      "a hidden built-in chosen as default is shown again",
      { kind: "settings", hiddenBuiltinIds: ["wbs", "reading"], defaultTemplate: { scenario: "new", templateId: "builtin:reading" } },
      { hiddenBuiltinIds: ["wbs"], defaultTemplates: [{ scenario: "new", templateId: "builtin:reading" }] },
    ],
    [
      "an empty id removes the scenario's default; missing hidden ids mean none",
      { kind: "settings", defaultTemplate: { scenario: "new", templateId: "" } },
      { hiddenBuiltinIds: [], defaultTemplates: [] },
    ],
    [
      "a binding of a new scenario is appended",
      { kind: "settings", hiddenBuiltinIds: ["aar"], defaultTemplate: { scenario: "daily", templateId: "u/templates/b" } },
      {
        hiddenBuiltinIds: ["aar"],
        defaultTemplates: [
          { scenario: "new", templateId: "u/templates/a" },
          { scenario: "daily", templateId: "u/templates/b" },
        ],
      },
    ],
  ];
  it.each(cases)("%s", (_label, op, changed) => {
    expect(applyTemplateOp(base, op)).toEqual({ ...base, ...changed });
    // The cache it was applied to is left as it was.
    expect(base.templates[0]).toEqual(entry("u/templates/a", "A", 1, "spec-a"));
  });

  it.each([
    ["not JSON", "{", null],
    ["not an object", "[1]", null],
    [
      "odd fields",
      JSON.stringify({
        templates: [{ name: "n", title: "t", content: "c", order: "9" }, { name: "n2", title: 5, content: "c" }, null],
        hiddenBuiltinIds: ["aar", 3],
        defaultTemplates: [{ scenario: "new", templateId: "" }, { scenario: "new", templateId: "n" }, { scenario: 1, templateId: "n" }],
        revision: "-3",
        conflict: "true",
      }),
      {
        templates: [{ name: "n", title: "t", content: "c", order: 0, aiSpec: "" }],
        hiddenBuiltinIds: ["aar"],
        defaultTemplates: [{ scenario: "new", templateId: "n" }],
        revision: "0",
        conflict: false,
      },
    ],
    ["missing fields", "{}", emptyTemplateCache()],
  ])("reads a cache with %s", (_label, text, expected) => {
    expect(readTemplateCache(text)).toEqual(expected);
  });

  it("reads only well-formed queued operations, and nothing from unreadable text", () => {
    const good = { kind: "delete", id: "1", expectedRevision: "3", name: "n" };
    expect(readTemplateQueue(JSON.stringify([good, { kind: "rename", id: "2", expectedRevision: "3" }, { kind: "delete", id: 3, expectedRevision: "3" }, { kind: "delete", id: "4" }]))).toEqual([good]);
    expect(readTemplateQueue("not json")).toEqual([]);
    expect(readTemplateQueue('{"kind":"delete"}')).toEqual([]);
  });

  it("counts revisions as 64-bit integers", () => {
    expect(addRevision("9007199254740993", 1)).toBe("9007199254740994");
    expect(addRevision("7", 1)).toBe("8");
    expect(addRevision("junk", 2)).toBe("2");
  });
});

describe("template sync against the stand-in", () => {
  vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });
  let world: World;
  beforeAll(async () => {
    world = await new World().start();
  });
  afterAll(() => world.close());

  async function service(account: Account) {
    const token = await signIn(world.url, account);
    const bearer: Interceptor = (next) => (req) => {
      req.header.set("Authorization", `Bearer ${token}`);
      return next(req);
    };
    return createClient(TemplateService, createConnectTransport({ baseUrl: world.url, httpVersion: "1.1", interceptors: [bearer] }));
  }

  const cache = async (p: Profile) => p.m.loadTemplateCache(p.user);
  const queue = async (p: Profile) => p.m.loadTemplateQueue(p.user);
  const sentChanges = (p: Profile) => p.warnings.filter((w) => String(w[0]).startsWith("[sync] 模板"));

  /** An account whose server set is at `revision`, with two templates, and a device that has read it. */
  async function setUp(revision: number) {
    const [a, b, account] = await world.pair();
    const server = await service(account);
    const parent = account.user;
    const one = await server.upsertTemplate({ parent, template: { name: "", title: "One", content: "### A\n", order: 1 }, templateId: "one", expectedRevision: 0n });
    const two = await server.upsertTemplate({ parent, template: { name: "", title: "Two", content: "### B\n", order: 2, aiSpec: "keep" }, templateId: "two", expectedRevision: 1n });
    for (let r = 2; r < revision; r++) await server.updateTemplateSettings({ parent, settings: { hiddenBuiltinIds: [] }, expectedRevision: BigInt(r) });
    await a.cycle();
    await b.cycle();
    expect((await cache(a))?.revision).toBe(String(revision));
    return { a, b, server, parent, one: one.name, two: two.name };
  }

  const scenarios: [string, () => Promise<void>][] = [
    [
      "an offline create queues the cache's revision, shows at once with the next order, and is sent with its own id",
      async () => {
        const { a, server, parent } = await setUp(7);
        a.setOnline(false);
        const saved = await a.m.saveTemplateOffline(a.user, { title: "Three", content: "### C\n" });
        const [op] = await queue(a);
        expect(op).toMatchObject({ kind: "create", expectedRevision: "7", name: saved.name, order: 3 });
        expect(saved.name).toBe(`${parent}/templates/${op!.templateId}`);
        expect((await cache(a))?.revision).toBe("8");
        expect((await a.m.getTemplatesSnapshot(a.user))?.pendingNames).toEqual([saved.name]);
        expect((await a.cycle()).templatesChanged).toBe(false);
        expect(await queue(a)).toHaveLength(1);

        a.setOnline(true);
        expect((await a.cycle()).templatesChanged).toBe(true);
        expect(await queue(a)).toEqual([]);
        const list = await server.listTemplates({ parent });
        expect(list.revision).toBe(8n);
        expect(list.templates.map((t) => [t.name, t.title, t.order])).toContainEqual([saved.name, "Three", 3]);
        expect((await cache(a))?.revision).toBe("8");
      },
    ],
    [
      "two queued updates go in order; a server two changes ahead conflicts once, and Sync mine renumbers and syncs at once",
      async () => {
        const { a, b, server, parent, one, two } = await setUp(8);
        a.setOnline(false);
        await a.m.saveTemplateOffline(a.user, { name: one, title: "One by A", content: "### A\n" });
        await a.m.deleteTemplateOffline(a.user, two);
        expect((await queue(a)).map((o) => o.expectedRevision)).toEqual(["8", "9"]);

        await b.m.saveTemplateOffline(b.user, { title: "By B", content: "### B2\n" });
        await b.m.updateTemplateSettingsOffline(b.user, ["wbs"]);
        await b.cycle();
        expect((await server.listTemplates({ parent })).revision).toBe(10n);

        a.setOnline(true);
        await a.cycle();
        const conflicted = await cache(a);
        expect(conflicted).toMatchObject({ revision: "12", conflict: true, hiddenBuiltinIds: ["wbs"] });
        expect(conflicted?.templates.map((t) => t.title)).toEqual(["One by A", "By B"]);
        expect(a.toasts).toEqual(["neutral:template.sync.conflict"]);
        expect(a.toastActions.map((t) => t.label)).toEqual(["template.sync.retry"]);

        await a.cycle();
        await a.cycle();
        expect(a.toasts).toHaveLength(1);
        expect((await server.listTemplates({ parent })).revision).toBe(10n);
        expect(await queue(a)).toHaveLength(2);

        a.toastActions[0]!.run();
        await waitFor(async () => (await queue(a)).length === 0, 5000, "the rebased queue to drain");
        const list = await server.listTemplates({ parent });
        expect(list.revision).toBe(12n);
        expect(list.templates.map((t) => t.title).sort()).toEqual(["By B", "One by A"]);
        expect(list.hiddenBuiltinIds).toEqual(["wbs"]);
        await waitFor(async () => (await cache(a))?.revision === "12" && !(await cache(a))?.conflict, 5000, "a clean cache");
        await b.cycle();
        expect((await cache(b))?.templates.map((t) => t.title).sort()).toEqual(["By B", "One by A"]);
      },
    ],
    [
      "a delete of a template deleted elsewhere is dropped and counted as sent",
      async () => {
        const { a, b, server, parent, one } = await setUp(2);
        a.setOnline(false);
        await a.m.deleteTemplateOffline(a.user, one);
        await b.m.deleteTemplateOffline(b.user, one);
        await b.cycle();
        a.setOnline(true);
        await a.cycle();
        a.toastActions[0]!.run();
        await waitFor(async () => (await queue(a)).length === 0, 5000, "the drop");
        expect(sentChanges(a).map((w) => [w[0], w[1]])).toEqual([["[sync] 模板已在服务端删除，丢弃本地待推操作", one]]);
        const list = await server.listTemplates({ parent });
        expect(list.revision).toBe(3n);
        expect(list.templates.map((t) => t.title)).toEqual(["Two"]);
        await a.cycle();
        expect((await cache(a))?.templates.map((t) => t.title)).toEqual(["Two"]);
      },
    ],
    [
      "a create sent again after its answer was lost ends as one template and an empty queue",
      async () => {
        const { a, server, parent } = await setUp(2);
        a.setOnline(false);
        const saved = await a.m.saveTemplateOffline(a.user, { title: "Once", content: "### O\n", aiSpec: "spec" });
        a.setOnline(true);
        a.faults.loseAnswerOf.add("upsertTemplate");
        await a.cycle();
        expect(sentChanges(a).map((w) => w[0])).toEqual(["[sync] 模板推送失败，下一轮重试"]);
        expect(await queue(a)).toHaveLength(1);
        await a.cycle();
        expect(a.toasts).toEqual(["neutral:template.sync.conflict"]);
        a.toastActions[0]!.run();
        await waitFor(async () => (await queue(a)).length === 0, 5000, "the replayed create");
        const list = await server.listTemplates({ parent });
        expect(list.templates.filter((t) => t.title === "Once").map((t) => [t.name, t.aiSpec])).toEqual([[saved.name, "spec"]]);
        expect(list.templates).toHaveLength(3);
        expect(list.revision).toBe(4n);
      },
    ],
    [
      "a conflicted cache tells again on the first cycle after a restart, and Sync mine still works",
      async () => {
        const { a, b, server, parent, one } = await setUp(2);
        a.setOnline(false);
        await a.m.saveTemplateOffline(a.user, { name: one, title: "Renamed by A", content: "### A\n" });
        await b.m.saveTemplateOffline(b.user, { title: "By B", content: "x" });
        await b.cycle();
        a.setOnline(true);
        await a.cycle();
        expect(a.toasts).toHaveLength(1);
        await a.restart();
        await a.cycle();
        await a.cycle();
        expect(a.toasts).toEqual(["neutral:template.sync.conflict", "neutral:template.sync.conflict"]);
        a.toastActions[1]!.run();
        await waitFor(async () => (await queue(a)).length === 0, 5000, "the queue after the restart");
        expect((await server.listTemplates({ parent })).templates.map((t) => t.title)).toEqual(["Renamed by A", "Two", "By B"]);
      },
    ],
  ];
  it.each(scenarios)("%s", async (_label, run) => run());

  it("keeps an operation queued during a refresh, and never lays a server list over a queue", async () => {
    const { a, server, parent } = await setUp(2);
    const list = server.listTemplates.bind(server);
    // A template saved on this device while the list request is under way.
    a.m.configureSync({
      templateClient: {
        ...a.m.syncEnv.templateClient,
        listTemplates: async (req) => {
          const answer = await list(req as never);
          await a.m.saveTemplateOffline(a.user, { title: "Meanwhile", content: "m" });
          return answer;
        },
      },
    });
    expect(await a.m.syncTemplates(a.user)).toMatchObject({ changed: false });
    expect((await cache(a))?.templates.map((t) => t.title)).toEqual(["One", "Two", "Meanwhile"]);
    expect(await queue(a)).toHaveLength(1);
    expect((await server.listTemplates({ parent })).revision).toBe(2n);
  });
});
