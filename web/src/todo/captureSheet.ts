// The narrow layout's capture sheet: a title, a note and the date, reminder time and priority the user
// chose. A field the user has not set is taken from the title's phrases; "organize" moves what the title
// says into the unset fields and leaves the rest of the title.

import { formatLocalDate, type Priority } from "../tasks";
import { applyCaptureOverrides, parseCaptureLine, type CaptureDraft } from "./phrases";

export const SHEET_TITLE_MAX = 160;
export const SHEET_NOTE_MAX = 500;

/** What the user set; an absent field is filled from the title. "" clears a date or a time. */
export interface SheetChoices {
  scheduled?: string;
  /** The reminder's time of day, "HH:MM". */
  time?: string;
  priority?: Priority | null;
}

const timeOf = (reminder: string | undefined) => (reminder ? reminder.slice(11) : "");

/**
 * The task the sheet sends: the title's phrases under the user's choices, the trimmed note, and, when
 * neither gave a date or a reminder, the default date (the day selected in the calendar).
 */
export function sheetDraft(title: string, note: string, choices: SheetChoices, now: Date, defaultDate: string | null): CaptureDraft | null {
  const overrides = {
    ...(choices.scheduled !== undefined && { scheduled: choices.scheduled }),
    ...(choices.priority !== undefined && { priority: choices.priority }),
  };
  const parsed = applyCaptureOverrides(title, overrides, now);
  if (!parsed) return null;
  const draft: CaptureDraft = { title: parsed.title, priority: parsed.priority };
  let scheduled = parsed.scheduled ?? "";
  const time = choices.time !== undefined ? choices.time : timeOf(parseCaptureLine(title, now)?.reminder);
  // a time alone is today's, as in a typed line; a date chosen later keeps the time
  if (!scheduled && time && choices.scheduled === undefined) scheduled = defaultDate ?? formatLocalDate(now);
  if (!scheduled && !time && choices.scheduled === undefined && defaultDate) scheduled = defaultDate;
  if (scheduled) draft.scheduled = scheduled;
  if (scheduled && time) draft.reminder = `${scheduled} ${time}`;
  const n = note.trim();
  if (n) draft.note = n;
  return draft;
}

export interface Organized {
  title: string;
  choices: SheetChoices;
  /** Whether the title said anything: a phrase was taken out of it. */
  changed: boolean;
}

/** The title's phrases moved into the fields the user has not set; the title keeps the rest. */
export function organizeSheet(title: string, choices: SheetChoices, now: Date): Organized {
  const parsed = parseCaptureLine(title, now);
  if (!parsed) return { title, choices, changed: false };
  const next: SheetChoices = { ...choices };
  let filled = false;
  if (choices.scheduled === undefined && parsed.scheduled) {
    next.scheduled = parsed.scheduled;
    filled = true;
  }
  const time = timeOf(parsed.reminder);
  if (choices.time === undefined && time) {
    next.time = time;
    filled = true;
  }
  if (choices.priority === undefined && parsed.priority) {
    next.priority = parsed.priority;
    filled = true;
  }
  // a phrase taken out of the title, even one whose field the user had already set
  const recognised = (parsed.matched?.length ?? 0) > 0 || parsed.priority !== null;
  if (!filled && !recognised) return { title, choices, changed: false };
  return { title: parsed.title, choices: next, changed: true };
}
