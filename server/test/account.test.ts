import { createClient } from "@connectrpc/connect";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { InstanceService, ShortcutService, UserService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codeOf, signUp, startTestServer, transport, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

describe("instance", () => {
  it("tells a new client whether the instance has users and keeps storage settings to administrators", async () => {
    const anon = createClient(InstanceService, transport(server.url));
    const profile = await anon.getInstanceProfile({});
    expect(profile.initialized).toBe(true);
    expect(profile.instanceUrl).toBe(server.url);
    const general = await anon.getInstanceSetting({ name: "instance/settings/GENERAL" });
    expect(general.value.case).toBe("generalSetting");
    const related = await anon.getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
    expect(related.value.case === "memoRelatedSetting" && related.value.value.reactions.length).toBeGreaterThan(0);
    expect((await codeOf(anon.getInstanceSetting({ name: "instance/settings/STORAGE" }))).code).toBe("Unauthenticated");
    expect((await codeOf(bob.client(InstanceService).getInstanceSetting({ name: "instance/settings/STORAGE" }))).code).toBe("PermissionDenied");
    expect((await codeOf(bob.client(InstanceService).updateInstanceSetting({ setting: general }))).code).toBe("PermissionDenied");
    expect((await alice.client(InstanceService).getInstanceSetting({ name: "instance/settings/STORAGE" })).value.case).toBe("storageSetting");
    expect((await codeOf(anon.getInstanceSetting({ name: "instance/settings/NOPE" }))).code).toBe("InvalidArgument");
  });
});

describe("users and their settings", () => {
  it("changes exactly the masked general-setting fields", async () => {
    const name = `${alice.user}/settings/GENERAL`;
    await alice.users.updateUserSetting({
      setting: { name, value: { case: "generalSetting", value: { timezone: "Asia/Shanghai", theme: "paper", locale: "en" } } },
      updateMask: { paths: ["timezone", "theme"] },
    });
    await alice.users.updateUserSetting({
      setting: { name, value: { case: "generalSetting", value: { theme: "", reviewTags: ["a"] } } },
      updateMask: { paths: ["review_tags"] },
    });
    const listed = await alice.users.listUserSettings({ parent: alice.user });
    const general = listed.settings.find((s) => s.value.case === "generalSetting");
    expect(general?.value.case === "generalSetting" && general.value.value).toMatchObject({
      timezone: "Asia/Shanghai",
      theme: "paper",
      locale: "",
      reviewTags: ["a"],
    });
    const bad = await codeOf(
      alice.users.updateUserSetting({ setting: { name, value: { case: "generalSetting", value: {} } }, updateMask: { paths: ["no_such"] } }),
    );
    expect(bad.code).toBe("InvalidArgument");
    expect((await codeOf(bob.users.listUserSettings({ parent: alice.user }))).code).toBe("PermissionDenied");
    expect((await codeOf(alice.users.getUserSetting({ name: `${alice.user}/settings/KEYBOARD_SHORTCUTS` }))).code).toBe("NotFound");
  });

  it("looks users up by id or user name and hides the e-mail from others", async () => {
    await alice.users.updateUser({ user: { name: alice.user, email: "a@example.org", displayName: "Alice" }, updateMask: { paths: ["email", "display_name"] } });
    const byName = await bob.users.getUser({ name: "users/alice" });
    expect(byName.name).toBe(alice.user);
    expect(byName.displayName).toBe("Alice");
    expect(byName.email).toBe("");
    expect((await alice.users.getUser({ name: alice.user })).email).toBe("a@example.org");
    expect((await codeOf(bob.users.updateUser({ user: { name: alice.user, displayName: "x" }, updateMask: { paths: ["display_name"] } }))).code).toBe(
      "PermissionDenied",
    );
    expect((await codeOf(bob.users.listUsers({}))).code).toBe("PermissionDenied");
    expect((await codeOf(createClient(UserService, transport(server.url)).getUser({ name: alice.user }))).code).toBe("Unauthenticated");
    const stats = await alice.users.getUserStats({ name: alice.user, timeZone: "Asia/Shanghai", omitMemoTimestamps: true });
    expect(stats.totalMemoCount).toBe(0);
  });

  it("counts memos per day in the asked time zone, UTC for the list of all users", async () => {
    const dora = await signUp(server.url, "dora");
    const times = ["2024-03-09T15:30:00Z", "2024-03-09T16:30:00Z", "2024-03-10T01:00:00Z"];
    for (const [i, t] of times.entries()) {
      const m = await dora.memos.createMemo({ memo: { content: i === 0 ? "one #a/b" : "more #a" } });
      const ms = Date.parse(t);
      await dora.memos.updateMemo({
        memo: { name: m.name, createTime: timestampFromMs(ms), displayTime: timestampFromMs(ms) },
        updateMask: { paths: ["create_time", "display_time"] },
      });
    }
    const shanghai = await dora.users.getUserStats({ name: dora.user, timeZone: "Asia/Shanghai" });
    expect(shanghai.totalMemoCount).toBe(3);
    expect(shanghai.memoCreateDayCounts).toEqual({ "2024-03-09": 1, "2024-03-10": 2 });
    expect(shanghai.memoDisplayDayCounts).toEqual({ "2024-03-09": 1, "2024-03-10": 2 });
    expect(shanghai.memoCreateTimestamps.map((t) => Number(t.seconds) * 1000).sort()).toEqual(times.map((t) => Date.parse(t)));
    expect(shanghai.tagCount).toEqual({ "a/b": 1, a: 2 });
    expect(shanghai.tagBranchCount).toEqual({ "a/b": 1, a: 3 });
    const all = await dora.users.listAllUserStats({ omitMemoTimestamps: true });
    const own = all.stats.find((x) => x.name === dora.user)!;
    expect(own.memoCreateDayCounts).toEqual({ "2024-03-09": 2, "2024-03-10": 1 });
    expect(own.memoCreateTimestamps).toEqual([]);
    expect((await codeOf(dora.users.getUserStats({ name: dora.user, timeZone: "Mars/Olympus" }))).code).toBe("InvalidArgument");
  });

  it("keeps saved filters per user and checks their filter text", async () => {
    const shortcuts = alice.client(ShortcutService);
    const s = await shortcuts.createShortcut({ parent: alice.user, shortcut: { title: "Work", filter: 'tag in ["work"]' } });
    expect((await shortcuts.listShortcuts({ parent: alice.user })).shortcuts.map((x) => x.name)).toEqual([s.name]);
    const huge = Array.from({ length: 996 }, () => "pinned").join(" && ");
    for (const filter of ["tag in [", "unknown_flag", huge, `tag in [${Array.from({ length: 1001 }, (_, i) => `"t${i}"`).join(", ")}]`]) {
      const err = await codeOf(shortcuts.createShortcut({ parent: alice.user, shortcut: { title: "Bad", filter } }));
      expect(err.code, filter.slice(0, 40)).toBe("InvalidArgument");
      const update = shortcuts.updateShortcut({ shortcut: { name: s.name, title: "Work", filter }, updateMask: { paths: ["filter"] } });
      expect((await codeOf(update)).code, filter.slice(0, 40)).toBe("InvalidArgument");
    }
    expect((await shortcuts.listShortcuts({ parent: alice.user })).shortcuts.map((x) => [x.name, x.filter])).toEqual([[s.name, 'tag in ["work"]']]);
    expect((await codeOf(bob.client(ShortcutService).deleteShortcut({ name: s.name }))).code).toBe("PermissionDenied");
  });
});

describe("plain endpoints", () => {
  it("records activity heartbeats", async () => {
    const post = (body: string, token = alice.accessToken) =>
      fetch(`${server.url}/api/v1/activity`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body,
      });
    expect((await post('{"module":"home"}')).status).toBe(200);
    expect((await post('{"module":"home"}', "stale")).status).toBe(401);
    expect((await post("{oops")).status).toBe(400);
    expect((await post('{"module":"DROP TABLE"}')).status).toBe(400);
  });

  it("feeds reading relations after a time, with the latest time", async () => {
    server.testing.addReadingRelation(alice.user, { memo: "memos/a", related: "memos/b", updatedTs: 1000 });
    server.testing.addReadingRelation(alice.user, { memo: "memos/a", related: "memos/c", updatedTs: 2000, status: "accepted", crossBook: true });
    server.testing.addReadingRelation(bob.user, { memo: "memos/x", related: "memos/y", updatedTs: 3000 });
    const get = async (since: string) => {
      const res = await fetch(`${server.url}/api/v1/reading-ai/relations-sync?since=${since}`, {
        headers: { Authorization: `Bearer ${alice.accessToken}` },
      });
      return { status: res.status, json: (await res.json()) as { relations: { related: string }[]; maxTs: number } };
    };
    const all = await get("0");
    expect(all.json.relations.map((r) => r.related)).toEqual(["memos/b", "memos/c"]);
    expect(all.json.maxTs).toBe(2000);
    expect(all.json.relations[1]).toEqual({
      memo: "memos/a",
      related: "memos/c",
      kind: "support",
      crossBook: true,
      reason: "",
      source: "ai",
      status: "accepted",
      lineHash: "",
      updatedTs: 2000,
    });
    expect((await get("2000")).json).toEqual({ relations: [], maxTs: 2000 });
    expect((await get("-1")).status).toBe(400);
  });
});
