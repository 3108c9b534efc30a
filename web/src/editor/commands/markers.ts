// Text edits behind the control object's marker methods: placing attachment markers on lines of their
// own, renaming them, and the silent replacements that never touch text under the user's selection.

import { audioMarker, imageMarker } from "../../format/markers";
import { escapeRegExp } from "../../format/internal";
import type { Change } from "./edit";

/**
 * Where and what to insert so the markers stand on lines of their own, separated by blank lines.
 * The target moves back over line breaks first; `caret` is the position after the inserted markers.
 */
export function markerPlacement(text: string, target: number, markers: string[]): { change: Change; caret: number } | null {
  const list = markers.filter((m) => m.length > 0);
  if (!list.length) return null;
  let pos = Math.max(0, Math.min(text.length, Math.trunc(target)));
  while (pos > 0 && text[pos - 1] === "\n") pos--;
  const body = list.join("\n\n");
  if (pos < text.length && text[pos] !== "\n") {
    // Inside a line: split it around the markers (no leading breaks at the very start).
    const lead = pos === 0 ? "" : "\n\n";
    return { change: { from: pos, insert: `${lead}${body}\n\n` }, caret: pos + lead.length + body.length };
  }
  let end = pos;
  while (end < text.length && text[end] === "\n") end++;
  const lead = pos === 0 ? "" : "\n";
  return { change: { from: pos, to: end, insert: `${lead}${body}\n` }, caret: pos + lead.length + body.length };
}

export interface Occurrence {
  from: number;
  to: number;
  insert: string;
}

/** Every occurrence of the plain text `find`, with its replacement. */
export function plainOccurrences(text: string, find: string, replace: string): Occurrence[] {
  if (!find) return [];
  const out: Occurrence[] = [];
  for (let i = text.indexOf(find); i >= 0; i = text.indexOf(find, i + find.length)) {
    out.push({ from: i, to: i + find.length, insert: replace });
  }
  return out;
}

/** Image markers (width kept) and audio markers of `oldName`, renamed to `newName`. */
export function markerRenames(text: string, oldName: string, newName: string): Occurrence[] {
  if (!oldName || !newName || oldName === newName) return [];
  const n = escapeRegExp(oldName);
  const out: Occurrence[] = [];
  const img = new RegExp(`<!--img:${n}(?:\\s+width=(\\d{1,3}))?\\s*-->`, "g");
  for (let m = img.exec(text); m; m = img.exec(text)) out.push({ from: m.index, to: m.index + m[0].length, insert: imageMarker(newName, m[1]) });
  const audio = new RegExp(`<!--audio:${n}\\s*-->`, "g");
  for (let m = audio.exec(text); m; m = audio.exec(text)) out.push({ from: m.index, to: m.index + m[0].length, insert: audioMarker(newName) });
  return out.sort((a, b) => a.from - b.from);
}

/** Whether a range touches the selection (an empty selection inside or at the edge of a range counts). */
export function overlapsSelection(from: number, to: number, sel: { start: number; end: number }): boolean {
  return sel.start === sel.end ? sel.start > from && sel.start < to : sel.start < to && sel.end > from;
}

/**
 * Replace the first line starting (after blanks) with `prefix` by `line`, or append `line` after a blank
 * line. Returns the change, or null when nothing changes; `lineRange` is the range of the replaced line.
 */
export function trailingMarkerChange(
  text: string,
  prefix: string,
  line: string,
): { change: Change; lineRange: { from: number; to: number } | null } | null {
  let at = 0;
  for (const l of text.split("\n")) {
    if (prefix && l.trimStart().startsWith(prefix)) {
      if (l === line) return null;
      return { change: { from: at, to: at + l.length, insert: line }, lineRange: { from: at, to: at + l.length } };
    }
    at += l.length + 1;
  }
  const sep = text.length === 0 || text.endsWith("\n\n") ? "" : text.endsWith("\n") ? "\n" : "\n\n";
  return { change: { from: text.length, insert: sep + line }, lineRange: null };
}
