// Small string helpers shared by the memo text functions. Not exported from the package index.

/** Number of code points (an astral character counts once). */
export function codePointLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

/** The first `max` code points of `text` (never splits a surrogate pair). */
export function sliceCodePoints(text: string, max: number): string {
  if (max <= 0) return "";
  let n = 0;
  let i = 0;
  while (i < text.length && n < max) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      i += d >= 0xdc00 && d <= 0xdfff ? 2 : 1;
    } else {
      i++;
    }
    n++;
  }
  return text.slice(0, i);
}

/** `text` cut to `max` code points followed by "…" when it is longer. */
export function cutWithEllipsis(text: string, max: number): string {
  const head = sliceCodePoints(text, max);
  return head.length < text.length ? head + "…" : text;
}

const isSpaceOrTab = (c: number) => c === 32 || c === 9;

/** Removes trailing spaces and tabs without a regular expression (no quadratic scans). */
export function trimEndSpacesTabs(text: string): string {
  let end = text.length;
  while (end > 0 && isSpaceOrTab(text.charCodeAt(end - 1))) end--;
  return end === text.length ? text : text.slice(0, end);
}

export function isBlank(text: string): boolean {
  return text.trim() === "";
}

/** Escapes a literal for use inside a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/** "\r\n" when the text holds one anywhere, else "\n". */
export function lineEnding(text: string): "\r\n" | "\n" {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

/**
 * Iterates the matches of a bracketed construct whose match can never hold `close` before its final
 * closing run. Starting positions are found with indexOf and a candidate is only tried when the first
 * `close` character after it is followed by `closeNext` (and, unless `crossLines`, no line feed comes
 * first). This keeps scans linear on adversarial text such as thousands of "[[" without a "]]".
 */
export function* guardedMatches(
  text: string,
  sticky: RegExp,
  prefix: string,
  close: string,
  closeNext: string,
  crossLines = false,
): Generator<RegExpExecArray> {
  let p = text.indexOf(prefix);
  let nextClose = -2;
  let nextNl = -2;
  while (p !== -1) {
    const from = p + prefix.length;
    if (nextClose !== -1 && nextClose < from) nextClose = text.indexOf(close, from);
    if (nextClose === -1) return;
    if (text.startsWith(closeNext, nextClose + close.length)) {
      let ok = true;
      if (!crossLines) {
        if (nextNl !== -1 && nextNl < p) nextNl = text.indexOf("\n", p);
        ok = nextNl === -1 || nextNl > nextClose;
      }
      if (ok) {
        sticky.lastIndex = p;
        const m = sticky.exec(text);
        if (m) {
          yield m;
          p = text.indexOf(prefix, p + Math.max(1, m[0].length));
          continue;
        }
      }
    }
    p = text.indexOf(prefix, p + 1);
  }
}

/** Removes spaces and tabs that stand directly before a line break. */
export function stripSpacesBeforeLineBreaks(text: string): string {
  if (!text.includes("\n")) return text;
  const lines = text.split("\n");
  for (let i = 0; i < lines.length - 1; i++) {
    const line = lines[i];
    if (line.endsWith("\r")) lines[i] = trimEndSpacesTabs(line.slice(0, -1)) + "\r";
    else lines[i] = trimEndSpacesTabs(line);
  }
  return lines.join("\n");
}

/** Every run of three or more line breaks becomes two. */
export function collapseBlankRuns(text: string): string {
  return text.replace(/(?:\r?\n){3,}/g, (run) => (run.includes("\r") ? "\r\n\r\n" : "\n\n"));
}

/** Removes line breaks ("\n" or "\r\n") at the very end. */
export function trimTrailingLineBreaks(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 10) {
    end--;
    if (end > 0 && text.charCodeAt(end - 1) === 13) end--;
  }
  return end === text.length ? text : text.slice(0, end);
}
