// The "/", "#" and "@" popups of a memo editor, on the one suggestion engine.

import type { JSX } from "react";
import { useTranslation } from "react-i18next";
import type { EditorActions } from "../host/types";
import { SuggestionPopup, useSuggestions, type Autocomplete } from "./useSuggestions";
import { dateSuggestions, fieldEmoji, prioritySuggestions, type DateSuggestion, type PrioritySuggestion } from "../../todo/phrases";
import { filterSlash, filterTags, SLASH_COMMANDS, tagInsertion, TASK_LINE, type SlashCommand } from "./word";

type DateItem = ({ kind: "date" } & DateSuggestion) | ({ kind: "priority" } & PrioritySuggestion);

/** Dates for the typed phrase (with the presets), then the priorities that match it. */
export function dateItems(query: string, now: Date): DateItem[] {
  return [
    ...dateSuggestions(query, now).map((d) => ({ kind: "date" as const, ...d })),
    ...prioritySuggestions(query).map((p) => ({ kind: "priority" as const, ...p })),
  ];
}

const chooseDate: Autocomplete<DateItem> = (item, word, actions) => {
  const insert = item.kind === "date" ? `${fieldEmoji(item.field)} ${item.date} ` : `${item.insert} `;
  const from = word.from;
  actions.applyEdit({ changes: [{ from, to: from + word.text.length, insert }], selection: { anchor: from + insert.length }, userEvent: "input.complete" });
};

const DATE_ICONS: Record<string, string> = {
  start: "M2 22h20M6.4 14.5 2 12l2-1 4 1 6-5-6-4 2-1 9 3 3-1a2 2 0 0 1 1 3l-13 8z",
  scheduled: "M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20zM12 6v6l4 2",
  due: "M8 2v4M16 2v4M3 10h18M5 4h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
  priority: "m18 15-6-6-6 6",
};

const chooseSlash: Autocomplete<SlashCommand> = (cmd, word, actions) => {
  const from = word.from;
  const to = word.from + word.text.length;
  if (cmd.insert === null) {
    actions.applyEdit({ changes: [{ from, to }], selection: { anchor: from }, userEvent: "input.complete" });
    actions.openTablePicker();
    return;
  }
  actions.applyEdit({ changes: [{ from, to, insert: cmd.insert }], selection: { anchor: from + cmd.caret }, userEvent: "input.complete" });
};

const chooseTag: Autocomplete<string> = (tag, word, actions) => {
  const insert = tagInsertion(tag);
  const from = word.from;
  actions.applyEdit({ changes: [{ from, to: from + word.text.length, insert }], selection: { anchor: from + insert.length }, userEvent: "input.complete" });
};

const SLASH_ICONS: Record<string, string> = {
  todo: "M9 11l3 3L22 4M21 12v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h11",
  code: "m16 18 6-6-6-6M8 6l-6 6 6 6",
  link: "M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7",
  table: "M3 3h18v18H3zM3 9h18M3 15h18M9 3v18M15 3v18",
  hr: "M3 12h18",
  strike: "M16 4H9a3 3 0 0 0-2.8 4M14 12a4 4 0 0 1 0 8H6M4 12h16",
  math: "M18 7V4H6l6 8-6 8h12v-3",
};

function SlashIcon({ name }: { name: string }): JSX.Element {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={SLASH_ICONS[name] ?? SLASH_ICONS.hr} />
    </svg>
  );
}

export interface EditorSuggestionsProps {
  /** The element around the editor (the host), where keys are taken. */
  host: { current: HTMLElement | null };
  actions: EditorActions | null | undefined;
  /** The user's tag names, most used first. */
  tags?: readonly string[];
  bottomInset?: number;
}

export function EditorSuggestions({ host, actions, tags = [], bottomInset = 0 }: EditorSuggestionsProps): JSX.Element {
  const { t } = useTranslation();
  const slash = useSuggestions(host, actions, "/", SLASH_COMMANDS, filterSlash, chooseSlash, { bottomInset });
  const tag = useSuggestions(host, actions, "#", tags, filterTags, chooseTag, { bottomInset });
  const date = useSuggestions(host, actions, "@", NO_ITEMS, (_items, q) => dateItems(q, new Date()), chooseDate, {
    bottomInset,
    lineTest: (line) => TASK_LINE.test(line),
  });
  return (
    <>
      <SuggestionPopup
        engine={slash}
        label={t("editor.slash-commands-list")}
        itemKey={(c) => c.name}
        renderItem={(c) => (
          <span className="qv-suggest-row flex min-w-0 flex-1 items-center gap-2">
            <SlashIcon name={c.name} />
            <span className="qv-suggest-muted text-muted-foreground">/</span>
            <span>{c.name}</span>
          </span>
        )}
      />
      <SuggestionPopup
        engine={tag}
        label={t("editor.tag-suggestions-list")}
        itemKey={(x) => x}
        renderItem={(x) => (
          <span className="qv-suggest-row flex min-w-0 flex-1 items-center gap-2" title={x}>
            <span className="qv-suggest-muted text-muted-foreground">#</span>
            <span className="qv-suggest-text truncate">{x}</span>
          </span>
        )}
      />
      <SuggestionPopup
        engine={date}
        label={t("editor.date-suggestions-list")}
        itemKey={(x) => `${x.kind}:${x.label}`}
        renderItem={(x) => (
          <span className="qv-suggest-row flex min-w-0 flex-1 items-center gap-2">
            <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
              <path d={DATE_ICONS[x.kind === "date" ? x.field : "priority"]} />
            </svg>
            <span className="qv-suggest-text truncate">{x.label}</span>
            {x.kind === "date" && <span className="qv-suggest-muted qv-suggest-end ml-auto text-xs text-muted-foreground">{x.date}</span>}
          </span>
        )}
      />
    </>
  );
}

const NO_ITEMS: readonly DateItem[] = [];
