import { ScalarType, type DescField, type DescMessage } from "@bufbuild/protobuf";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  InstanceProfileSchema,
  InstanceSettingSchema,
  ShortcutSchema,
  UserSchema,
  UserSetting_GeneralSettingSchema,
  UserSetting_WebhooksSettingSchema,
} from "@quorvale/proto";
import { MemoryStorage } from "../../../tests/fakes/browser";
import {
  decodeMessage,
  INSTANCE_PROFILE_SHAPE,
  INSTANCE_SETTING_SHAPE,
  SHORTCUT_SHAPE,
  UNDECIDED,
  USER_GENERAL_SETTING_SHAPE,
  USER_SHAPE,
  USER_WEBHOOKS_SETTING_SHAPE,
  type FieldShape,
  type MessageShape,
  type ShapeKind,
} from "./snapshotShapes";
import { strictDecoder } from "./snapshotSchemas";
import type { SnapshotMessage } from "./snapshotShapes";

const PAIRS: [SnapshotMessage, MessageShape, DescMessage][] = [
  ["user", USER_SHAPE, UserSchema],
  ["general", USER_GENERAL_SETTING_SHAPE, UserSetting_GeneralSettingSchema],
  ["webhooks", USER_WEBHOOKS_SETTING_SHAPE, UserSetting_WebhooksSettingSchema],
  ["shortcut", SHORTCUT_SHAPE, ShortcutSchema],
  ["instanceProfile", INSTANCE_PROFILE_SHAPE, InstanceProfileSchema],
  ["instanceSetting", INSTANCE_SETTING_SHAPE, InstanceSettingSchema],
];

/** The shape the quick check should hold for a message, read off its schema. */
function shapeOf(desc: DescMessage): MessageShape {
  const kindOf = (field: DescField): ShapeKind => {
    const scalar = field.fieldKind === "scalar" || (field.fieldKind === "list" && field.listKind === "scalar") ? field.scalar : undefined;
    if (scalar !== undefined) {
      const names: Partial<Record<ScalarType, ShapeKind>> = {
        [ScalarType.STRING]: "string",
        [ScalarType.BOOL]: "bool",
        [ScalarType.INT32]: "int32",
        [ScalarType.INT64]: "int64",
      };
      if (!names[scalar]) throw new Error(`${field.name}: scalar ${scalar} has no quick check`);
      return names[scalar]!;
    }
    if (field.enum) return { enum: Object.fromEntries(field.enum.values.map((v) => [v.name, v.number])) };
    if (field.message?.typeName === "google.protobuf.Timestamp") return "timestamp";
    if (field.message && field.fieldKind !== "map") return { message: shapeOf(field.message) };
    throw new Error(`${field.name}: ${field.fieldKind} has no quick check`);
  };
  return {
    typeName: desc.typeName,
    fields: desc.fields.map((field) => {
      const shape: FieldShape = { json: field.jsonName, proto: field.name, kind: kindOf(field) };
      if (field.fieldKind === "list") shape.list = true;
      if (field.oneof) shape.oneof = field.oneof.name;
      return shape;
    }),
  };
}

/** What a strict decode with the schema answers: the normal form, or that it throws. */
function strictly(message: SnapshotMessage, value: unknown): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: strictDecoder(message, value) };
  } catch {
    return { ok: false };
  }
}

/** The quick check either stays undecided or answers exactly what the schema answers. */
function expectAgrees(message: SnapshotMessage, shape: MessageShape, value: unknown): boolean {
  const quick = decodeMessage(shape, value);
  if (quick === UNDECIDED) return false;
  const exact = strictly(message, value);
  expect(exact, JSON.stringify(value)).toEqual({ ok: true, value: quick });
  // same members in the same order
  expect(JSON.stringify(quick)).toBe(JSON.stringify((exact as { value: unknown }).value));
  return true;
}

describe("quick snapshot check", () => {
  it.each(PAIRS)("holds the fields of %s as its schema has them", (_, shape, desc) => {
    expect(shape).toEqual(shapeOf(desc));
  });

  const written: [SnapshotMessage, unknown][] = [
    ["user", { name: "users/1", role: "USER", username: "ann", displayName: "Ann 👩", state: "NORMAL", createTime: "2024-02-29T10:00:00Z", updateTime: "2024-03-01T10:00:00.120Z" }],
    ["user", { name: "users/2", updateTime: "2024-03-01T10:00:00.000001Z", createTime: "1999-12-31T23:59:59.123456789Z" }],
    ["user", { name: "users/3", createTime: "2000-02-29T00:00:00Z", updateTime: "0001-01-01T00:00:00Z" }],
    ["general", { locale: "en", theme: "dark", fontSize: "18", reviewDailyGoal: 5, memoStartWithTitle: true, reviewTags: ["a", ""], navigationOrder: ["home", "explore"] }],
    ["webhooks", { webhooks: [{ name: "w/1", url: "https://x.test/h", createTime: "2024-01-01T00:00:00Z" }, {}] }],
    ["shortcut", { name: "users/1/shortcuts/2", title: "Work", filter: "tag in [\"work\"]" }],
    ["instanceProfile", { version: "0.1.0", initialized: true }],
    ["instanceSetting", { name: "instance/settings/GENERAL", generalSetting: { additionalStyle: "body{}", customProfile: { title: "Q" }, weekStartDayOffset: -1 } }],
    ["instanceSetting", { name: "instance/settings/STORAGE", storageSetting: { storageType: "S3", uploadSizeLimitMb: "32", s3Config: { bucket: "b" } } }],
    ["instanceSetting", { name: "instance/settings/MEMO_RELATED", memoRelatedSetting: { contentLengthLimit: 8192, reactions: ["👍"] } }],
  ];

  it.each(written)("decides a %s in the form the page writes, as the schema does", (message, value) => {
    const shape = PAIRS.find(([m]) => m === message)![1];
    expect(expectAgrees(message, shape, value)).toBe(true);
  });

  const shape = (m: SnapshotMessage) => PAIRS.find(([n]) => n === m)![1];
  // Each is either invalid or not in the written form: the quick check must leave it to the schema.
  const undecided: [string, SnapshotMessage, unknown][] = [
    ["unknown field", "user", { name: "users/1", nickname: "x" }],
    ["field given twice", "user", { displayName: "a", display_name: "b" }],
    ["wrong type", "user", { name: 7 }],
    ["null member", "user", { name: null }],
    ["enum by number", "user", { role: 3 }],
    ["unknown enum name", "user", { role: "OWNER" }],
    ["offset timestamp", "user", { createTime: "2024-01-01T08:00:00+08:00" }],
    ["zero fraction", "user", { createTime: "2024-01-01T00:00:00.000Z" }],
    ["impossible date", "user", { createTime: "2023-02-29T00:00:00Z" }],
    ["year zero", "user", { createTime: "0000-06-01T00:00:00Z" }],
    ["no leap day in 1900", "user", { createTime: "1900-02-29T00:00:00Z" }],
    ["hour 24", "user", { createTime: "2024-01-01T24:00:00Z" }],
    ["leap second", "user", { createTime: "2016-12-31T23:59:60Z" }],
    ["int32 as text", "general", { reviewDailyGoal: "5" }],
    ["int32 fraction", "general", { reviewDailyGoal: 1.5 }],
    ["int32 overflow", "general", { reviewDailyGoal: 2 ** 31 }],
    ["bool as text", "general", { spellCheck: "true" }],
    ["list not a list", "general", { reviewTags: "a" }],
    ["null in list", "general", { reviewTags: [null] }],
    ["lone surrogate", "shortcut", { title: "\ud800x" }],
    ["int64 as number", "instanceSetting", { storageSetting: { uploadSizeLimitMb: 32 } }],
    ["int64 overflow", "instanceSetting", { storageSetting: { uploadSizeLimitMb: "9223372036854775808" } }],
    ["two oneof members", "instanceSetting", { generalSetting: {}, memoRelatedSetting: {} }],
    ["message not an object", "instanceSetting", { generalSetting: [] }],
    ["not an object", "instanceProfile", "v1"],
  ];

  it.each(undecided)("leaves %s to the schema", (_, message, value) => {
    expect(decodeMessage(shape(message), value)).toBe(UNDECIDED);
  });

  it("drops default values and takes field names as the schema does", () => {
    const value = { name: "", role: "ROLE_UNSPECIFIED", display_name: "Ann", state: "STATE_UNSPECIFIED" };
    expect(decodeMessage(USER_SHAPE, value)).toEqual({ displayName: "Ann" });
    expect(expectAgrees("user", USER_SHAPE, value)).toBe(true);
    expect(decodeMessage(USER_GENERAL_SETTING_SHAPE, { reviewRangeDays: 0, spellCheck: false, reviewTags: [] })).toEqual({});
    // a oneof member is kept even when empty
    expect(decodeMessage(INSTANCE_SETTING_SHAPE, { memoRelatedSetting: {} })).toEqual({ memoRelatedSetting: {} });
  });

  it("never answers differently from the schema on varied values", () => {
    let seed = 0x2f6b1a3;
    const rnd = () => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed / 0x80000000;
    };
    const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)];
    const odd = [null, 0, -0, 1, -1, 1.5, 2 ** 31, "", "0", "-0", "12", "007", "x", true, false, [], {}, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00.5Z"];
    const valueOf = (kind: ShapeKind, depth: number): unknown => {
      if (rnd() < 0.08) return pick(odd);
      switch (kind) {
        case "string":
          return pick(["", "a", "名前", "🙂", "\udc00"]);
        case "bool":
          return rnd() < 0.5;
        case "int32":
          return pick([0, 1, -7, 2147483647, -2147483648]);
        case "int64":
          return pick(["0", "1", "-5", "9223372036854775807", "-9223372036854775808", 3]);
        case "timestamp":
          return pick(["2024-05-06T07:08:09Z", "2024-05-06T07:08:09.100Z", "2024-05-06T07:08:09.000100Z", "2024-05-06T07:08:09.000000001Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-06T07:08:09.1Z", "2000-02-29T00:00:00Z", "1900-02-29T12:00:00Z", "2023-04-31T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-00-10T00:00:00Z"]);
        default:
          if ("enum" in kind) return rnd() < 0.85 ? pick(Object.keys(kind.enum)) : pick(Object.values(kind.enum));
          return depth > 3 ? {} : messageOf(kind.message, depth + 1);
      }
    };
    const messageOf = (m: MessageShape, depth: number): Record<string, unknown> => {
      const out: Record<string, unknown> = {};
      let oneofTaken = false;
      for (const field of m.fields) {
        if (rnd() < 0.4) continue;
        if (field.oneof && oneofTaken && rnd() < 0.8) continue;
        if (field.oneof) oneofTaken = true;
        const key = rnd() < 0.1 ? field.proto : field.json;
        out[key] = field.list ? Array.from({ length: Math.floor(rnd() * 3) }, () => valueOf(field.kind, depth)) : valueOf(field.kind, depth);
        if (rnd() < 0.02) out[field.proto === key ? field.json : field.proto] = out[key];
      }
      if (rnd() < 0.03) out.extra = 1;
      return out;
    };
    let decided = 0;
    for (let i = 0; i < 3000; i++) {
      const [message, s] = pick(PAIRS);
      if (expectAgrees(message, s, messageOf(s, 0))) decided++;
    }
    // the comparison must have had something to compare
    expect(decided).toBeGreaterThan(300);
  });
});

describe("start-up snapshots without the schemas", () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    vi.resetModules();
    storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("reads a snapshot the page wrote without loading the schemas, and waits for them for one it cannot decide", async () => {
    const cache = await import("./startupCache");
    const tokens = await import("./tokens");
    tokens.setAccessToken("t");
    const user = { name: "users/1", displayName: "Ann", createTime: "2024-01-01T00:00:00Z" };
    storage.setItem(cache.AUTH_SNAPSHOT_KEY, JSON.stringify({ user, general: { theme: "dark" } }));
    storage.setItem(cache.INSTANCE_SNAPSHOT_KEY, JSON.stringify({ profile: { initialized: true }, settings: [{ name: "instance/settings/GENERAL", generalSetting: {} }] }));
    expect(cache.snapshotsNeedDecoder()).toBe(false);
    expect(cache.readAuthSnapshot()).toEqual({ user, general: { theme: "dark" }, webhooks: null, shortcuts: [] });

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // an enum given by number decodes, but only the schema knows its name
    const raw = JSON.stringify({ user: { name: "users/1", role: 2 } });
    storage.setItem(cache.AUTH_SNAPSHOT_KEY, raw);
    expect(cache.snapshotsNeedDecoder()).toBe(true);
    expect(cache.readAuthSnapshot()).toBeNull();
    expect(storage.getItem(cache.AUTH_SNAPSHOT_KEY)).toBe(raw);

    await cache.loadSnapshotDecoder();
    expect(cache.snapshotsNeedDecoder()).toBe(false);
    expect(cache.readAuthSnapshot()?.user).toEqual({ name: "users/1", role: "ADMIN" });
    // and an invalid one is dropped as before
    storage.setItem(cache.AUTH_SNAPSHOT_KEY, JSON.stringify({ user: { name: "users/1", nickname: "x" } }));
    expect(cache.readAuthSnapshot()).toBeNull();
    expect(storage.getItem(cache.AUTH_SNAPSHOT_KEY)).toBeNull();
    warn.mockRestore();
  });

  it("asks for the schemas for an instance snapshot it cannot decide, and not for the auth one without a token", async () => {
    const cache = await import("./startupCache");
    storage.setItem(cache.AUTH_SNAPSHOT_KEY, JSON.stringify({ user: { name: "users/1", role: 2 } }));
    expect(cache.snapshotsNeedDecoder()).toBe(false);
    storage.setItem(cache.INSTANCE_SNAPSHOT_KEY, JSON.stringify({ profile: { initialized: "yes" }, settings: [] }));
    expect(cache.snapshotsNeedDecoder()).toBe(true);
  });
});
