// A note window's title bar text, taken from the memo's content.
export const NOTE_TITLE_MAX = 60;

/**
 * The first line with text once a leading heading marker ("#" to "######") or list bullet ("-", "*",
 * "+") is removed, with runs of white space made one space and cut to 60 characters plus "…"; null when
 * no line has text.
 */
export function noteTitleFromContent(content: string): string | null {
  for (const raw of content.split(/\r?\n/)) {
    const line = raw
      .trimStart()
      .replace(/^(#{1,6}|[-*+])[ \t]*/, "")
      .trim()
      .replace(/\s+/g, " ");
    if (!line) continue;
    const chars = Array.from(line);
    return chars.length > NOTE_TITLE_MAX ? chars.slice(0, NOTE_TITLE_MAX).join("") + "…" : line;
  }
  return null;
}
