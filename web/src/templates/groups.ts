// The template groups every picker lists: the built-ins the user did not hide, then the user's own templates.

import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { BUILTIN_TEMPLATES, builtinSkeleton, templateLocale, type TemplateLocale } from "./builtins";
import { templateDescription, templateSlotCount } from "./expand";
import { useTemplates, type TemplateList } from "./queries";

export interface PickerItem {
  id: string;
  name: string;
  description: string;
  skeleton: string;
  builtin: boolean;
  slotCount: number;
  aiSpec: string;
  pending: boolean;
}

export interface PickerGroup {
  key: "builtin" | "mine";
  label: string;
  items: PickerItem[];
}

type Translate = (key: string) => string;

export function buildTemplateGroups(list: TemplateList | undefined, locale: TemplateLocale, t: Translate): PickerGroup[] {
  const pending = new Set(list?.pendingTemplateNames ?? []);
  const hidden = new Set(list?.hiddenBuiltinIds ?? []);
  const mine: PickerItem[] = (list?.templates ?? []).map((tpl) => ({
    id: tpl.name,
    name: tpl.title,
    description: templateDescription(tpl.content, 40),
    skeleton: tpl.content,
    builtin: false,
    slotCount: templateSlotCount(tpl.content),
    aiSpec: tpl.aiSpec,
    pending: pending.has(tpl.name),
  }));
  const builtins: PickerItem[] = BUILTIN_TEMPLATES.filter((b) => !hidden.has(b.id)).map((b) => ({
    id: b.id,
    name: t(b.nameKey),
    description: t(b.descKey),
    skeleton: builtinSkeleton(b, locale),
    builtin: true,
    slotCount: b.kinds.length,
    aiSpec: b.aiSpec,
    pending: false,
  }));
  const groups: PickerGroup[] = [];
  if (builtins.length) groups.push({ key: "builtin", label: t("template.picker.group.builtin"), items: builtins });
  if (mine.length) groups.push({ key: "mine", label: t("template.picker.group.mine"), items: mine });
  return groups;
}

export function useTemplateGroups(): { groups: PickerGroup[]; locale: TemplateLocale; notice?: string } {
  const { t, i18n } = useTranslation();
  const list = useTemplates().data;
  const locale = templateLocale(i18n.language);
  const groups = useMemo(() => buildTemplateGroups(list, locale, (k) => t(k)), [list, locale, t]);
  const offline = typeof navigator !== "undefined" && navigator.onLine === false;
  const notice = list?.offlineNoCache && offline ? t("template.sync.offline-no-cache") : undefined;
  return { groups, locale, notice };
}
