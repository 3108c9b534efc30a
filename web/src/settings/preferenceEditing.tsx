// Editing the general preferences: the draft the rows show, the writes of one field (language, theme and
// appearance apply at once and roll back on failure), the option lists, and the sheets of the most used
// preferences, shared by the preference section and the me page.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/session";
import type { UserGeneralSetting } from "../api/session/types";
import { Dialog } from "../frame/layout/Dialog";
import { APPEARANCE_MODES, preferenceForUser, saveAndApply, type Appearance } from "../frame/theme";
import { currentLocale, localeDisplayName, setLocale } from "../i18n";
import { FontFamilySheet } from "./FontFamilySheet";
import { DRAFT_FIELDS, FONT_SIZE_CUSTOM, FONT_SIZE_PRESETS, LINE_HEIGHTS, LINE_WIDTHS, LOCALES, MEMO_FOLDS, PARAGRAPH_SPACINGS, readDraft, type PreferenceDraft } from "./preferences";
import { ThemePicker } from "./ThemePicker";
import { ChoiceSheet, type ChoiceOption } from "./ui";
import { usePreferenceWriter } from "./writer";

export function usePreferenceEditing() {
  const { t } = useTranslation();
  const { userGeneralSetting } = useAuth();
  const write = usePreferenceWriter();
  const [draft, setDraft] = useState<PreferenceDraft>(() => readDraft(userGeneralSetting));
  const themePref = preferenceForUser(userGeneralSetting?.theme, userGeneralSetting?.appearanceMode);

  // The draft follows the stored setting whenever that changes.
  useEffect(() => setDraft(readDraft(userGeneralSetting)), [userGeneralSetting]);

  const save = <K extends keyof typeof DRAFT_FIELDS>(field: K, value: PreferenceDraft[K], key: string) => {
    const previous = draft[field];
    if (previous === value) return;
    const { field: stored, mask } = DRAFT_FIELDS[field];
    void write(key, { [stored]: value } as Partial<UserGeneralSetting>, [mask], {
      apply: () => setDraft((d) => ({ ...d, [field]: value })),
      revert: () => setDraft((d) => ({ ...d, [field]: previous })),
    });
  };

  const saveLocale = (locale: string) => {
    const previous = draft.locale;
    if (locale === previous) return;
    const shown = currentLocale();
    void write("locale", { locale }, ["locale"], {
      apply: () => {
        setDraft((d) => ({ ...d, locale }));
        void setLocale(locale);
      },
      revert: () => {
        setDraft((d) => ({ ...d, locale: previous }));
        void setLocale(shown);
      },
    });
  };

  const saveTheme = (theme: string, appearance: Appearance, key: string) => {
    if (theme === themePref.theme && appearance === themePref.appearance) return;
    const before = themePref;
    void write(key, { theme, appearanceMode: appearance }, ["theme", "appearance_mode"], {
      apply: () => saveAndApply(theme, appearance),
      revert: () => saveAndApply(before.theme, before.appearance),
    });
  };

  const options = useMemo(() => {
    const opt = (prefix: string) => (v: string): ChoiceOption => ({ value: v, label: t(`${prefix}.${v}`) });
    return {
      locale: LOCALES.map((l) => ({ value: l, label: localeDisplayName(l) })),
      appearance: APPEARANCE_MODES.map(opt("setting.preference-section.appearance-mode-option")),
      density: (["comfortable", "compact"] as const).map(opt("topbar.density-option")),
      motion: (["normal", "gentle"] as const).map(opt("topbar.motion-option")),
      fontSize: FONT_SIZE_PRESETS.map((p) => ({ value: p.value, label: t(`setting.preference-section.font-size-option.${p.key}`), previewSize: Number(p.value) })),
      lineHeight: LINE_HEIGHTS.map(opt("setting.preference-section.line-height-option")),
      lineWidth: LINE_WIDTHS.map((w) => ({ value: w.value, label: t(`setting.preference-section.line-width-option.${w.key}`) })),
      paragraphSpacing: PARAGRAPH_SPACINGS.map(opt("setting.preference-section.paragraph-spacing-option")),
      memoFold: MEMO_FOLDS.map(opt("setting.preference-section.memo-fold-option")),
      disposition: (["keep", "archive", "delete"] as const).map(opt("review.luhmann-disposition-option")),
    };
  }, [t]);

  const labelOf = (list: readonly ChoiceOption[], value: string) => list.find((o) => o.value === value)?.label ?? value;
  const fontSizeLabel = FONT_SIZE_PRESETS.some((p) => p.value === draft.fontSize) ? labelOf(options.fontSize, draft.fontSize) : `${draft.fontSize}px`;

  return { t, write, draft, setDraft, themePref, save, saveLocale, saveTheme, options, labelOf, fontSizeLabel };
}

export type PreferenceEditing = ReturnType<typeof usePreferenceEditing>;

/** The sheets of the most used preferences. */
export type QuickSheet = "locale" | "appearance" | "theme" | "fontFamily" | "fontSize";

export function PreferenceChoiceSheet(props: { id: string; open: boolean; title: string; options: readonly ChoiceOption[]; value: string; onChoose: (v: string) => void; onClose: () => void; footer?: ReactNode }) {
  return <ChoiceSheet open={props.open} title={props.title} options={props.options} value={props.value} testId={`sheet-${props.id}`} onChoose={props.onChoose} onClose={props.onClose} footer={props.footer} />;
}

export function QuickSheets({ editing, sheet, onClose }: { editing: PreferenceEditing; sheet: string | null; onClose: () => void }) {
  const { t, draft, themePref, options, save, saveLocale, saveTheme } = editing;
  return (
    <>
      <PreferenceChoiceSheet id="locale" open={sheet === "locale"} title={t("setting.preference-section.interface-language")} options={options.locale} value={draft.locale} onChoose={saveLocale} onClose={onClose} />
      <PreferenceChoiceSheet
        id="appearance"
        open={sheet === "appearance"}
        title={t("setting.preference-section.appearance-mode")}
        options={options.appearance}
        value={themePref.appearance}
        onChoose={(v) => saveTheme(themePref.theme, v as Appearance, "appearance")}
        onClose={onClose}
      />
      <PreferenceChoiceSheet
        id="fontSize"
        open={sheet === "fontSize"}
        title={t("setting.preference-section.font-size")}
        options={options.fontSize}
        value={draft.fontSize}
        onChoose={(v) => save("fontSize", v, "font-size")}
        onClose={onClose}
        footer={
          <div className="border-t border-border p-3">
            <div className="mb-2 text-xs text-muted-foreground">{t("setting.preference-section.font-size-option.custom")}</div>
            <div className="grid grid-cols-6 gap-1">
              {FONT_SIZE_CUSTOM.map((v) => (
                <button
                  key={v}
                  type="button"
                  data-testid={`font-size-custom-${v}`}
                  aria-pressed={draft.fontSize === v}
                  onClick={() => {
                    onClose();
                    save("fontSize", v, "font-size");
                  }}
                  className={`rounded-md border px-1 py-1 text-xs ${draft.fontSize === v ? "border-primary text-primary" : "border-border hover:bg-muted"}`}
                >
                  {v}
                </button>
              ))}
            </div>
          </div>
        }
      />
      <FontFamilySheet open={sheet === "fontFamily"} value={draft.fontFamily} onChoose={(v) => save("fontFamily", v, "font-family")} onClose={onClose} />
      <Dialog open={sheet === "theme"} onClose={onClose} width={560} closeOnEscape testId="sheet-theme">
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <h3 className="text-sm font-semibold">{t("setting.preference-section.theme")}</h3>
          <button type="button" onClick={onClose} className="text-sm text-muted-foreground">
            {t("common.close")}
          </button>
        </div>
        <div className="max-h-[70vh] overflow-y-auto p-3">
          <ThemePicker
            value={themePref.theme}
            appearance={themePref.appearance}
            onChoose={(id) => {
              onClose();
              saveTheme(id, themePref.appearance, "theme");
            }}
          />
        </div>
      </Dialog>
    </>
  );
}
