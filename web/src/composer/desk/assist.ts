// What the selection assists compute from the text alone: the context sent with a passage, finding the
// passage again when the answer comes, and where the answer goes.
import type { AssistAction } from "./composeClient";

const CONTEXT_BEFORE = 600;
const CONTEXT_AFTER = 200;

export function assistContext(text: string, from: number, to: number): string {
  return text.slice(Math.max(0, from - CONTEXT_BEFORE), to + CONTEXT_AFTER);
}

/**
 * The passage in the current text: the recorded range while it still holds the selected text, else the only
 * place the text occurs; null when it is gone or ambiguous.
 */
export function locatePassage(text: string, range: { from: number; to: number }, selection: string): { from: number; to: number } | null {
  if (text.slice(range.from, range.to) === selection) return range;
  const first = text.indexOf(selection);
  if (first < 0 || text.indexOf(selection, first + 1) >= 0) return null;
  return { from: first, to: first + selection.length };
}

/** The change that adopts an answer at the passage: rephrase replaces it, counter quotes it under the line. */
export function adoptChange(action: AssistAction, text: string, at: { from: number; to: number }, answer: string): { from: number; to: number; insert: string } {
  if (action === "rephrase") return { from: at.from, to: at.to, insert: answer };
  if (action === "counter") {
    const nl = text.indexOf("\n", at.to);
    const end = nl < 0 ? text.length : nl;
    return { from: end, to: end, insert: `\n\n> ${answer.replace(/\n+/g, "\n> ")}` };
  }
  return { from: at.to, to: at.to, insert: answer };
}

/** Characters that are not white space (UTF-16 units), as the AI menu counts its scope. */
export function visibleCharCount(text: string): number {
  return text.replace(/\s/g, "").length;
}
