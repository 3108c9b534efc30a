// The line rule of task edits: a line ends at "\r\n", "\r" or "\n", as the Markdown parse that finds the
// tasks reads it, so a task's line number means the same line to both. A "\r\n" line keeps its "\r" (the
// edits write it back), so the separators between lines are single characters.

export interface TextLines {
  lines: string[];
  /** seps[i] stands between lines[i] and lines[i + 1]: "\n" or a lone "\r". */
  seps: string[];
}

const BREAK = /\r(?!\n)|\n/g;

export function splitLines(text: string): TextLines {
  const t = typeof text === "string" ? text : "";
  const lines: string[] = [];
  const seps: string[] = [];
  let start = 0;
  BREAK.lastIndex = 0;
  for (let m = BREAK.exec(t); m; m = BREAK.exec(t)) {
    lines.push(t.slice(start, m.index));
    seps.push(m[0]);
    start = m.index + 1;
  }
  lines.push(t.slice(start));
  return { lines, seps };
}

export function joinLines(t: TextLines): string {
  let out = t.lines[0] ?? "";
  for (let i = 1; i < t.lines.length; i++) out += (t.seps[i - 1] ?? "\n") + t.lines[i];
  return out;
}

/** The separator after line i, else the text's first one, else "\n": new lines near line i use it. */
export function separatorNear(t: TextLines, i: number): string {
  return t.seps[i] ?? t.seps[0] ?? "\n";
}

/** Replaces lines [start, end) with `added`; separators between new lines are `sep`. */
export function replaceLines(t: TextLines, start: number, end: number, added: readonly string[], sep = separatorNear(t, start)): void {
  const lines = [...t.lines.slice(0, start), ...added, ...t.lines.slice(end)];
  // seps[start - 1] keeps standing before whatever now follows line start - 1
  const seps = t.seps.slice(0, start);
  for (let i = 1; i < added.length; i++) seps.push(sep);
  if (end < t.lines.length) {
    if (added.length > 0) seps.push(end > 0 ? t.seps[end - 1] : sep);
    for (let i = end; i < t.seps.length; i++) seps.push(t.seps[i]);
  } else if (added.length === 0 && start > 0) {
    seps.pop();
  }
  t.lines = lines;
  t.seps = seps;
}
