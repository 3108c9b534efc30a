// The start-up snapshots' messages as plain data, so the page can check a snapshot before its first render
// without loading the protocol-buffer runtime and the generated code. The check only answers when it is
// sure its answer is what a strict decode with the schemas would give (the common case: a snapshot this
// page wrote itself); for anything else it stays undecided and the schemas decide.

export type ShapeKind = "string" | "bool" | "int32" | "int64" | "timestamp" | { enum: Record<string, number> } | { message: MessageShape };

export interface FieldShape {
  json: string;
  proto: string;
  kind: ShapeKind;
  list?: true;
  oneof?: string;
}

export interface MessageShape {
  typeName: string;
  fields: FieldShape[];
}

const f = (json: string, proto: string, kind: ShapeKind, more: { list?: true; oneof?: string } = {}): FieldShape => ({ json, proto, kind, ...more });

const TIMESTAMP: ShapeKind = "timestamp";

const STATE: ShapeKind = { enum: { STATE_UNSPECIFIED: 0, NORMAL: 1, ARCHIVED: 2 } };

export const USER_SHAPE: MessageShape = {
  typeName: "memos.api.v1.User",
  fields: [
    f("name", "name", "string"),
    f("role", "role", { enum: { ROLE_UNSPECIFIED: 0, ADMIN: 2, USER: 3 } }),
    f("username", "username", "string"),
    f("email", "email", "string"),
    f("displayName", "display_name", "string"),
    f("avatarUrl", "avatar_url", "string"),
    f("description", "description", "string"),
    f("password", "password", "string"),
    f("state", "state", STATE),
    f("createTime", "create_time", TIMESTAMP),
    f("updateTime", "update_time", TIMESTAMP),
  ],
};

export const USER_GENERAL_SETTING_SHAPE: MessageShape = {
  typeName: "memos.api.v1.UserSetting.GeneralSetting",
  fields: [
    f("locale", "locale", "string"),
    f("memoVisibility", "memo_visibility", "string"),
    f("theme", "theme", "string"),
    f("fontFamily", "font_family", "string"),
    f("fontSize", "font_size", "string"),
    f("lineHeight", "line_height", "string"),
    f("memoFold", "memo_fold", "string"),
    f("reviewDailyGoal", "review_daily_goal", "int32"),
    f("reviewLuhmannDisposition", "review_luhmann_disposition", "string"),
    f("reviewReminderTime", "review_reminder_time", "string"),
    f("memoStartWithTitle", "memo_start_with_title", "bool"),
    f("timezone", "timezone", "string"),
    f("reviewReminderEnabled", "review_reminder_enabled", "bool"),
    f("paragraphSpacing", "paragraph_spacing", "string"),
    f("typographyPreset", "typography_preset", "string"),
    f("canvasStyle", "canvas_style", "string"),
    f("appearanceMode", "appearance_mode", "string"),
    f("lineWidth", "line_width", "string"),
    f("firstLineIndent", "first_line_indent", "bool"),
    f("spellCheck", "spell_check", "bool"),
    f("todoReminderMuted", "todo_reminder_muted", "bool"),
    f("todoReminderTime", "todo_reminder_time", "string"),
    f("reviewScope", "review_scope", "string"),
    f("reviewTags", "review_tags", "string", { list: true }),
    f("reviewRangeDays", "review_range_days", "int32"),
    f("navigationOrder", "navigation_order", "string", { list: true }),
    f("navigationHidden", "navigation_hidden", "string", { list: true }),
  ],
};

const USER_WEBHOOK_SHAPE: MessageShape = {
  typeName: "memos.api.v1.UserWebhook",
  fields: [
    f("name", "name", "string"),
    f("url", "url", "string"),
    f("displayName", "display_name", "string"),
    f("createTime", "create_time", TIMESTAMP),
    f("updateTime", "update_time", TIMESTAMP),
  ],
};

export const USER_WEBHOOKS_SETTING_SHAPE: MessageShape = {
  typeName: "memos.api.v1.UserSetting.WebhooksSetting",
  fields: [f("webhooks", "webhooks", { message: USER_WEBHOOK_SHAPE }, { list: true })],
};

export const SHORTCUT_SHAPE: MessageShape = {
  typeName: "memos.api.v1.Shortcut",
  fields: [f("name", "name", "string"), f("title", "title", "string"), f("filter", "filter", "string")],
};

export const INSTANCE_PROFILE_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceProfile",
  fields: [
    f("version", "version", "string"),
    f("demo", "demo", "bool"),
    f("instanceUrl", "instance_url", "string"),
    f("initialized", "initialized", "bool"),
    f("appleSignInClientId", "apple_sign_in_client_id", "string"),
  ],
};

const CUSTOM_PROFILE_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting.GeneralSetting.CustomProfile",
  fields: [f("title", "title", "string"), f("description", "description", "string"), f("logoUrl", "logo_url", "string")],
};

const INSTANCE_GENERAL_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting.GeneralSetting",
  fields: [
    f("disallowUserRegistration", "disallow_user_registration", "bool"),
    f("disallowPasswordAuth", "disallow_password_auth", "bool"),
    f("additionalScript", "additional_script", "string"),
    f("additionalStyle", "additional_style", "string"),
    f("customProfile", "custom_profile", { message: CUSTOM_PROFILE_SHAPE }),
    f("weekStartDayOffset", "week_start_day_offset", "int32"),
    f("disallowChangeUsername", "disallow_change_username", "bool"),
    f("disallowChangeNickname", "disallow_change_nickname", "bool"),
  ],
};

const S3_CONFIG_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting.StorageSetting.S3Config",
  fields: [
    f("accessKeyId", "access_key_id", "string"),
    f("accessKeySecret", "access_key_secret", "string"),
    f("endpoint", "endpoint", "string"),
    f("region", "region", "string"),
    f("bucket", "bucket", "string"),
    f("usePathStyle", "use_path_style", "bool"),
  ],
};

const STORAGE_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting.StorageSetting",
  fields: [
    f("storageType", "storage_type", { enum: { STORAGE_TYPE_UNSPECIFIED: 0, DATABASE: 1, LOCAL: 2, S3: 3 } }),
    f("filepathTemplate", "filepath_template", "string"),
    f("uploadSizeLimitMb", "upload_size_limit_mb", "int64"),
    f("s3Config", "s3_config", { message: S3_CONFIG_SHAPE }),
  ],
};

const MEMO_RELATED_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting.MemoRelatedSetting",
  fields: [
    f("disallowPublicVisibility", "disallow_public_visibility", "bool"),
    f("displayWithUpdateTime", "display_with_update_time", "bool"),
    f("contentLengthLimit", "content_length_limit", "int32"),
    f("enableDoubleClickEdit", "enable_double_click_edit", "bool"),
    f("reactions", "reactions", "string", { list: true }),
  ],
};

export const INSTANCE_SETTING_SHAPE: MessageShape = {
  typeName: "memos.api.v1.InstanceSetting",
  fields: [
    f("name", "name", "string"),
    f("generalSetting", "general_setting", { message: INSTANCE_GENERAL_SHAPE }, { oneof: "value" }),
    f("storageSetting", "storage_setting", { message: STORAGE_SHAPE }, { oneof: "value" }),
    f("memoRelatedSetting", "memo_related_setting", { message: MEMO_RELATED_SHAPE }, { oneof: "value" }),
  ],
};

/** The snapshot messages, by the names both checks use. */
export type SnapshotMessage = "user" | "general" | "webhooks" | "shortcut" | "instanceProfile" | "instanceSetting";

/** Decodes one message strictly with its schema (throws when it does not decode) and answers the normalised JSON. */
export type StrictDecoder = (message: SnapshotMessage, value: unknown) => unknown;

/** The answer when the check cannot be sure. */
export const UNDECIDED: unique symbol = Symbol("undecided");
type Json = unknown;
type Outcome = Json | typeof UNDECIDED;

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const CANONICAL_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}|\d{6}|\d{9}))?Z$/;

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/**
 * A timestamp in exactly the form the schemas write it (UTC; whole seconds bare, else 3, 6 or 9 digits),
 * checked by arithmetic: the first Date call of a page costs more than the whole check.
 */
function canonicalTimestamp(v: unknown): boolean {
  if (typeof v !== "string") return false;
  const m = CANONICAL_TIME.exec(v);
  if (!m) return false;
  if (m[7] !== undefined && m[7].endsWith("000")) return false;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
  return year >= 1 && days !== undefined && day >= 1 && day <= days && hour <= 23 && minute <= 59 && second <= 59;
}

/** One value of a field's kind (a list element or a singular value): its normal form, or UNDECIDED. */
function decodeValue(kind: ShapeKind, v: unknown): Outcome {
  switch (kind) {
    case "string":
      return typeof v === "string" && !LONE_SURROGATE.test(v) ? v : UNDECIDED;
    case "bool":
      return typeof v === "boolean" ? v : UNDECIDED;
    case "int32":
      return typeof v === "number" && Number.isInteger(v) && v >= INT32_MIN && v <= INT32_MAX ? (Object.is(v, -0) ? 0 : v) : UNDECIDED;
    case "int64": {
      if (typeof v !== "string" || !/^-?(0|[1-9]\d{0,18})$/.test(v) || v === "-0") return UNDECIDED;
      const n = BigInt(v);
      return n >= INT64_MIN && n <= INT64_MAX ? v : UNDECIDED;
    }
    case "timestamp":
      return canonicalTimestamp(v) ? v : UNDECIDED;
    default:
      if ("enum" in kind) return typeof v === "string" && Object.hasOwn(kind.enum, v) ? v : UNDECIDED;
      return isPlainObject(v) ? decodeMessage(kind.message, v) : UNDECIDED;
  }
}

/** Whether a singular field with this normal form is left out of the normal form (implicit presence). */
function isDefault(kind: ShapeKind, v: unknown): boolean {
  if (kind === "string") return v === "";
  if (kind === "bool") return v === false;
  if (kind === "int32") return v === 0;
  if (kind === "int64") return v === "0";
  if (typeof kind === "object" && "enum" in kind) return kind.enum[v as string] === 0;
  return false; // messages and timestamps are kept when set
}

/**
 * A message's normal form (what a strict decode then encode with the schema answers), or UNDECIDED when
 * the value is invalid or not plainly in the form this page writes.
 */
export function decodeMessage(shape: MessageShape, value: unknown): Outcome {
  if (!isPlainObject(value)) return UNDECIDED;
  const byKey = new Map<string, FieldShape>();
  for (const field of shape.fields) {
    byKey.set(field.json, field);
    byKey.set(field.proto, field);
  }
  const seen = new Set<FieldShape>();
  const oneofs = new Set<string>();
  const picked = new Map<FieldShape, unknown>();
  for (const [key, v] of Object.entries(value)) {
    const field = byKey.get(key);
    if (!field || seen.has(field) || v === null || v === undefined) return UNDECIDED;
    seen.add(field);
    if (field.oneof) {
      if (oneofs.has(field.oneof)) return UNDECIDED;
      oneofs.add(field.oneof);
    }
    if (field.list) {
      if (!Array.isArray(v)) return UNDECIDED;
      const out: unknown[] = [];
      for (const item of v) {
        const d = decodeValue(field.kind, item);
        if (d === UNDECIDED) return UNDECIDED;
        out.push(d);
      }
      if (out.length) picked.set(field, out);
      continue;
    }
    const d = decodeValue(field.kind, v);
    if (d === UNDECIDED) return UNDECIDED;
    if (field.oneof || !isDefault(field.kind, d)) picked.set(field, d);
  }
  // the normal form lists fields in the schema's order
  const out: Record<string, unknown> = {};
  for (const field of shape.fields) if (picked.has(field)) out[field.json] = picked.get(field);
  return out;
}
