import { afterAll, beforeAll, describe, expect, it } from "vitest";
import Database from "better-sqlite3";
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { createClient } from "@connectrpc/connect";
import {
  AuthService,
  FeedbackReply_Author,
  Feedback_Status,
  Feedback_Type,
  FeedbackService,
  IdentityProvider_Type,
  IdentityProviderService,
  InstanceService,
  InstanceSetting_StorageSetting_StorageType,
  ActivityService,
  User_Role,
  UserNotification_Status,
  UserNotification_Type,
  UserService,
} from "@quorvale/proto";
import { parseExcludedIds } from "../src/opsStats.js";
import { safeNotificationLink, SECRET_MASK } from "../src/admin.js";
import { bearer, codeOf, localId, signUp, startTestServer, transport, type Session, type TestServer } from "./helpers.js";

describe("exclusion ids and notification links", () => {
  it.each([
    ["19，34 35,ab,-2", [19, 34, 35]],
    ["", []],
    ["0, 1.5, 7", [7]],
    ["  8\t8\n9 ", [8, 9]],
  ])("exclude %j keeps %j", (text, ids) => {
    expect(parseExcludedIds(text)).toEqual(ids);
  });

  it.each([
    ["", true],
    ["/random-review", true],
    ["/todo?view=today#x", true],
    ["https://example.com/news", true],
    ["http://127.0.0.1:8080/", true],
    ["mailto:team@example.com", true],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["data:text/html,<script>", false],
    ["//evil.example/path", false],
    ["/\\evil.example", false],
    ["file:///etc/passwd", false],
    ["ftp://example.com", false],
    ["example.com", false],
  ])("link %j allowed: %s", (link, ok) => {
    expect(safeNotificationLink(link)).toBe(ok);
  });
});

describe("administrators' calls", () => {
  let server: TestServer;
  let admin: Session;
  let bob: Session;
  const db = () => new Database(join(server.dataDir, "standin.db"), { readonly: true });
  const plain = (s: Session, method: string, path: string, body?: unknown) =>
    fetch(`${server.url}${path}`, {
      method,
      headers: { Authorization: `Bearer ${s.accessToken}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  beforeAll(async () => {
    server = await startTestServer();
    admin = await signUp(server.url, "root");
    bob = await signUp(server.url, "bob");
  });
  afterAll(async () => {
    await server.stop();
  });

  it("refuses every administrators' call of a normal user and changes nothing", async () => {
    const instance = bob.client(InstanceService);
    const idp = bob.client(IdentityProviderService);
    const feedback = bob.client(FeedbackService);
    const mine = await feedback.createFeedback({ feedback: { type: Feedback_Type.BUG, content: "broken" } });
    const before = await admin.client(InstanceService).getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
    const rpcs: [string, () => Promise<unknown>][] = [
      ["ListUsers", () => bob.users.listUsers({})],
      ["UpdateUser role", () => bob.users.updateUser({ user: { name: bob.user, role: User_Role.ADMIN }, updateMask: { paths: ["role"] } })],
      ["UpdateUser state", () => bob.users.updateUser({ user: { name: admin.user, state: 2 }, updateMask: { paths: ["state"] } })],
      ["DeleteUser", () => bob.users.deleteUser({ name: admin.user })],
      ["CreateSystemNotification", () => bob.users.createSystemNotification({ title: "hi", content: "", link: "" })],
      [
        "UpdateInstanceSetting",
        () =>
          instance.updateInstanceSetting({
            setting: { name: "instance/settings/MEMO_RELATED", value: { case: "memoRelatedSetting", value: { contentLengthLimit: 5, reactions: ["x"] } } },
          }),
      ],
      ["GetInstanceSetting STORAGE", () => instance.getInstanceSetting({ name: "instance/settings/STORAGE" })],
      ["CreateIdentityProvider", () => idp.createIdentityProvider({ identityProvider: { title: "x", type: IdentityProvider_Type.OAUTH2, config: { config: { case: "oauth2Config", value: { clientId: "c" } } } } })],
      ["DeleteIdentityProvider", () => idp.deleteIdentityProvider({ name: "identity-providers/1" })],
      ["UpdateFeedback", () => feedback.updateFeedback({ feedback: { name: mine.name, status: Feedback_Status.CLOSED }, updateMask: { paths: ["status"] } })],
    ];
    for (const [label, call] of rpcs) {
      expect((await codeOf(call())).code, label).toBe("PermissionDenied");
    }
    const routes: [string, string, unknown?][] = [
      ["GET", "/api/v1/ai/settings"],
      ["PATCH", "/api/v1/ai/settings", { model: "m", enabled: true }],
      ["POST", "/api/v1/ai/test-connection", { baseUrl: "http://127.0.0.1:9", model: "m" }],
      ["GET", "/api/v1/admin/ops-stats?tz=UTC"],
    ];
    for (const [method, path, body] of routes) {
      expect((await plain(bob, method, path, body)).status, `${method} ${path}`).toBe(403);
    }
    const after = await admin.client(InstanceService).getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
    expect(after).toEqual(before);
    const d = db();
    try {
      expect(d.prepare("SELECT role FROM user WHERE username = 'bob'").get()).toEqual({ role: "USER" });
      expect(d.prepare("SELECT state FROM user WHERE username = 'root'").get()).toEqual({ state: "NORMAL" });
      expect(d.prepare("SELECT COUNT(*) AS n FROM user_notification").get()).toEqual({ n: 0 });
      expect(d.prepare("SELECT value FROM instance_setting WHERE key = 'AI'").get()).toBeUndefined();
      expect(d.prepare("SELECT status FROM feedback WHERE id = ?").get(Number(mine.name.split("/")[1]))).toEqual({ status: "OPEN" });
    } finally {
      d.close();
    }
  });

  it("answers both secrets as the mask and keeps them when the mask or nothing is saved", async () => {
    const instance = admin.client(InstanceService);
    const storage = (secret: string) =>
      instance.updateInstanceSetting({
        setting: {
          name: "instance/settings/STORAGE",
          value: {
            case: "storageSetting",
            value: {
              storageType: InstanceSetting_StorageSetting_StorageType.S3,
              uploadSizeLimitMb: 32n,
              filepathTemplate: "assets/{timestamp}_{filename}",
              s3Config: { accessKeyId: "AKIA", accessKeySecret: secret, endpoint: "https://s3.example", region: "r", bucket: "b" },
            },
          },
        },
      });
    const stored = () => {
      const d = db();
      try {
        const s3 = JSON.parse((d.prepare("SELECT value FROM instance_setting WHERE key = 'STORAGE'").get() as { value: string }).value).s3Config;
        const ai = JSON.parse((d.prepare("SELECT value FROM instance_setting WHERE key = 'AI'").get() as { value: string }).value);
        return { s3: s3.accessKeySecret, ai: ai.apiKey };
      } finally {
        d.close();
      }
    };
    const answer = await storage("s3-secret");
    expect(answer.value.case === "storageSetting" && answer.value.value.s3Config?.accessKeySecret).toBe(SECRET_MASK);
    let ai = (await (await plain(admin, "PATCH", "/api/v1/ai/settings", { baseUrl: "http://localhost:11434", apiKey: "sk-live", model: "m1" })).json()) as Record<string, unknown>;
    expect(ai.apiKey).toBe(SECRET_MASK);
    expect(stored()).toEqual({ s3: "s3-secret", ai: "sk-live" });

    for (const kept of [SECRET_MASK, ""]) {
      const read = await instance.getInstanceSetting({ name: "instance/settings/STORAGE" });
      expect(read.value.case === "storageSetting" && read.value.value.s3Config?.accessKeySecret).toBe(SECRET_MASK);
      await storage(kept);
      ai = (await (await plain(admin, "GET", "/api/v1/ai/settings")).json()) as Record<string, unknown>;
      expect(ai.apiKey).toBe(SECRET_MASK);
      expect((await plain(admin, "PATCH", "/api/v1/ai/settings", { ...ai, apiKey: kept, model: "m2" })).status).toBe(200);
      expect(stored()).toEqual({ s3: "s3-secret", ai: "sk-live" });
    }
    await storage("rotated");
    await plain(admin, "PATCH", "/api/v1/ai/settings", { apiKey: "sk-new" });
    expect(stored()).toEqual({ s3: "rotated", ai: "sk-new" });
  });

  it("checks the AI settings' values", async () => {
    for (const body of [{ timeout: 4 }, { timeout: 61 }, { rateLimit: 0 }, { rateLimit: 2.5 }, { baseUrl: "ftp://x" }, { enabled: "yes" }, [1]]) {
      expect((await plain(admin, "PATCH", "/api/v1/ai/settings", body)).status, JSON.stringify(body)).toBe(400);
    }
    const bad = await plain(admin, "POST", "/api/v1/ai/test-connection", { baseUrl: "file:///etc/passwd", model: "m" });
    expect(bad.status).toBe(400);
    // A local model server is allowed; nothing listens on port 9, so the answer is a failed connection.
    const local = await (await plain(admin, "POST", "/api/v1/ai/test-connection", { baseUrl: "http://127.0.0.1:9", model: "m", timeout: 5 })).json();
    expect(local).toMatchObject({ success: false, errorCode: "unreachable" });
  });

  it.each([16001, -1, 1.5])("refuses a content length limit of %s", async (limit) => {
    const instance = admin.client(InstanceService);
    const before = await instance.getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
    const res = await fetch(`${server.url}/memos.api.v1.InstanceService/UpdateInstanceSetting`, {
      method: "POST",
      headers: { Authorization: `Bearer ${admin.accessToken}`, "Content-Type": "application/json" },
      body: JSON.stringify({ setting: { name: "instance/settings/MEMO_RELATED", memoRelatedSetting: { contentLengthLimit: limit, reactions: ["👍"] } } }),
    });
    expect(res.status).toBe(400);
    expect(await instance.getInstanceSetting({ name: "instance/settings/MEMO_RELATED" })).toEqual(before);
  });

  it("keeps password sign-in on while no identity provider exists", async () => {
    const instance = admin.client(InstanceService);
    const general = (off: boolean) =>
      instance.updateInstanceSetting({
        setting: { name: "instance/settings/GENERAL", value: { case: "generalSetting", value: { disallowPasswordAuth: off } } },
      });
    expect((await codeOf(general(true))).code).toBe("FailedPrecondition");
    const idps = admin.client(IdentityProviderService);
    const made = await idps.createIdentityProvider({
      identityProvider: {
        title: "GitHub",
        type: IdentityProvider_Type.OAUTH2,
        config: { config: { case: "oauth2Config", value: { clientId: "cid", clientSecret: "csecret", authUrl: "https://a", tokenUrl: "https://t", userInfoUrl: "https://u", scopes: ["read:user"], fieldMapping: { identifier: "login" } } } },
      },
    });
    const listed = await idps.listIdentityProviders({});
    const cfg = listed.identityProviders[0]!.config!.config;
    expect(cfg.case === "oauth2Config" && [cfg.value.clientSecret, cfg.value.tokenUrl]).toEqual(["", "https://t"]);
    // An edit without a secret keeps the stored one.
    await idps.updateIdentityProvider({
      identityProvider: { name: made.name, title: "GH", config: { config: { case: "oauth2Config", value: { clientId: "cid2", authUrl: "https://a", tokenUrl: "https://t", userInfoUrl: "https://u" } } } },
      updateMask: { paths: ["title", "config"] },
    });
    await general(true);
    await general(false);
    await idps.deleteIdentityProvider({ name: made.name });
    expect((await idps.listIdentityProviders({})).identityProviders).toEqual([]);
  });

  it("computes the statistics without the excluded users", async () => {
    await bob.memos.createMemo({ memo: { content: "one" }, memoId: localId() });
    const stats = async (exclude: string) => (await (await plain(admin, "GET", `/api/v1/admin/ops-stats?tz=Asia/Shanghai&exclude=${encodeURIComponent(exclude)}`)).json()) as {
      memosTotal: number;
      users: { username: string; memos: number; status: string }[];
    };
    const all = await stats("");
    expect(all.users.find((u) => u.username === "bob")).toMatchObject({ memos: 1, status: "tried" });
    const bobId = Number(bob.user.split("/")[1]);
    const without = await stats(`ab,${bobId}，-2`);
    expect(without.memosTotal).toBe(all.memosTotal - 1);
    expect(without.users.map((u) => u.username)).not.toContain("bob");
  });
});

describe("system notifications, comments and feedback", () => {
  let server: TestServer;
  let admin: Session;
  let bob: Session;
  let carol: Session;

  beforeAll(async () => {
    server = await startTestServer();
    admin = await signUp(server.url, "root");
    bob = await signUp(server.url, "bob");
    carol = await signUp(server.url, "carol");
  });
  afterAll(async () => {
    await server.stop();
  });

  it("sends a system notification to every user and refuses unsafe links", async () => {
    for (const link of ["javascript:alert(1)", "//evil.example", "data:text/html,x"]) {
      expect((await codeOf(admin.users.createSystemNotification({ title: "t", content: "", link }))).code, link).toBe("InvalidArgument");
    }
    expect((await codeOf(admin.users.createSystemNotification({ title: "x".repeat(201), content: "", link: "" }))).code).toBe("InvalidArgument");
    const sent = await admin.users.createSystemNotification({ title: "  Update  ", content: "New things", link: "/random-review" });
    expect(sent.notificationCount).toBe(3);
    const list = await bob.users.listUserNotifications({ parent: bob.user });
    expect(list.notifications).toHaveLength(1);
    const n = list.notifications[0]!;
    expect(n.type).toBe(UserNotification_Type.SYSTEM_NOTIFICATION);
    expect(n.systemContent).toMatchObject({ title: "Update", content: "New things", link: "/random-review" });
    // Someone else's notification can be neither read, changed nor deleted.
    expect((await codeOf(carol.users.listUserNotifications({ parent: bob.user }))).code).toBe("PermissionDenied");
    expect((await codeOf(carol.users.deleteUserNotification({ name: n.name }))).code).toBe("PermissionDenied");
    await bob.users.updateUserNotification({ notification: { name: n.name, status: UserNotification_Status.ARCHIVED }, updateMask: { paths: ["status"] } });
    expect((await bob.users.listUserNotifications({ parent: bob.user })).notifications[0]!.status).toBe(UserNotification_Status.ARCHIVED);
    await bob.users.deleteUserNotification({ name: n.name });
    expect((await bob.users.listUserNotifications({ parent: bob.user })).notifications).toEqual([]);
  });

  it("notifies a memo's author of a comment, whose activity names both memos", async () => {
    const memo = await bob.memos.createMemo({ memo: { content: "public", visibility: 3 }, memoId: localId() });
    const comment = await carol.memos.createMemoComment({ name: memo.name, comment: { content: "nice" } });
    const n = (await bob.users.listUserNotifications({ parent: bob.user })).notifications.find((x) => x.type === UserNotification_Type.MEMO_COMMENT)!;
    expect(n.sender).toBe(carol.user);
    const activity = await bob.client(ActivityService).getActivity({ name: `activities/${n.activityId}` });
    expect(activity.payload?.payload).toEqual({ case: "memoComment", value: expect.objectContaining({ memo: comment.name, relatedMemo: memo.name }) });
    expect((await codeOf(admin.client(ActivityService).getActivity({ name: `activities/${n.activityId}` }))).code).toBe("NotFound");
  });

  it("sets the reply's role from the account and shows others' feedback and logs to administrators only", async () => {
    const bobFb = bob.client(FeedbackService);
    const carolFb = carol.client(FeedbackService);
    const adminFb = admin.client(FeedbackService);
    const made = await bobFb.createFeedback({ feedback: { type: Feedback_Type.BUG, content: "  it crashes  ", clientLog: "line one", clientMetaJson: '{"platform":"linux"}' } });
    expect(made.content).toBe("it crashes");
    expect(made.clientLog).toBe("");
    await carolFb.createFeedback({ feedback: { type: Feedback_Type.SUGGESTION, content: "idea" } });

    for (const filter of ["", "type==BUG", "status==OPEN"]) {
      const seen = await carolFb.listFeedbacks({ pageSize: 80, filter, orderBy: "update_time desc" });
      expect(seen.feedbacks.every((f) => f.creator === carol.user), filter).toBe(true);
    }
    expect((await codeOf(carolFb.getFeedback({ name: made.name }))).code).toBe("NotFound");
    for (const filter of ["status==DONE", "type==BUG OR 1=1", "creator==users/1"]) {
      expect((await codeOf(adminFb.listFeedbacks({ pageSize: 10, filter, orderBy: "" }))).code, filter).toBe("InvalidArgument");
    }
    const all = await adminFb.listFeedbacks({ pageSize: 100, filter: "status==OPEN,type==BUG", orderBy: "update_time desc" });
    expect(all.feedbacks.map((f) => [f.creator, f.clientLog])).toEqual([[bob.user, "line one"]]);

    // The user claims STAFF; the server records USER.
    const own = await bobFb.createFeedbackReply({ parent: made.name, reply: { content: "more", authorRole: FeedbackReply_Author.STAFF } });
    expect(own.authorRole).toBe(FeedbackReply_Author.USER);
    const staff = await adminFb.createFeedbackReply({ parent: made.name, reply: { content: "fixed", authorRole: FeedbackReply_Author.USER } });
    expect(staff.authorRole).toBe(FeedbackReply_Author.STAFF);
    expect((await bobFb.listFeedbacks({ pageSize: 1, filter: "", orderBy: "" })).unreadTotal).toBe(1);
    const reply = (await bob.users.listUserNotifications({ parent: bob.user })).notifications.find((x) => x.type === UserNotification_Type.FEEDBACK_REPLY);
    expect(reply?.feedbackId).toBe(Number(made.name.split("/")[1]));
    await bobFb.markFeedbackRead({ name: made.name });
    expect((await bobFb.listFeedbacks({ pageSize: 1, filter: "", orderBy: "" })).unreadTotal).toBe(0);

    await adminFb.updateFeedback({ feedback: { name: made.name, status: Feedback_Status.CLOSED }, updateMask: { paths: ["status"] } });
    expect((await codeOf(bobFb.createFeedbackReply({ parent: made.name, reply: { content: "again" } }))).code).toBe("FailedPrecondition");
  });

  it("takes feedback attachments of the allowed kinds and sizes, and only the uploader may attach them", async () => {
    const upload = (s: Session, type: string, bytes: number, filename = "a.png") => {
      const form = new FormData();
      form.append("file", new Blob([new Uint8Array(bytes)], { type }), filename);
      return fetch(`${server.url}/api/v1/feedback-attachments`, { method: "POST", headers: { Authorization: `Bearer ${s.accessToken}` }, body: form });
    };
    const feedbackFiles = () => readdirSync(join(server.dataDir, "files")).filter((f) => f.startsWith("feedback-") || f.endsWith(".staging")).sort();
    const before = feedbackFiles();
    expect((await upload(bob, "application/x-msdownload", 10, "a.exe")).status).toBe(415);
    expect((await upload(bob, "image/png", 10 * 1024 * 1024 + 1)).status).toBe(413);
    // A second file part is refused after the first one was staged.
    const twice = new FormData();
    twice.append("file", new Blob([new Uint8Array(100)], { type: "image/png" }), "a.png");
    twice.append("file", new Blob([new Uint8Array(100)], { type: "image/png" }), "b.png");
    const twiceRes = await fetch(`${server.url}/api/v1/feedback-attachments`, { method: "POST", headers: { Authorization: `Bearer ${bob.accessToken}` }, body: twice });
    expect(twiceRes.status).toBe(400);
    expect(feedbackFiles()).toEqual(before);
    const ok = await upload(bob, "image/png; charset=binary", 2048);
    expect(ok.status).toBe(200);
    const { name, filename, size } = (await ok.json()) as { name: string; filename: string; size: number };
    expect([filename, size]).toEqual(["a.png", 2048]);
    // The accepted file is on disk under its id, whole.
    const stored = join(server.dataDir, "files", `feedback-${name.slice("feedback-attachments/".length)}`);
    expect(feedbackFiles()).toEqual([...before, stored.slice(stored.lastIndexOf("/") + 1)].sort());
    expect(statSync(stored).size).toBe(2048);
    expect((await codeOf(carol.client(FeedbackService).createFeedback({ feedback: { content: "x", attachmentNames: [name] } }))).code).toBe("InvalidArgument");
    const made = await bob.client(FeedbackService).createFeedback({ feedback: { content: "x", attachmentNames: [name] } });
    expect(made.attachmentNames).toEqual([name]);
    expect(made.type).toBe(Feedback_Type.OTHER);
  });
});

describe("API keys as bearers", () => {
  let server: TestServer;
  let alice: Session;

  beforeAll(async () => {
    server = await startTestServer();
    alice = await signUp(server.url, "alice");
  });
  afterAll(async () => {
    await server.stop();
  });

  const whoIs = (key: string) => createClient(AuthService, transport(server.url, "json", [bearer(key)])).getCurrentUser({});

  it("signs in with a live key, refuses a deleted, expired or unknown one", async () => {
    const made = await alice.users.createPersonalAccessToken({ parent: alice.user, description: "cli", expiresInDays: 0 });
    expect((await whoIs(made.token)).user?.name).toBe(alice.user);
    const memos = await fetch(`${server.url}/api/v1/sync/events`, { headers: { Authorization: `Bearer ${made.token}` } });
    expect(memos.status).toBe(200);
    await memos.body?.cancel();

    const other = await alice.users.createPersonalAccessToken({ parent: alice.user, description: "old", expiresInDays: 1 });
    const d = new Database(join(server.dataDir, "standin.db"));
    try {
      d.prepare("UPDATE personal_access_token SET expires_at = ? WHERE description = 'old'").run(Math.floor(Date.now() / 1000) - 1);
      // Stored as a hash only: the text itself is nowhere in the table.
      expect(JSON.stringify(d.prepare("SELECT * FROM personal_access_token").all())).not.toContain(made.token);
    } finally {
      d.close();
    }
    expect((await codeOf(whoIs(other.token))).code).toBe("Unauthenticated");
    expect((await codeOf(whoIs(`${made.token.slice(0, -2)}xx`))).code).toBe("Unauthenticated");

    await alice.users.deletePersonalAccessToken({ name: made.personalAccessToken!.name });
    expect((await codeOf(whoIs(made.token))).code).toBe("Unauthenticated");
    expect(server.logs.join("\n")).not.toContain(made.token);
  });

  it("refuses a key of an archived user", async () => {
    const bob = await signUp(server.url, "bob");
    const made = await bob.users.createPersonalAccessToken({ parent: bob.user, description: "k", expiresInDays: 0 });
    await alice.users.updateUser({ user: { name: bob.user, state: 2 }, updateMask: { paths: ["state"] } });
    expect((await codeOf(whoIs(made.token))).code).toBe("Unauthenticated");
  });
});
