// The preference section: interface, note typography, todo, review and reminder preferences. Each row
// edits the draft at once and stores through the preference writer; device-only choices stay in local
// storage.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/session";
import type { UserGeneralSetting } from "../api/session/types";
import { useBreakpointMd, useMediaQuery } from "../frame/hooks";
import { Dialog } from "../frame/layout/Dialog";
import { APPEARANCE_MODES, preferenceForUser, saveAndApply, type Appearance } from "../frame/theme";
import { useView } from "../frame/ViewProvider";
import { currentLocale, localeDisplayName, setLocale } from "../i18n";
import { FontFamilySheet, fontLabel } from "./FontFamilySheet";
import { NavigationEditor } from "./NavigationEditor";
import {
  ASK_RESULT_KEY,
  DRAFT_FIELDS,
  FONT_SIZE_CUSTOM,
  FONT_SIZE_PRESETS,
  LINE_HEIGHTS,
  LINE_WIDTHS,
  LOCALES,
  MEMO_FOLDS,
  PARAGRAPH_SPACINGS,
  normalizeReminderTime,
  readAskResult,
  readDraft,
  type PreferenceDraft,
} from "./preferences";
import { ThemePicker } from "./ThemePicker";
import { ChoiceSheet, ConfirmDialog, Group, SwitchRow, ValueRow, type ChoiceOption } from "./ui";
import { usePreferenceWriter } from "./writer";

type Sheet = "locale" | "appearance" | "theme" | "density" | "motion" | "fontFamily" | "fontSize" | "lineHeight" | "lineWidth" | "paragraphSpacing" | "memoFold" | "disposition" | "reminderTime" | null;

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeLocal(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the choice holds for this page only
  }
}

export function PreferenceSection() {
  const { t } = useTranslation();
  const { userGeneralSetting } = useAuth();
  const write = usePreferenceWriter();
  const view = useView();
  const md = useBreakpointMd();
  const squareEnough = useMediaQuery("(min-width: 600px) and (min-height: 600px)");
  const mobile = !md;
  const [draft, setDraft] = useState<PreferenceDraft>(() => readDraft(userGeneralSetting));
  const [sheet, setSheet] = useState<Sheet>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [askResult, setAskResult] = useState(() => readAskResult(readLocal(ASK_RESULT_KEY)));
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

  const saveReminderEnabled = (on: boolean) => {
    const previous = draft.reminderEnabled;
    void write("todo-reminder", { todoReminderMuted: !on }, ["todo_reminder_muted"], {
      apply: () => setDraft((d) => ({ ...d, reminderEnabled: on })),
      revert: () => setDraft((d) => ({ ...d, reminderEnabled: previous })),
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

  const sheetOf = (id: Exclude<Sheet, null>, title: string, list: readonly ChoiceOption[], value: string, onChoose: (v: string) => void, footer?: ReactNode) => (
    <ChoiceSheet open={sheet === id} title={title} options={list} value={value} testId={`sheet-${id}`} onChoose={onChoose} onClose={() => setSheet(null)} footer={footer} />
  );

  return (
    <div data-testid="preference-section">
      <Group title={t("setting.preference-section.interface")}>
        <ValueRow testId="pref-locale" label={t("setting.preference-section.interface-language")} value={localeDisplayName(draft.locale)} saveKey="locale" onClick={() => setSheet("locale")} />
        <ValueRow
          testId="pref-appearance"
          label={t("setting.preference-section.appearance-mode")}
          value={labelOf(options.appearance, themePref.appearance)}
          saveKey="appearance"
          onClick={() => setSheet("appearance")}
        />
        {mobile && <ValueRow testId="pref-theme" label={t("setting.preference-section.theme")} value={t(`setting.preference-section.theme-option.${themePref.theme}`)} saveKey="theme" onClick={() => setSheet("theme")} />}
        <ValueRow testId="pref-density" label={t("topbar.density")} sub={t("setting.preference-section.device-only")} value={labelOf(options.density, view.density)} onClick={() => setSheet("density")} />
        <ValueRow testId="pref-motion" label={t("topbar.motion")} sub={t("setting.preference-section.device-only")} value={labelOf(options.motion, view.motionIntensity)} onClick={() => setSheet("motion")} />
      </Group>

      {mobile && !squareEnough && (
        <div id="navigation-settings">
          <NavigationEditor />
        </div>
      )}

      <Group title={t("setting.preference-section.notes")}>
        <ValueRow testId="pref-font-family" label={t("setting.preference-section.font-family")} value={fontLabel(draft.fontFamily, t)} saveKey="font-family" onClick={() => setSheet("fontFamily")} />
        <ValueRow testId="pref-font-size" label={t("setting.preference-section.font-size")} value={fontSizeLabel} saveKey="font-size" onClick={() => setSheet("fontSize")} />
        <ValueRow testId="pref-line-height" label={t("setting.preference-section.line-height")} value={labelOf(options.lineHeight, draft.lineHeight)} saveKey="line-height" onClick={() => setSheet("lineHeight")} />
        <ValueRow
          testId="pref-line-width"
          label={t("setting.preference-section.line-width")}
          sub={t("setting.preference-section.line-width-desc")}
          value={labelOf(options.lineWidth, draft.lineWidth)}
          saveKey="line-width"
          onClick={() => setSheet("lineWidth")}
        />
        <ValueRow
          testId="pref-paragraph-spacing"
          label={t("setting.preference-section.paragraph-spacing")}
          value={labelOf(options.paragraphSpacing, draft.paragraphSpacing)}
          saveKey="paragraph-spacing"
          onClick={() => setSheet("paragraphSpacing")}
        />
        <SwitchRow testId="pref-first-line-indent" label={t("setting.preference-section.first-line-indent")} checked={draft.firstLineIndent} saveKey="first-line-indent" onChange={(on) => save("firstLineIndent", on, "first-line-indent")} />
        <SwitchRow testId="pref-spell-check" label={t("setting.preference-section.spell-check")} checked={draft.spellCheck} saveKey="spell-check" onChange={(on) => save("spellCheck", on, "spell-check")} />
        <ValueRow testId="pref-memo-fold" label={t("setting.preference-section.memo-fold")} value={labelOf(options.memoFold, draft.memoFold)} saveKey="memo-fold" onClick={() => setSheet("memoFold")} />
      </Group>

      <Group title={t("setting.preference-section.todo")}>
        <SwitchRow
          testId="pref-ask-result"
          label={t("setting.preference-section.ask-result-on-complete")}
          sub={t("setting.preference-section.device-only")}
          checked={askResult}
          onChange={(on) => {
            setAskResult(on);
            writeLocal(ASK_RESULT_KEY, on ? null : "0");
          }}
        />
      </Group>

      <Group title={t("setting.preference-section.luhmann")}>
        <ValueRow
          testId="pref-disposition"
          label={t("review.luhmann-disposition")}
          value={labelOf(options.disposition, draft.disposition)}
          destructive={draft.disposition === "delete"}
          saveKey="disposition"
          onClick={() => setSheet("disposition")}
        />
      </Group>

      <Group title={t("setting.preference-section.todo-reminder")}>
        <SwitchRow testId="pref-reminder" label={t("todo.reminder.enabled")} checked={draft.reminderEnabled} saveKey="todo-reminder" onChange={saveReminderEnabled} />
        <ValueRow testId="pref-reminder-time" label={t("todo.reminder.time")} value={draft.reminderTime} disabled={!draft.reminderEnabled} saveKey="todo-reminder-time" onClick={() => setSheet("reminderTime")} />
      </Group>

      {sheetOf("locale", t("setting.preference-section.interface-language"), options.locale, draft.locale, saveLocale)}
      {sheetOf("appearance", t("setting.preference-section.appearance-mode"), options.appearance, themePref.appearance, (v) => saveTheme(themePref.theme, v as Appearance, "appearance"))}
      {sheetOf("density", t("topbar.density"), options.density, view.density, (v) => view.update({ density: v as "comfortable" | "compact" }))}
      {sheetOf("motion", t("topbar.motion"), options.motion, view.motionIntensity, (v) => view.update({ motionIntensity: v as "normal" | "gentle" }))}
      {sheetOf(
        "fontSize",
        t("setting.preference-section.font-size"),
        options.fontSize,
        draft.fontSize,
        (v) => save("fontSize", v, "font-size"),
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
                  setSheet(null);
                  save("fontSize", v, "font-size");
                }}
                className={`rounded-md border px-1 py-1 text-xs ${draft.fontSize === v ? "border-primary text-primary" : "border-border hover:bg-muted"}`}
              >
                {v}
              </button>
            ))}
          </div>
        </div>,
      )}
      {sheetOf("lineHeight", t("setting.preference-section.line-height"), options.lineHeight, draft.lineHeight, (v) => save("lineHeight", v, "line-height"))}
      {sheetOf("lineWidth", t("setting.preference-section.line-width"), options.lineWidth, draft.lineWidth, (v) => save("lineWidth", v, "line-width"))}
      {sheetOf("paragraphSpacing", t("setting.preference-section.paragraph-spacing"), options.paragraphSpacing, draft.paragraphSpacing, (v) => save("paragraphSpacing", v, "paragraph-spacing"))}
      {sheetOf("memoFold", t("setting.preference-section.memo-fold"), options.memoFold, draft.memoFold, (v) => save("memoFold", v, "memo-fold"))}
      {sheetOf("disposition", t("review.luhmann-disposition"), options.disposition, draft.disposition, (v) => {
        if (v === "delete" && draft.disposition !== "delete") setConfirmDelete(true);
        else save("disposition", v, "disposition");
      })}
      <ConfirmDialog
        open={confirmDelete}
        title={t("review.disposition-confirm-title")}
        description={t("review.disposition-confirm-desc")}
        confirm={t("review.disposition-confirm-action")}
        destructive
        testId="disposition-confirm"
        onConfirm={() => save("disposition", "delete", "disposition")}
        onClose={() => setConfirmDelete(false)}
      />
      <FontFamilySheet open={sheet === "fontFamily"} value={draft.fontFamily} onChoose={(v) => save("fontFamily", v, "font-family")} onClose={() => setSheet(null)} />
      <Dialog open={sheet === "theme"} onClose={() => setSheet(null)} width={560} closeOnEscape testId="sheet-theme">
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <h3 className="text-sm font-semibold">{t("setting.preference-section.theme")}</h3>
          <button type="button" onClick={() => setSheet(null)} className="text-sm text-muted-foreground">
            {t("common.close")}
          </button>
        </div>
        <div className="max-h-[70vh] overflow-y-auto p-3">
          <ThemePicker
            value={themePref.theme}
            appearance={themePref.appearance}
            onChoose={(id) => {
              setSheet(null);
              saveTheme(id, themePref.appearance, "theme");
            }}
          />
        </div>
      </Dialog>
      <ReminderTimeDialog
        open={sheet === "reminderTime"}
        value={draft.reminderTime}
        onClose={() => setSheet(null)}
        onDone={(raw) => {
          setSheet(null);
          save("reminderTime", normalizeReminderTime(raw), "todo-reminder-time");
        }}
      />
    </div>
  );
}

function ReminderTimeDialog(props: { open: boolean; value: string; onClose: () => void; onDone: (value: string) => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState(props.value);
  useEffect(() => setValue(props.value), [props.value, props.open]);
  return (
    <Dialog open={props.open} onClose={props.onClose} width={320} closeOnEscape testId="reminder-time-dialog">
      <div className="space-y-3 p-5">
        <h3 className="text-sm font-semibold">{t("todo.reminder.time")}</h3>
        <input type="time" data-testid="reminder-time-input" value={value} onChange={(e) => setValue(e.target.value)} className="w-full rounded-md border border-border bg-background px-2 py-1" />
        <div className="flex justify-end">
          <button type="button" data-testid="reminder-time-done" onClick={() => props.onDone(value)} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
            {t("common.done")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
