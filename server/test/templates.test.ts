import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

describe("templates", () => {
  it("raises the revision by one per accepted change and refuses stale revisions with Aborted", async () => {
    const t = alice.templates;
    const parent = alice.user;
    const start = await t.listTemplates({ parent });
    expect(start.revision).toBe(0n);

    const created = await t.upsertTemplate({
      parent,
      template: { name: "", title: "Daily", content: "## Done\n", order: 1 },
      expectedRevision: 0n,
      templateId: "tpl-daily",
    });
    expect(created.name).toBe(`${parent}/templates/tpl-daily`);
    expect(created.version).toBe(1n);

    const updated = await t.upsertTemplate({ parent, template: { name: created.name, title: "Daily log", content: "x" }, expectedRevision: 1n });
    expect(updated.version).toBe(2n);
    expect(updated.order).toBe(1);

    const stale = await codeOf(t.upsertTemplate({ parent, template: { name: created.name, title: "lost", content: "y" }, expectedRevision: 1n }));
    expect(stale.code).toBe("Aborted");
    expect((await codeOf(t.deleteTemplate({ name: created.name, expectedRevision: 0n }))).code).toBe("Aborted");
    let now = await t.listTemplates({ parent });
    expect(now.revision).toBe(2n);
    expect(now.templates.map((x) => x.title)).toEqual(["Daily log"]);

    await t.updateTemplateSettings({
      parent,
      settings: { hiddenBuiltinIds: ["journal", "meeting"], defaultFor: { scenario: "new", templateId: "builtin:journal" } },
      expectedRevision: 2n,
    });
    now = await t.listTemplates({ parent });
    expect(now.revision).toBe(3n);
    // Choosing a hidden built-in as a default shows it again.
    expect(now.hiddenBuiltinIds).toEqual(["meeting"]);
    expect(now.defaultTemplates.map((d) => [d.scenario, d.templateId])).toEqual([["new", "builtin:journal"]]);

    // A stale settings change is refused and changes neither the settings nor the revision.
    const staleSettings = t.updateTemplateSettings({ parent, settings: { hiddenBuiltinIds: [], defaultFor: { scenario: "new", templateId: "" } }, expectedRevision: 2n });
    expect((await codeOf(staleSettings)).code).toBe("Aborted");
    now = await t.listTemplates({ parent });
    expect([now.revision, now.hiddenBuiltinIds, now.defaultTemplates.length]).toEqual([3n, ["meeting"], 1]);

    await t.deleteTemplate({ name: created.name, expectedRevision: 3n });
    expect((await t.listTemplates({ parent })).revision).toBe(4n);
  });

  it("answers NotFound for updates and deletes of missing templates and keeps users apart", async () => {
    const parent = alice.user;
    const missing = `${parent}/templates/never`;
    const start = (await alice.templates.listTemplates({ parent })).revision;
    expect((await codeOf(alice.templates.upsertTemplate({ parent, template: { name: missing, title: "x", content: "" } }))).code).toBe("NotFound");
    expect((await codeOf(alice.templates.deleteTemplate({ name: missing }))).code).toBe("NotFound");
    expect((await alice.templates.listTemplates({ parent })).revision).toBe(start);
    const before = (await alice.templates.listTemplates({ parent })).revision;
    expect((await codeOf(bob.templates.listTemplates({ parent }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.templates.upsertTemplate({ parent, template: { name: "", title: "x", content: "" } }))).code).toBe("PermissionDenied");
    expect((await alice.templates.listTemplates({ parent })).revision).toBe(before);
    const dup = await alice.templates.upsertTemplate({ parent, template: { name: "", title: "a", content: "" }, templateId: "same" });
    expect((await codeOf(alice.templates.upsertTemplate({ parent, template: { name: "", title: "b", content: "" }, templateId: "same" }))).code).toBe(
      "AlreadyExists",
    );
    expect(dup.name).toBe(`${parent}/templates/same`);
  });
});
