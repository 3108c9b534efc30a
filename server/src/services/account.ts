import { Code, ConnectError, type ConnectRouter, type HandlerContext } from "@connectrpc/connect";
import { clone, create, fromJsonString, toJsonString, type DescMessage } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import {
  AuthService,
  IdentityProviderService,
  InstanceProfileSchema,
  InstanceService,
  InstanceSetting_StorageSettingSchema,
  InstanceSettingSchema,
  ShortcutSchema,
  SignInRequest_WechatCredentials_Client,
  ShortcutService,
  State,
  User_Role,
  UserSetting_GeneralSettingSchema,
  UserSetting_KeyboardShortcutsSettingSchema,
  UserSetting_WebhooksSettingSchema,
  UserSettingSchema,
  UserService,
  UserStatsSchema,
  type InstanceSetting,
  type UserSetting,
  type UserStats,
} from "@quorvale/proto";
import type { App } from "../app.js";
import { appLockMethods } from "../applock.js";
import { integrationMethods } from "../integrations.js";
import { keepSecret, maskSecret, notificationMethods, requireAdmin } from "../admin.js";
import { OPENID_PREFIX } from "../signin.js";
import {
  clearedRefreshCookie,
  cookieValue,
  hashPassword,
  MAINLAND_MOBILE,
  REFRESH_COOKIE,
  refreshCookie,
  verifyPassword,
  type IssuedTokens,
} from "../auth.js";
import { checkMemoFilter } from "../memos.js";
import { accountDeletionMethods, phoneBindingMethods } from "./phoneAndDeletion.js";
import { userToProto, USERNAME_RE, type UserRow } from "../users.js";
import { denied, invalid, notFound, nowSec, randomId, tsFromSec, unauthenticated, userIdFromName, userName } from "../util.js";

export const STANDIN_VERSION = "0.1.0";

const MAX_PASSWORD = 1024;
const MAX_AVATAR_URL = 2_000_000;
// One "@" between a local part and a dotted domain, no spaces: the form, not deliverability.
const EMAIL_RE = /^[^\s@]{1,64}@[^\s@.]+(\.[^\s@.]+)+$/;

function setRefreshCookie(app: App, ctx: HandlerContext, tokens: IssuedTokens): void {
  ctx.responseHeader.append("set-cookie", refreshCookie(tokens.refreshToken, Math.floor(app.sessions.refreshTtlMs / 1000)));
}

function refreshTokenOf(ctx: HandlerContext): string {
  return ctx.requestHeader.get("x-refresh-token")?.trim() || cookieValue(ctx.requestHeader.get("cookie"), REFRESH_COOKIE);
}

function signInAnswer(app: App, ctx: HandlerContext, user: UserRow) {
  const tokens = app.sessions.create(user.id);
  setRefreshCookie(app, ctx, tokens);
  return {
    user: userToProto(user, user),
    accessToken: tokens.accessToken,
    accessTokenExpiresAt: timestampFromMs(tokens.accessExpiresMs),
  };
}

function wechatClient(client: SignInRequest_WechatCredentials_Client): "WEB" | "MOBILE" | "MP" {
  switch (client) {
    case SignInRequest_WechatCredentials_Client.WEB:
      return "WEB";
    case SignInRequest_WechatCredentials_Client.MOBILE:
      return "MOBILE";
    case SignInRequest_WechatCredentials_Client.MP:
      return "MP";
    default:
      throw invalid("wechat client is required");
  }
}

function registrationOpen(app: App): boolean {
  return app.users.count() === 0 || !app.instance.general().disallowUserRegistration;
}

// Copies the named fields of a message from one value to another; unknown names are refused.
function applyMask<T extends object>(schema: DescMessage, target: T, source: T, paths: string[]): T {
  const out = clone(schema, target as never) as T;
  for (const path of paths) {
    const field = schema.fields.find((f) => f.name === path || f.jsonName === path);
    if (!field) throw invalid(`unknown field in update_mask: ${JSON.stringify(path)}`);
    (out as Record<string, unknown>)[field.localName] = (source as Record<string, unknown>)[field.localName];
  }
  return out;
}

const SETTING_KEYS = ["GENERAL", "WEBHOOKS", "KEYBOARD_SHORTCUTS"] as const;
type SettingKey = (typeof SETTING_KEYS)[number];

function parseSettingName(name: string): { userId: number; key: SettingKey } {
  const m = /^(users\/[^/]+)\/settings\/([A-Z_]+)$/.exec(name);
  if (!m || !(SETTING_KEYS as readonly string[]).includes(m[2]!)) throw invalid(`invalid setting name: ${JSON.stringify(name)}`);
  return { userId: userIdFromName(m[1]!), key: m[2] as SettingKey };
}

function storedSetting(app: App, userId: number, key: SettingKey): UserSetting | undefined {
  const row = app.db.prepare("SELECT value FROM user_setting WHERE user_id = ? AND key = ?").get(userId, key) as
    | { value: string }
    | undefined;
  return row ? fromJsonString(UserSettingSchema, row.value) : undefined;
}

function generalSettingOf(app: App, userId: number): UserSetting {
  return (
    storedSetting(app, userId, "GENERAL") ??
    create(UserSettingSchema, {
      name: `${userName(userId)}/settings/GENERAL`,
      value: { case: "generalSetting", value: create(UserSetting_GeneralSettingSchema) },
    })
  );
}

function saveSetting(app: App, userId: number, key: SettingKey, setting: UserSetting): void {
  app.db
    .prepare(
      "INSERT INTO user_setting (user_id, key, value) VALUES (?, ?, ?) ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value",
    )
    .run(userId, key, toJsonString(UserSettingSchema, setting));
}

function ownUser(app: App, ctx: HandlerContext, name: string) {
  const caller = app.caller(ctx);
  if (userIdFromName(name) !== caller.userId) throw denied("only your own account is allowed here");
  return caller;
}

// One formatter per call: building one is costly in time and memory, formatting with it is not.
function dayKeyer(timeZone: string): (sec: number) => string {
  let format: Intl.DateTimeFormat;
  try {
    format = new Intl.DateTimeFormat("en-CA", { timeZone: timeZone || "UTC", year: "numeric", month: "2-digit", day: "2-digit" });
  } catch {
    throw invalid(`unknown time zone: ${JSON.stringify(timeZone)}`);
  }
  return (sec) => format.format(sec * 1000);
}

function userStats(app: App, viewer: number, user: UserRow, dayKey: (sec: number) => string, omitTimestamps: boolean): UserStats {
  const visibleSql =
    user.id === viewer ? "creator_id = ?" : "creator_id = ? AND visibility IN ('PUBLIC', 'PROTECTED')";
  const rows = app.db
    .prepare(
      `SELECT id, uid, pinned, create_time, update_time, display_time, has_link, has_code, has_task_list, has_incomplete_tasks
       FROM memo WHERE ${visibleSql} AND state = 'NORMAL' AND parent_uid IS NULL`,
    )
    .all(user.id) as {
    id: number;
    uid: string;
    pinned: number;
    create_time: number;
    update_time: number;
    display_time: number;
    has_link: number;
    has_code: number;
    has_task_list: number;
    has_incomplete_tasks: number;
  }[];
  const stats = create(UserStatsSchema, { name: userName(user.id), totalMemoCount: rows.length });
  const types = { linkCount: 0, codeCount: 0, todoCount: 0, undoCount: 0 };
  const ids = new Set(rows.map((r) => r.id));
  for (const r of rows) {
    types.linkCount += r.has_link;
    types.codeCount += r.has_code;
    types.todoCount += r.has_task_list;
    types.undoCount += r.has_incomplete_tasks;
    if (r.pinned) stats.pinnedMemos.push(`memos/${r.uid}`);
    const bump = (map: Record<string, number>, sec: number) => {
      const k = dayKey(sec);
      map[k] = (map[k] ?? 0) + 1;
    };
    bump(stats.memoDisplayDayCounts, r.display_time);
    bump(stats.memoUpdateDayCounts, r.update_time);
    bump(stats.memoCreateDayCounts, r.create_time);
    if (!omitTimestamps) {
      stats.memoDisplayTimestamps.push(tsFromSec(r.display_time)!);
      stats.memoUpdateTimestamps.push(tsFromSec(r.update_time)!);
      stats.memoCreateTimestamps.push(tsFromSec(r.create_time)!);
    }
  }
  stats.memoTypeStats = { $typeName: "memos.api.v1.UserStats.MemoTypeStats", ...types };
  const tagRows = app.db
    .prepare("SELECT t.memo_id, t.tag FROM memo_tag t JOIN memo m ON m.id = t.memo_id WHERE m.creator_id = ?")
    .all(user.id) as { memo_id: number; tag: string }[];
  const branches = new Map<number, Set<string>>();
  for (const t of tagRows) {
    if (!ids.has(t.memo_id)) continue;
    stats.tagCount[t.tag] = (stats.tagCount[t.tag] ?? 0) + 1;
    const set = branches.get(t.memo_id) ?? new Set<string>();
    const parts = t.tag.split("/");
    for (let i = 1; i <= parts.length; i++) set.add(parts.slice(0, i).join("/"));
    branches.set(t.memo_id, set);
  }
  for (const set of branches.values()) for (const p of set) stats.tagBranchCount[p] = (stats.tagBranchCount[p] ?? 0) + 1;
  return stats;
}

export function registerAccountServices(router: ConnectRouter, app: App): void {
  router.service(AuthService, {
    async getCurrentUser(_req, ctx) {
      const caller = app.caller(ctx);
      return { user: userToProto(caller.user, caller.user) };
    },

    async signIn(req, ctx) {
      const cred = req.credentials;
      switch (cred.case) {
        case "passwordCredentials": {
          const { username, password } = cred.value;
          if (password.length > MAX_PASSWORD) throw invalid("unmatched username and password");
          const user = app.users.byUsername(username);
          const ok = await verifyPassword(password, user?.password_hash ?? "");
          if (!user || !ok) throw invalid("unmatched username and password");
          if (app.instance.general().disallowPasswordAuth && user.role !== "ADMIN") {
            throw denied("password sign-in is not allowed");
          }
          return signInAnswer(app, ctx, user);
        }
        case "smsCredentials": {
          const { phone, code } = cred.value;
          if (!MAINLAND_MOBILE.test(phone)) throw invalid("invalid phone number format");
          const check = app.sms.check(phone, code);
          if (check === "expired") throw invalid("verification code not found or expired");
          if (check === "invalid") throw invalid("invalid verification code");
          let user = app.users.byPhone(phone);
          if (!user) {
            if (!registrationOpen(app)) throw denied("user registration is not allowed");
            const username = app.users.byUsername(phone) ? `${phone}-${randomId(6)}` : phone;
            user = app.users.insert({ username, passwordHash: "", role: app.users.count() === 0 ? "ADMIN" : "USER", phone });
          }
          return signInAnswer(app, ctx, user);
        }
        case "ssoCredentials": {
          const { idpId, code, redirectUri, codeVerifier } = cred.value;
          const identity = await app.thirdParty.oauth2Identity(idpId, code, redirectUri, codeVerifier);
          return signInAnswer(app, ctx, app.thirdParty.userFor(identity, registrationOpen(app)));
        }
        case "appleCredentials": {
          const { identityToken, givenName, familyName } = cred.value;
          const identity = await app.thirdParty.appleIdentity(identityToken, givenName, familyName);
          return signInAnswer(app, ctx, app.thirdParty.userFor(identity, registrationOpen(app)));
        }
        case "wechatCredentials": {
          const { client, code, state } = cred.value;
          const kind = wechatClient(client);
          // A QR code's state was issued here and is good for one sign-in; phones' app logins carry none.
          if (kind === "WEB" && !app.thirdParty.takeWechatState(state)) throw invalid("invalid or expired wechat oauth state");
          const identity = await app.thirdParty.wechatIdentity(code, kind);
          if (app.thirdParty.needsPhone(identity)) {
            return { wechatPendingTicket: app.thirdParty.holdPending(identity) };
          }
          return signInAnswer(app, ctx, app.thirdParty.userFor(identity, registrationOpen(app)));
        }
        case undefined:
          throw invalid("credentials are required");
        default:
          throw new ConnectError("this sign-in method is not offered by this server", Code.Unimplemented);
      }
    },

    async signOut(_req, ctx) {
      const sessions = new Set<string>();
      const fromRefresh = app.sessions.sessionOfRefresh(refreshTokenOf(ctx));
      if (fromRefresh) sessions.add(fromRefresh);
      const bearer = app.optionalPrincipal(ctx);
      if (bearer) sessions.add(bearer.sessionId);
      for (const id of sessions) {
        app.sessions.revoke(id);
        app.hub.closeSession(id);
      }
      ctx.responseHeader.append("set-cookie", clearedRefreshCookie());
      return {};
    },

    async refreshToken(_req, ctx) {
      const tokens = app.sessions.refresh(refreshTokenOf(ctx));
      if (!tokens) throw unauthenticated("refresh token is invalid or expired");
      setRefreshCookie(app, ctx, tokens);
      return { accessToken: tokens.accessToken, expiresAt: timestampFromMs(tokens.accessExpiresMs) };
    },

    async sendSmsCode(req, ctx) {
      let phone = req.phone.trim();
      if (phone === "") {
        const p = app.optionalPrincipal(ctx);
        phone = (p && app.users.byId(p.userId)?.phone) || "";
      }
      if (!MAINLAND_MOBILE.test(phone)) throw invalid("invalid phone number format");
      if (!app.sms.send(phone)) {
        throw new ConnectError("please wait before requesting another code", Code.ResourceExhausted);
      }
      return {};
    },

    ...phoneBindingMethods(app),

    async getCurrentUserBindings(_req, ctx) {
      const { user } = app.caller(ctx);
      const wechat = app.thirdParty.linkOf("wechat", user.id);
      return {
        phone: user.phone ?? "",
        email: user.email,
        wechatBound: !!wechat,
        wechatNickname: wechat?.nickname ?? "",
        wechatAvatarUrl: wechat?.avatar_url ?? "",
        wechatUnionidReady: !!wechat && !wechat.subject.startsWith(OPENID_PREFIX),
      };
    },

    async createWechatOAuthState() {
      const { state, expiresMs } = app.thirdParty.issueWechatState();
      return { state, expireTime: timestampFromMs(expiresMs) };
    },

    async completeWechatSignIn(req, ctx) {
      const identity = app.thirdParty.takePending(req.ticket);
      if (!identity) throw invalid("the wechat sign-in ticket is invalid or expired");
      if (!MAINLAND_MOBILE.test(req.phone)) throw invalid("invalid phone number format");
      const check = app.sms.check(req.phone, req.smsCode);
      if (check === "expired") throw invalid("verification code not found or expired");
      if (check === "invalid") throw invalid("invalid verification code");
      const byPhone = app.users.byPhone(req.phone);
      if (byPhone && app.thirdParty.linkOf("wechat", byPhone.id)) throw invalid("this phone number is already bound to another wechat account");
      const user = byPhone ?? app.thirdParty.userFor(identity, registrationOpen(app), req.phone);
      app.thirdParty.link(identity, user.id);
      app.thirdParty.dropPending(req.ticket);
      return signInAnswer(app, ctx, user);
    },

    async bindWechat(req, ctx) {
      const { user } = app.caller(ctx);
      const kind = wechatClient(req.client);
      if (kind === "WEB" && !app.thirdParty.takeWechatState(req.state)) throw invalid("invalid or expired wechat oauth state");
      const identity = await app.thirdParty.wechatIdentity(req.code, kind);
      app.thirdParty.link(identity, user.id);
      return {};
    },

    async unbindWechat(_req, ctx) {
      const { user } = app.caller(ctx);
      if (!app.thirdParty.unlink("wechat", user.id)) throw invalid("no wechat account bound");
      return {};
    },
  });

  router.service(UserService, {
    ...appLockMethods(app),
    ...integrationMethods(app, () => app.webhookResolver),
    ...notificationMethods(app),
    async createUser(req, ctx) {
      const u = req.user;
      if (!u) throw invalid("user is required");
      const p = app.optionalPrincipal(ctx);
      const actor = p ? app.users.byId(p.userId) : undefined;
      const isAdmin = actor?.role === "ADMIN";
      if (!USERNAME_RE.test(u.username)) throw invalid("invalid username");
      if (u.password === "" || u.password.length > MAX_PASSWORD) throw invalid("password must be 1 to 1024 characters");
      if (!isAdmin && !registrationOpen(app)) throw denied("user registration is not allowed");
      const first = app.users.count() === 0;
      const role = first || (isAdmin && u.role === User_Role.ADMIN) ? "ADMIN" : "USER";
      const passwordHash = await hashPassword(u.password);
      const row = app.db.transaction(() => {
        if (app.users.byUsername(u.username)) throw new ConnectError("username already exists", Code.AlreadyExists);
        return app.users.insert({ username: u.username, passwordHash, role });
      })();
      if (u.displayName || u.email) {
        app.db.prepare("UPDATE user SET display_name = ?, email = ? WHERE id = ?").run(u.displayName, u.email, row.id);
      }
      const created = app.users.byId(row.id)!;
      return userToProto(created, actor ?? created);
    },

    async getUser(req, ctx) {
      const caller = app.caller(ctx);
      return userToProto(app.users.byName(req.name), caller.user);
    },

    async listUsers(_req, ctx) {
      const caller = app.caller(ctx);
      if (caller.user.role !== "ADMIN") throw denied("administrators only");
      const rows = app.db.prepare("SELECT * FROM user ORDER BY id").all() as UserRow[];
      return { users: rows.map((r) => userToProto(r, caller.user)), totalSize: rows.length };
    },

    async updateUser(req, ctx) {
      const caller = app.caller(ctx);
      const u = req.user;
      if (!u) throw invalid("user is required");
      const target = app.users.byName(u.name);
      const isAdmin = caller.user.role === "ADMIN";
      if (target.id !== caller.userId && !isAdmin) throw denied("only your own account can be changed");
      const paths = req.updateMask?.paths ?? [];
      if (paths.length === 0) throw invalid("update_mask is required");
      const general = app.instance.general();
      const set: string[] = [];
      const params: unknown[] = [];
      for (const path of paths) {
        switch (path) {
          case "display_name":
            if (general.disallowChangeNickname && !isAdmin) throw denied("changing the nickname is not allowed");
            set.push("display_name = ?");
            params.push(u.displayName.slice(0, 256));
            break;
          case "avatar_url":
            // An avatar is stored as the picture itself: an image data URL, or nothing.
            if (u.avatarUrl !== "" && !u.avatarUrl.startsWith("data:image/")) throw invalid("avatar must be an image data URL");
            if (u.avatarUrl.length > MAX_AVATAR_URL) throw invalid("avatar too large");
            set.push("avatar_url = ?");
            params.push(u.avatarUrl);
            break;
          case "email":
            if (u.email !== "" && !EMAIL_RE.test(u.email)) throw invalid("invalid email address");
            set.push("email = ?");
            params.push(u.email.slice(0, 256));
            break;
          case "description":
            set.push("description = ?");
            params.push(u.description.slice(0, 4096));
            break;
          case "username":
            if (general.disallowChangeUsername && !isAdmin) throw denied("changing the username is not allowed");
            if (!USERNAME_RE.test(u.username)) throw invalid("invalid username");
            set.push("username = ?");
            params.push(u.username);
            break;
          case "password":
            if (u.password === "" || u.password.length > MAX_PASSWORD) throw invalid("password must be 1 to 1024 characters");
            set.push("password_hash = ?");
            params.push(await hashPassword(u.password));
            break;
          case "role":
          case "state":
            if (!isAdmin) throw denied("administrators only");
            set.push(path === "role" ? "role = ?" : "state = ?");
            params.push(
              path === "role" ? (u.role === User_Role.ADMIN ? "ADMIN" : "USER") : u.state === State.ARCHIVED ? "ARCHIVED" : "NORMAL",
            );
            break;
          default:
            throw invalid(`field cannot be updated: ${JSON.stringify(path)}`);
        }
      }
      set.push("update_time = ?");
      params.push(nowSec());
      try {
        app.db.prepare(`UPDATE user SET ${set.join(", ")} WHERE id = ?`).run(...params, target.id);
      } catch (e) {
        if (String(e).includes("UNIQUE")) throw new ConnectError("username already exists", Code.AlreadyExists);
        throw e;
      }
      if (paths.includes("password") || paths.includes("state")) {
        // Other sessions of this account end; the caller's own session stays.
        for (const s of app.db.prepare("SELECT id FROM session WHERE user_id = ? AND revoked = 0").all(target.id) as { id: string }[]) {
          if (s.id !== caller.sessionId) {
            app.sessions.revoke(s.id);
            app.hub.closeSession(s.id);
          }
        }
      }
      return userToProto(app.users.byId(target.id)!, caller.user);
    },

    async getUserStats(req, ctx) {
      const caller = app.caller(ctx);
      return userStats(app, caller.userId, app.users.byName(req.name), dayKeyer(req.timeZone), req.omitMemoTimestamps);
    },

    async listAllUserStats(req, ctx) {
      const caller = app.caller(ctx);
      const rows = app.db.prepare("SELECT * FROM user ORDER BY id").all() as UserRow[];
      const dayKey = dayKeyer("");
      return { stats: rows.map((r) => userStats(app, caller.userId, r, dayKey, req.omitMemoTimestamps)) };
    },

    async getUserSetting(req, ctx) {
      const { userId, key } = parseSettingName(req.name);
      ownUser(app, ctx, userName(userId));
      if (key === "GENERAL") return generalSettingOf(app, userId);
      const stored = storedSetting(app, userId, key);
      if (!stored) throw notFound(`setting not found: ${req.name}`);
      return stored;
    },

    async updateUserSetting(req, ctx) {
      const s = req.setting;
      if (!s) throw invalid("setting is required");
      const { userId, key } = parseSettingName(s.name);
      const caller = ownUser(app, ctx, userName(userId));
      const paths = req.updateMask?.paths ?? [];
      let next: UserSetting;
      if (key === "GENERAL") {
        if (s.value.case !== "generalSetting") throw invalid("a GENERAL setting holds general_setting");
        if (paths.length === 0) throw invalid("update_mask is required");
        const current = generalSettingOf(app, userId).value;
        const base = current.case === "generalSetting" ? current.value : create(UserSetting_GeneralSettingSchema);
        const merged = applyMask(UserSetting_GeneralSettingSchema, base, s.value.value, paths);
        next = create(UserSettingSchema, { name: s.name, value: { case: "generalSetting", value: merged } });
      } else if (key === "WEBHOOKS") {
        if (s.value.case !== "webhooksSetting") throw invalid("a WEBHOOKS setting holds webhooks_setting");
        next = create(UserSettingSchema, {
          name: s.name,
          value: { case: "webhooksSetting", value: clone(UserSetting_WebhooksSettingSchema, s.value.value) },
        });
      } else {
        if (s.value.case !== "keyboardShortcutsSetting") throw invalid("a KEYBOARD_SHORTCUTS setting holds keyboard_shortcuts_setting");
        next = create(UserSettingSchema, {
          name: s.name,
          value: { case: "keyboardShortcutsSetting", value: clone(UserSetting_KeyboardShortcutsSettingSchema, s.value.value) },
        });
      }
      saveSetting(app, userId, key, next);
      app.changed([userId], caller.sessionId);
      return next;
    },

    async listUserSettings(req, ctx) {
      ownUser(app, ctx, req.parent);
      const userId = userIdFromName(req.parent);
      const settings = [generalSettingOf(app, userId)];
      for (const key of ["WEBHOOKS", "KEYBOARD_SHORTCUTS"] as const) {
        const s = storedSetting(app, userId, key);
        if (s) settings.push(s);
      }
      return { settings, totalSize: settings.length };
    },

    ...accountDeletionMethods(app),
  });

  const shortcutIds = (name: string) => {
    const m = /^(users\/[^/]+)\/shortcuts\/([1-9][0-9]{0,15})$/.exec(name);
    if (!m) throw invalid(`invalid shortcut name: ${JSON.stringify(name)}`);
    return { userId: userIdFromName(m[1]!), id: Number(m[2]) };
  };
  const shortcutProto = (r: { id: number; user_id: number; title: string; filter: string }) =>
    create(ShortcutSchema, { name: `${userName(r.user_id)}/shortcuts/${r.id}`, title: r.title, filter: r.filter });
  const checkShortcut = (title: string, filter: string) => {
    if (title.trim() === "" || title.length > 256) throw invalid("title must be 1 to 256 characters");
    checkMemoFilter(filter);
  };
  const ownShortcut = (ctx: HandlerContext, name: string) => {
    const { userId, id } = shortcutIds(name);
    const caller = ownUser(app, ctx, userName(userId));
    const row = app.db.prepare("SELECT * FROM shortcut WHERE id = ? AND user_id = ?").get(id, userId) as
      | { id: number; user_id: number; title: string; filter: string }
      | undefined;
    if (!row) throw notFound(`shortcut not found: ${name}`);
    return { caller, row };
  };

  router.service(ShortcutService, {
    async listShortcuts(req, ctx) {
      ownUser(app, ctx, req.parent);
      const rows = app.db.prepare("SELECT * FROM shortcut WHERE user_id = ? ORDER BY id").all(userIdFromName(req.parent)) as {
        id: number;
        user_id: number;
        title: string;
        filter: string;
      }[];
      return { shortcuts: rows.map(shortcutProto) };
    },
    async getShortcut(req, ctx) {
      return shortcutProto(ownShortcut(ctx, req.name).row);
    },
    async createShortcut(req, ctx) {
      const caller = ownUser(app, ctx, req.parent);
      const s = req.shortcut;
      if (!s) throw invalid("shortcut is required");
      checkShortcut(s.title, s.filter);
      if (req.validateOnly) return create(ShortcutSchema, { title: s.title, filter: s.filter });
      const info = app.db.prepare("INSERT INTO shortcut (user_id, title, filter) VALUES (?, ?, ?)").run(caller.userId, s.title, s.filter);
      app.changed([caller.userId], caller.sessionId);
      return shortcutProto({ id: Number(info.lastInsertRowid), user_id: caller.userId, title: s.title, filter: s.filter });
    },
    async updateShortcut(req, ctx) {
      const s = req.shortcut;
      if (!s) throw invalid("shortcut is required");
      const { caller, row } = ownShortcut(ctx, s.name);
      const paths = req.updateMask?.paths ?? [];
      if (paths.length === 0) throw invalid("update_mask is required");
      const next = { ...row };
      for (const p of paths) {
        if (p === "title") next.title = s.title;
        else if (p === "filter") next.filter = s.filter;
        else throw invalid(`field cannot be updated: ${JSON.stringify(p)}`);
      }
      checkShortcut(next.title, next.filter);
      app.db.prepare("UPDATE shortcut SET title = ?, filter = ? WHERE id = ?").run(next.title, next.filter, row.id);
      app.changed([caller.userId], caller.sessionId);
      return shortcutProto(next);
    },
    async deleteShortcut(req, ctx) {
      const { caller, row } = ownShortcut(ctx, req.name);
      app.db.prepare("DELETE FROM shortcut WHERE id = ?").run(row.id);
      app.changed([caller.userId], caller.sessionId);
      return {};
    },
  });

  const settingKeyOf = (name: string): "GENERAL" | "STORAGE" | "MEMO_RELATED" => {
    const m = /^instance\/settings\/(GENERAL|STORAGE|MEMO_RELATED)$/.exec(name);
    if (!m) throw invalid(`invalid instance setting name: ${JSON.stringify(name)}`);
    return m[1] as "GENERAL" | "STORAGE" | "MEMO_RELATED";
  };
  // The S3 secret is write-only: it reads as the mask.
  const maskedStorage = () => {
    const v = clone(InstanceSetting_StorageSettingSchema, app.instance.storage());
    if (v.s3Config) v.s3Config.accessKeySecret = maskSecret(v.s3Config.accessKeySecret);
    return v;
  };
  const instanceSetting = (key: "GENERAL" | "STORAGE" | "MEMO_RELATED"): InstanceSetting =>
    create(InstanceSettingSchema, {
      name: `instance/settings/${key}`,
      value:
        key === "GENERAL"
          ? { case: "generalSetting", value: app.instance.general() }
          : key === "STORAGE"
            ? { case: "storageSetting", value: maskedStorage() }
            : { case: "memoRelatedSetting", value: app.instance.memoRelated() },
    });

  router.service(InstanceService, {
    async getInstanceProfile() {
      return create(InstanceProfileSchema, {
        version: STANDIN_VERSION,
        demo: false,
        instanceUrl: app.baseUrl,
        initialized: app.users.count() > 0,
        appleSignInClientId: app.thirdParty.appleClientId(),
      });
    },
    async getInstanceSetting(req, ctx) {
      const key = settingKeyOf(req.name);
      // Storage settings can hold credentials: administrators only.
      if (key === "STORAGE" && app.caller(ctx).user.role !== "ADMIN") throw denied("administrators only");
      return instanceSetting(key);
    },
    async updateInstanceSetting(req, ctx) {
      requireAdmin(app, ctx);
      const s = req.setting;
      if (!s) throw invalid("setting is required");
      const key = settingKeyOf(s.name);
      if (key === "GENERAL" && s.value.case === "generalSetting") {
        const v = s.value.value;
        // Turning password sign-in off with no provider to sign in with would lock everyone out.
        if (v.disallowPasswordAuth && !app.instance.general().disallowPasswordAuth && app.thirdParty.providerCount === 0) {
          throw new ConnectError("password sign-in cannot be turned off while no identity provider exists", Code.FailedPrecondition);
        }
        app.instance.setGeneral(v);
      } else if (key === "STORAGE" && s.value.case === "storageSetting") {
        const v = s.value.value;
        if (v.uploadSizeLimitMb < 0n) throw invalid("upload_size_limit_mb must not be negative");
        if (v.s3Config) v.s3Config.accessKeySecret = keepSecret(v.s3Config.accessKeySecret, app.instance.storage().s3Config?.accessKeySecret ?? "");
        app.instance.setStorage(v);
      } else if (key === "MEMO_RELATED" && s.value.case === "memoRelatedSetting") {
        const v = s.value.value;
        if (!Number.isInteger(v.contentLengthLimit) || v.contentLengthLimit < 0 || v.contentLengthLimit > 16_000) {
          throw invalid("content_length_limit must be a whole number from 0 to 16000");
        }
        if (v.reactions.length === 0) throw invalid("reactions must not be empty");
        app.instance.setMemoRelated(v);
      } else throw invalid(`the value does not match ${s.name}`);
      return instanceSetting(key);
    },
  });

  router.service(IdentityProviderService, {
    async listIdentityProviders(_req, ctx) {
      const p = app.optionalPrincipal(ctx);
      const admin = p ? app.users.byId(p.userId)?.role === "ADMIN" : false;
      return { identityProviders: admin ? app.thirdParty.adminProviders() : app.thirdParty.publicProviders() };
    },
    async createIdentityProvider(req, ctx) {
      requireAdmin(app, ctx);
      const idp = req.identityProvider;
      if (!idp || !idp.title.trim() || !idp.config) throw invalid("a title and a config are required");
      const created = app.thirdParty.addProvider(idp);
      return app.thirdParty.adminProviders().find((q) => q.name === created.name)!;
    },
    async updateIdentityProvider(req, ctx) {
      requireAdmin(app, ctx);
      const idp = req.identityProvider;
      if (!idp) throw invalid("identity_provider is required");
      const paths = req.updateMask?.paths ?? [];
      if (paths.length === 0 || paths.some((x) => !["title", "identifier_filter", "config"].includes(x))) {
        throw invalid("update_mask may name title, identifier_filter and config only");
      }
      if (paths.includes("title") && !idp.title.trim()) throw invalid("title is required");
      if (!app.thirdParty.updateProvider(idp.name, idp, paths)) throw notFound("identity provider not found");
      return app.thirdParty.adminProviders().find((q) => q.name === idp.name)!;
    },
    async deleteIdentityProvider(req, ctx) {
      requireAdmin(app, ctx);
      if (!app.thirdParty.removeProvider(req.name)) throw notFound("identity provider not found");
      return {};
    },
  });
}


