// The daily review's settings section: scope, tags, range and goal, and the reminder. Every change goes
// through the preference writer; the tag picker decides what a switch to a tag scope sends.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { presentError } from "../../api/errors";
import { updateUserGeneralSetting, useAuth } from "../../api/session";
import { useTagCounts } from "../../api/session/users";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import {
  clampGoal,
  clearLegacyKeys,
  GOAL_MAX,
  GOAL_MIN,
  legacyMigration,
  normalizeRange,
  normalizeReviewTime,
  rangeLabelKey,
  readReviewPrefs,
  REVIEW_RANGES,
  REVIEW_SCOPES,
  scopeLabelKey,
  storedScope,
  type ReviewScope,
} from "../../review/daily/prefs";
import { ChoiceSheet, Group, SwitchRow, ValueRow } from "../ui";
import { usePreferenceWriter } from "../writer";
import { isTagScope, pickerTags, scopeStep, tagStep } from "./rules";

const CONTEXT = "Update review prefs";
type Sheet = "scope" | "tags" | "range" | "goal" | "time" | null;

export default function DailyReviewSection() {
  const { t } = useTranslation();
  const { currentUser, userGeneralSetting, refetchSettings } = useAuth();
  const write = usePreferenceWriter();
  const stored = useMemo(() => readReviewPrefs(userGeneralSetting), [userGeneralSetting]);
  const [scope, setScope] = useState<ReviewScope>(stored.filter.scope);
  const [tags, setTags] = useState<string[]>(stored.filter.tags);
  const [range, setRange] = useState(stored.filter.rangeDays);
  const [goal, setGoal] = useState(stored.dailyGoal);
  const [reminder, setReminder] = useState(stored.reminderEnabled);
  const [time, setTime] = useState(stored.reminderTime);
  const [sheet, setSheet] = useState<Sheet>(null);

  // The draft follows the stored setting whenever it changes.
  useEffect(() => {
    setScope(stored.filter.scope);
    setTags(stored.filter.tags);
    setRange(stored.filter.rangeDays);
    setGoal(stored.dailyGoal);
    setReminder(stored.reminderEnabled);
    setTime(stored.reminderTime);
  }, [stored]);

  // Values an older build kept on this device move to the account once.
  const userName = currentUser?.name;
  useEffect(() => {
    if (!userName) return;
    const migration = legacyMigration();
    if (!migration) return;
    if (migration.mask.length === 0) {
      clearLegacyKeys();
      return;
    }
    updateUserGeneralSetting(userName, migration.setting, migration.mask).then(
      async () => {
        clearLegacyKeys();
        await refetchSettings();
      },
      (e: unknown) => presentError(e, (text) => toast.error(text), { context: "Migrate review prefs" }),
    );
  }, [userName, userGeneralSetting, refetchSettings]);

  const chooseScope = (choice: string) => {
    const step = scopeStep(scope, choice);
    if (step.kind === "none") return;
    if (step.kind === "pick") {
      setScope(step.scope);
      setTags([]);
      setSheet("tags");
      return;
    }
    const before = scope;
    void write("review-scope", step.setting, step.mask, { apply: () => setScope(step.scope), revert: () => setScope(before), context: CONTEXT });
  };

  const commitTags = (chosen: string[]) => {
    setSheet(null);
    const step = tagStep(scope, stored.filter, chosen);
    if (step.kind === "keep" || step.kind === "none") {
      setTags(step.tags);
      return;
    }
    if (step.kind === "required") {
      setScope("all");
      setTags([]);
      toast(t("review.tags-required"));
      if (step.send) void write("review-scope", { reviewScope: "", reviewTags: [] }, ["review_scope", "review_tags"], { context: CONTEXT });
      return;
    }
    void write("review-tags", { reviewScope: storedScope(step.scope), reviewTags: step.tags }, ["review_scope", "review_tags"], {
      apply: () => {
        setScope(step.scope);
        setTags(step.tags);
      },
      revert: () => {
        setScope(stored.filter.scope);
        setTags(stored.filter.tags);
      },
      context: CONTEXT,
    });
  };

  const chooseRange = (choice: string) => {
    const next = normalizeRange(choice);
    if (next === range) return;
    const before = range;
    void write("review-range", { reviewRangeDays: next }, ["review_range_days"], { apply: () => setRange(next), revert: () => setRange(before), context: CONTEXT });
  };

  const saveGoal = (next: number) => {
    setSheet(null);
    const value = clampGoal(next);
    if (value === goal) return;
    const before = goal;
    void write("review-goal", { reviewDailyGoal: value }, ["review_daily_goal"], { apply: () => setGoal(value), revert: () => setGoal(before), context: CONTEXT });
  };

  const toggleReminder = (on: boolean) => {
    if (on === reminder) return;
    void write("review-reminder", { reviewReminderEnabled: on }, ["review_reminder_enabled"], { apply: () => setReminder(on), revert: () => setReminder(!on), context: CONTEXT });
  };

  const saveTime = (value: string) => {
    setSheet(null);
    const next = normalizeReviewTime(value);
    if (next === time) return;
    const before = time;
    void write("review-time", { reviewReminderTime: next }, ["review_reminder_time"], { apply: () => setTime(next), revert: () => setTime(before), context: CONTEXT });
  };

  return (
    <div data-testid="daily-review-section">
      <Group title={t("setting.preference-section.review-scope")}>
        <ValueRow testId="review-scope-row" label={t("review.scope")} value={t(scopeLabelKey(scope))} saveKey="review-scope" onClick={() => setSheet("scope")} />
        {isTagScope(scope) && (
          <ValueRow
            testId="review-tags-row"
            label={t("review.tags")}
            value={tags.length > 0 ? tags.join(t("review.tag-separator")) : t("review.tags-none")}
            saveKey="review-tags"
            onClick={() => setSheet("tags")}
          />
        )}
        <ValueRow testId="review-range-row" label={t("review.range")} value={t(rangeLabelKey(range))} saveKey="review-range" onClick={() => setSheet("range")} />
        <ValueRow testId="review-goal-row" label={t("review.daily-goal")} value={`${goal} ${t("review.daily-goal-unit", { count: goal })}`} saveKey="review-goal" onClick={() => setSheet("goal")} />
      </Group>
      <Group title={t("setting.preference-section.review-reminder")}>
        <SwitchRow testId="review-reminder-switch" label={t("review.reminder-enabled")} sub={t("review.reminder-enabled-sublabel")} checked={reminder} saveKey="review-reminder" onChange={toggleReminder} />
        <ValueRow testId="review-time-row" label={t("review.reminder-time")} value={time} disabled={!reminder} saveKey="review-time" onClick={() => setSheet("time")} />
      </Group>
      <ChoiceSheet
        open={sheet === "scope"}
        testId="review-scope-sheet"
        title={t("review.scope")}
        description={t("review.scope-desc")}
        options={REVIEW_SCOPES.map((s) => ({ value: s, label: t(scopeLabelKey(s)) }))}
        value={scope}
        footer={<p className="px-4 pb-3 text-xs text-muted-foreground">{t("review.scope-note")}</p>}
        onChoose={chooseScope}
        onClose={() => setSheet((s) => (s === "scope" ? null : s))}
      />
      <ChoiceSheet
        open={sheet === "range"}
        testId="review-range-sheet"
        title={t("review.range")}
        description={t("review.range-desc")}
        options={REVIEW_RANGES.map((r) => ({ value: String(r), label: t(rangeLabelKey(r)) }))}
        value={String(range)}
        onChoose={chooseRange}
        onClose={() => setSheet(null)}
      />
      {sheet === "tags" && <TagPicker initial={tags} onCommit={commitTags} />}
      {sheet === "goal" && <GoalDialog initial={goal} onDone={saveGoal} onClose={() => setSheet(null)} />}
      {sheet === "time" && <TimeDialog initial={time} onDone={saveTime} onClose={() => setSheet(null)} />}
    </div>
  );
}

/** Every way of closing the picker commits the choice. */
function TagPicker(props: { initial: string[]; onCommit: (tags: string[]) => void }) {
  const { t, i18n } = useTranslation();
  const counts = useTagCounts(true).data ?? {};
  const [chosen, setChosen] = useState<string[]>(props.initial);
  const [search, setSearch] = useState("");
  const collator = useMemo(() => new Intl.Collator(i18n.language), [i18n.language]);
  const list = pickerTags(counts, chosen, search, collator);
  const folded = new Set(chosen.map((c) => c.toLowerCase()));
  const toggle = (tag: string) =>
    setChosen((c) => (c.some((x) => x.toLowerCase() === tag.toLowerCase()) ? c.filter((x) => x.toLowerCase() !== tag.toLowerCase()) : [...c, tag]));
  const commit = () => props.onCommit(chosen);
  return (
    <Dialog open onClose={commit} width={420} closeOnEscape testId="review-tag-picker" labelledBy="review-tag-picker-title">
      <div className="flex flex-col gap-3 p-4">
        <div>
          <h3 id="review-tag-picker-title" className="text-sm font-semibold">
            {t("review.tags")}
          </h3>
          <p className="text-xs text-muted-foreground">{t("review.tags-desc")}</p>
        </div>
        <input
          data-testid="review-tags-search"
          value={search}
          placeholder={t("review.tags-search")}
          onChange={(e) => setSearch(e.target.value)}
          className="rounded-md border border-border bg-transparent px-3 py-1.5 text-sm"
        />
        <div className="flex max-h-[40vh] flex-wrap gap-2 overflow-y-auto">
          {list.length === 0 && <p className="text-xs text-muted-foreground">{t("review.tags-empty")}</p>}
          {list.map((tag) => (
            <button
              key={tag}
              type="button"
              data-testid={`review-tag-${tag}`}
              aria-pressed={folded.has(tag.toLowerCase())}
              onClick={() => toggle(tag)}
              className={`rounded-full border px-3 py-1 text-xs ${folded.has(tag.toLowerCase()) ? "border-primary bg-primary/10 text-primary" : "border-border"}`}
            >
              #{tag}
            </button>
          ))}
        </div>
        <button type="button" data-testid="review-tags-done" onClick={commit} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
          {t("review.tags-done")}
          {chosen.length > 0 && ` · ${t("review.tags-selected", { count: chosen.length })}`}
        </button>
      </div>
    </Dialog>
  );
}

function GoalDialog(props: { initial: number; onDone: (goal: number) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState(props.initial);
  return (
    <Dialog open onClose={props.onClose} width={360} closeOnEscape testId="review-goal-dialog">
      <div className="flex flex-col gap-3 p-5">
        <h3 className="text-base font-semibold">{t("review.daily-goal")}</h3>
        <p className="text-xs text-muted-foreground">{t("review.daily-goal-desc")}</p>
        <div className="flex items-center justify-center gap-4">
          <button type="button" data-testid="review-goal-minus" aria-label="-" disabled={value <= GOAL_MIN} onClick={() => setValue((v) => clampGoal(v - 1))} className="h-8 w-8 rounded-full border border-border disabled:opacity-40">
            −
          </button>
          <span data-testid="review-goal-value" className="text-lg tabular-nums">
            {value} {t("review.daily-goal-unit", { count: value })}
          </span>
          <button type="button" data-testid="review-goal-plus" aria-label="+" disabled={value >= GOAL_MAX} onClick={() => setValue((v) => clampGoal(v + 1))} className="h-8 w-8 rounded-full border border-border disabled:opacity-40">
            +
          </button>
        </div>
        <button type="button" data-testid="review-goal-done" onClick={() => props.onDone(value)} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
          {t("common.done")}
        </button>
      </div>
    </Dialog>
  );
}

function TimeDialog(props: { initial: string; onDone: (time: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState(props.initial);
  return (
    <Dialog open onClose={props.onClose} width={360} closeOnEscape testId="review-time-dialog">
      <div className="flex flex-col gap-3 p-5">
        <h3 className="text-base font-semibold">{t("review.reminder-time")}</h3>
        <p className="text-xs text-muted-foreground">{t("review.reminder-time-desc")}</p>
        <input type="time" data-testid="review-time-input" value={value} onChange={(e) => setValue(e.target.value)} className="rounded-md border border-border bg-transparent px-3 py-1.5 text-sm" />
        <button type="button" data-testid="review-time-done" onClick={() => props.onDone(value)} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
          {t("common.done")}
        </button>
      </div>
    </Dialog>
  );
}
