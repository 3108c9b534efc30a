// The strict check of the start-up snapshots with the protocol-buffer schemas. Loaded on its own, only
// when the quick check of snapshotShapes.ts cannot decide before the first render.
import { fromJson, toJson, type DescMessage, type JsonValue } from "@bufbuild/protobuf";
import {
  InstanceProfileSchema,
  InstanceSettingSchema,
  ShortcutSchema,
  UserSchema,
  UserSetting_GeneralSettingSchema,
  UserSetting_WebhooksSettingSchema,
} from "@quorvale/proto";
import type { SnapshotMessage, StrictDecoder } from "./snapshotShapes";

const SCHEMAS: Record<SnapshotMessage, DescMessage> = {
  user: UserSchema,
  general: UserSetting_GeneralSettingSchema,
  webhooks: UserSetting_WebhooksSettingSchema,
  shortcut: ShortcutSchema,
  instanceProfile: InstanceProfileSchema,
  instanceSetting: InstanceSettingSchema,
};

/** Decodes strictly (unknown fields and wrong types throw) and answers the normalised JSON. */
export const strictDecoder: StrictDecoder = (message, value) => {
  const schema = SCHEMAS[message];
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new TypeError(`${schema.typeName}: not an object`);
  return toJson(schema, fromJson(schema, value as JsonValue));
};
