// Tidying a voice memo into a new note: the composer's polish service makes the draft; the new memo ends
// with a link back to the memo it came from.

import type { TFunction } from "i18next";
import { aiCodeMessage } from "../../ai/errors";
import { PolishFailedError } from "../polish";

/** "[[memo:<id>|<label> · <time>]]", the label and time cleaned of what would end the link. */
export function tidySourceLink(memoName: string, label: string, createTime: string): string {
  const id = memoName.replace(/^memos\//, "");
  const text = [label, createTime]
    .filter((s) => s.trim() !== "")
    .join(" · ")
    .replace(/[\]|\r\n]/g, " ");
  return `[[memo:${id}|${text}]]`;
}

/** The new memo's text: the draft, a blank line, the link back. */
export function tidyNoteText(draft: string, memoName: string, label: string, createTime: string): string {
  return `${draft.trimEnd()}\n\n${tidySourceLink(memoName, label, createTime)}`;
}

/** The text of a tidy failure. */
export function tidyErrorText(t: TFunction, error: unknown): string {
  if (error instanceof PolishFailedError) {
    if (error.code === "text_too_long") return t("voice-edit.text-too-long-title");
    if (error.code === "network") return t("ai.error.network");
    return aiCodeMessage(t, error.code, "voice-ai.tidy-failed");
  }
  return t("voice-ai.tidy-failed");
}
