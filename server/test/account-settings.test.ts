// The account section's server calls: general preferences by field mask, phone binding with the printed
// code, account deletion checked against the bound phone, and the checks of avatar and e-mail updates.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let admin: Session;
beforeAll(async () => {
  // With the fake AI: the statistics read its insight overview.
  server = await startTestServer({ ai: {} });
  admin = await signUp(server.url, "root");
});
afterAll(() => server.stop());

const codeFor = (phone: string) => [...server.logs].reverse().find((l) => l.startsWith(`[sms] +86${phone} code `))?.slice(-6);
const other = (code: string) => (code === "000000" ? "111111" : "000000");

describe("general preferences", () => {
  it("writes only the masked fields and keeps the others", async () => {
    const s = await signUp(server.url, "prefs");
    const name = `${s.user}/settings/GENERAL`;
    const write = (value: Record<string, unknown>, paths: string[]) =>
      s.users.updateUserSetting({ setting: { name, value: { case: "generalSetting", value: value as never } }, updateMask: { paths } });
    await write({ fontSize: "19", lineWidth: "880", spellCheck: true }, ["font_size", "spell_check"]);
    await write({ todoReminderTime: "07:05", todoReminderMuted: true, navigationOrder: ["memos", "walk"], navigationHidden: ["todo"], reviewLuhmannDisposition: "archive" }, [
      "todo_reminder_time",
      "todo_reminder_muted",
      "navigation_order",
      "navigation_hidden",
      "review_luhmann_disposition",
    ]);
    const got = await s.users.getUserSetting({ name });
    expect(got.value.case).toBe("generalSetting");
    const g = got.value.value as Record<string, unknown>;
    expect(g).toMatchObject({
      fontSize: "19",
      lineWidth: "",
      spellCheck: true,
      todoReminderTime: "07:05",
      todoReminderMuted: true,
      navigationOrder: ["memos", "walk"],
      navigationHidden: ["todo"],
      reviewLuhmannDisposition: "archive",
    });
  });
});

describe("phone binding", () => {
  it("binds with the printed code, refuses a wrong one and a number held by another account", async () => {
    const s = await signUp(server.url, "binder");
    const phone = "13700000011";
    await s.auth.sendSmsCode({ phone });
    const code = codeFor(phone)!;
    expect((await codeOf(s.auth.bindPhone({ phone, code: other(code) }))).message).toContain("invalid verification code");
    await s.auth.bindPhone({ phone, code });
    expect((await s.auth.getCurrentUserBindings({})).phone).toBe(phone);
    const again = await signUp(server.url, "second-binder");
    const taken = await codeOf(again.auth.bindPhone({ phone, code: "123456" }));
    expect(taken.code).toBe("AlreadyExists");
    expect((await codeOf(s.auth.bindPhone({ phone: "12345", code: "123456" }))).message).toContain("invalid phone number format");
  });
});

describe("account deletion", () => {
  it("needs the code sent to the bound phone, and none without a phone", async () => {
    const s = await signUp(server.url, "leaver");
    const phone = "13700000022";
    await s.auth.sendSmsCode({ phone });
    await s.auth.bindPhone({ phone, code: codeFor(phone)! });
    expect((await codeOf(s.users.requestAccountDeletion({ smsCode: "" }))).code).toBe("InvalidArgument");
    // An empty number means the bound one.
    const before = codeFor(phone);
    await s.auth.sendSmsCode({ phone: "" });
    const code = codeFor(phone)!;
    expect(server.logs.filter((l) => l.startsWith(`[sms] +86${phone} code `))).toHaveLength(2);
    expect((await codeOf(s.users.requestAccountDeletion({ smsCode: other(code) }))).message).toContain("invalid verification code");
    const info = await s.users.requestAccountDeletion({ smsCode: code });
    expect(info.status).toBe("PENDING");
    expect(before).toBeDefined();

    const plain = await signUp(server.url, "plain-leaver");
    expect((await codeOf(plain.users.getAccountDeletionRequest({}))).code).toBe("NotFound");
    const pending = await plain.users.requestAccountDeletion({ smsCode: "" });
    expect(pending.status).toBe("PENDING");
    const days = (Number(pending.purgeAt!.seconds) - Number(pending.requestedAt!.seconds)) / 86_400;
    expect(days).toBe(7);
    expect((await plain.users.getAccountDeletionRequest({})).purgeAt).toEqual(pending.purgeAt);
    await plain.users.cancelAccountDeletion({});
    expect((await codeOf(plain.users.cancelAccountDeletion({}))).code).toBe("FailedPrecondition");
  });
});

describe("user updates", () => {
  it.each([
    ["avatar_url", { avatarUrl: "https://example.com/a.png" }, "avatar must be an image data URL"],
    ["avatar_url", { avatarUrl: `data:image/jpeg;base64,${"A".repeat(2_000_001)}` }, "avatar too large"],
    ["email", { email: "not-an-address" }, "invalid email address"],
    ["email", { email: "a b@example.com" }, "invalid email address"],
    ["email", { email: "ann@localhost" }, "invalid email address"],
  ])("refuses %s %#", async (path, fields, message) => {
    const err = await codeOf(admin.users.updateUser({ user: { name: admin.user, ...fields }, updateMask: { paths: [path] } }));
    expect(err).toEqual({ code: "InvalidArgument", message });
  });

  it("stores a data-URL avatar, a well-formed e-mail and an empty one", async () => {
    const avatar = "data:image/jpeg;base64,/9j/4AAQ";
    const u = await admin.users.updateUser({ user: { name: admin.user, avatarUrl: avatar, email: "ann@example.com" }, updateMask: { paths: ["avatar_url", "email"] } });
    expect(u.avatarUrl).toBe(avatar);
    expect(u.email).toBe("ann@example.com");
    expect((await admin.users.updateUser({ user: { name: admin.user, email: "" }, updateMask: { paths: ["email"] } })).email).toBe("");
  });
});

describe("insight overview", () => {
  it("counts the user's own tags by fortnight and in all, and needs a session", async () => {
    const s = await signUp(server.url, "tagger");
    for (const content of ["#work one", "#work two #idea", "#work/deep three"]) await s.memos.createMemo({ memo: { content } });
    const other = await signUp(server.url, "other-tagger");
    await other.memos.createMemo({ memo: { content: "#work not mine" } });
    const res = await fetch(`${server.url}/api/v1/ai/insight/overview`, { headers: { Authorization: `Bearer ${s.accessToken}` } });
    expect(res.status).toBe(200);
    const body = (await res.json()) as { tagTrends: { tag: string; recent: number; previous: number; total: number; lastUsedTs: number }[]; tagDistribution: unknown[] };
    expect(body.tagDistribution).toEqual([
      { tag: "work", count: 2 },
      { tag: "idea", count: 1 },
      { tag: "work/deep", count: 1 },
    ]);
    const work = body.tagTrends.find((t) => t.tag === "work")!;
    expect(work).toMatchObject({ recent: 2, previous: 0, total: 2 });
    expect(Math.abs(work.lastUsedTs - Date.now() / 1000)).toBeLessThan(60);
    expect((await fetch(`${server.url}/api/v1/ai/insight/overview`)).status).toBe(401);
  });
});
