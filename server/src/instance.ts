import { create, fromJsonString, toJsonString } from "@bufbuild/protobuf";
import {
  InstanceSetting_GeneralSettingSchema,
  InstanceSetting_MemoRelatedSettingSchema,
  InstanceSetting_StorageSetting_StorageType,
  InstanceSetting_StorageSettingSchema,
  type InstanceSetting_GeneralSetting,
  type InstanceSetting_MemoRelatedSetting,
  type InstanceSetting_StorageSetting,
} from "@quorvale/proto";
import type { Db } from "./db.js";

export const DEFAULT_REACTIONS = ["👍", "👎", "❤️", "🎉", "😄", "😕", "😢", "😡"];

export class InstanceSettings {
  constructor(private db: Db) {}

  private read(key: string): string | undefined {
    const row = this.db.prepare("SELECT value FROM instance_setting WHERE key = ?").get(key) as { value: string } | undefined;
    return row?.value;
  }

  private write(key: string, value: string): void {
    this.db
      .prepare("INSERT INTO instance_setting (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .run(key, value);
  }

  general(): InstanceSetting_GeneralSetting {
    const text = this.read("GENERAL");
    return text ? fromJsonString(InstanceSetting_GeneralSettingSchema, text) : create(InstanceSetting_GeneralSettingSchema);
  }

  setGeneral(value: InstanceSetting_GeneralSetting): void {
    this.write("GENERAL", toJsonString(InstanceSetting_GeneralSettingSchema, value));
  }

  memoRelated(): InstanceSetting_MemoRelatedSetting {
    const text = this.read("MEMO_RELATED");
    return text
      ? fromJsonString(InstanceSetting_MemoRelatedSettingSchema, text)
      : create(InstanceSetting_MemoRelatedSettingSchema, { reactions: DEFAULT_REACTIONS });
  }

  setMemoRelated(value: InstanceSetting_MemoRelatedSetting): void {
    this.write("MEMO_RELATED", toJsonString(InstanceSetting_MemoRelatedSettingSchema, value));
  }

  storage(): InstanceSetting_StorageSetting {
    const text = this.read("STORAGE");
    return text
      ? fromJsonString(InstanceSetting_StorageSettingSchema, text)
      : create(InstanceSetting_StorageSettingSchema, {
          storageType: InstanceSetting_StorageSetting_StorageType.LOCAL,
          uploadSizeLimitMb: 64n,
        });
  }

  setStorage(value: InstanceSetting_StorageSetting): void {
    this.write("STORAGE", toJsonString(InstanceSetting_StorageSettingSchema, value));
  }
}
