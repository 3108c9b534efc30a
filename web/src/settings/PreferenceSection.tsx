// The preference section: interface, note typography, todo, review and reminder preferences. Each row
// edits the draft at once and stores through the preference writer; device-only choices stay in local
// storage.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useBreakpointMd, useMediaQuery } from "../frame/hooks";
import { Dialog } from "../frame/layout/Dialog";
import { useView } from "../frame/ViewProvider";
import { localeDisplayName } from "../i18n";
import { fontLabel } from "./FontFamilySheet";
import { NavigationEditor } from "./NavigationEditor";
import { ASK_RESULT_KEY, normalizeReminderTime, readAskResult } from "./preferences";
import { SemanticIndexRow } from "./SemanticIndexRow";
import { PreferenceChoiceSheet, QuickSheets, usePreferenceEditing } from "./preferenceEditing";
import { ConfirmDialog, Group, SwitchRow, ValueRow, type ChoiceOption } from "./ui";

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
  const editing = usePreferenceEditing();
  const { t, write, draft, setDraft, themePref, save, options, labelOf, fontSizeLabel } = editing;
  const view = useView();
  const md = useBreakpointMd();
  const squareEnough = useMediaQuery("(min-width: 600px) and (min-height: 600px)");
  const mobile = !md;
  const [sheet, setSheet] = useState<Sheet>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [askResult, setAskResult] = useState(() => readAskResult(readLocal(ASK_RESULT_KEY)));

  const saveReminderEnabled = (on: boolean) => {
    const previous = draft.reminderEnabled;
    void write("todo-reminder", { todoReminderMuted: !on }, ["todo_reminder_muted"], {
      apply: () => setDraft((d) => ({ ...d, reminderEnabled: on })),
      revert: () => setDraft((d) => ({ ...d, reminderEnabled: previous })),
    });
  };

  const sheetOf = (id: Exclude<Sheet, null>, title: string, list: readonly ChoiceOption[], value: string, onChoose: (v: string) => void) => (
    <PreferenceChoiceSheet id={id} open={sheet === id} title={title} options={list} value={value} onChoose={onChoose} onClose={() => setSheet(null)} />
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
        <SemanticIndexRow />
      </Group>

      <Group title={t("setting.preference-section.todo-reminder")}>
        <SwitchRow testId="pref-reminder" label={t("todo.reminder.enabled")} checked={draft.reminderEnabled} saveKey="todo-reminder" onChange={saveReminderEnabled} />
        <ValueRow testId="pref-reminder-time" label={t("todo.reminder.time")} value={draft.reminderTime} disabled={!draft.reminderEnabled} saveKey="todo-reminder-time" onClick={() => setSheet("reminderTime")} />
      </Group>

      <QuickSheets editing={editing} sheet={sheet} onClose={() => setSheet(null)} />
      {sheetOf("density", t("topbar.density"), options.density, view.density, (v) => view.update({ density: v as "comfortable" | "compact" }))}
      {sheetOf("motion", t("topbar.motion"), options.motion, view.motionIntensity, (v) => view.update({ motionIntensity: v as "normal" | "gentle" }))}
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
