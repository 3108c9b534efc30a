import { describe, expect, it } from "vitest";
import en from "../i18n/bundles/en";
import zhHans from "../i18n/bundles/zh-Hans";
import zhHant from "../i18n/bundles/zh-Hant";
import { EDITOR_LABEL_KEYS } from "../editor/labels";
import { SHORTCUT_REGISTRY } from "./registry";

function lookup(res: Record<string, unknown>, key: string): unknown {
  return key.split(".").reduce<unknown>((o, k) => (o && typeof o === "object" ? (o as Record<string, unknown>)[k] : undefined), res);
}

const languages = [
  ["en", en],
  ["zh-Hans", zhHans],
  ["zh-Hant", zhHant],
] as const;

const editorKeys = [
  EDITOR_LABEL_KEYS.copyCode,
  EDITOR_LABEL_KEYS.copied,
  EDITOR_LABEL_KEYS.imageLoadFailed,
  EDITOR_LABEL_KEYS.viewInAttachments,
  EDITOR_LABEL_KEYS.headingFold,
  EDITOR_LABEL_KEYS.headingUnfold,
  ...Object.values(EDITOR_LABEL_KEYS.blockPreview),
];

describe.each(languages)("texts in %s", (_lang, res) => {
  it("every shortcut has a label", () => {
    const missing = SHORTCUT_REGISTRY.map((d) => d.labelKey).filter((k) => typeof lookup(res, k) !== "string");
    expect(missing).toEqual([]);
  });
  it("every editor widget text exists", () => {
    expect(editorKeys.filter((k) => typeof lookup(res, k) !== "string")).toEqual([]);
  });
});

it("the simplified Chinese labels are the registry's own", () => {
  expect(lookup(zhHans, "shortcuts.editor.toggle-typewriter")).toBe("打字机模式");
  expect(lookup(zhHans, "shortcuts.global.app-lock")).toBe("应用锁（全局）");
  expect(lookup(zhHans, "editor.block-preview.snap-code")).toBe("松手 → 仅代码");
});
