// Footnote definitions of one line of plain text, built without the parser. The Markdown library spends
// on every definition a container, a flow, a paragraph and the tokenizers of its text, about as much as
// on three paragraphs; a memo of short footnotes is mostly that. A definition line that stands between
// blank lines (or next to another definition) in the first column, whose text holds nothing that can be
// syntax, is swapped before the parse for a line of the same length (every offset stays): a blank line
// where only a paragraph comes before, else an empty block quote line, a container that closes whatever
// is open exactly as the definition does. The parse is told the definitions' labels, and the
// definitions, built as the parser builds them, go into the tree where the swapped lines were. When the
// tree shows the lines were not at the top level (they sat in code, an HTML block, a list, ...), the
// next form is tried, and after the last the caller parses the text as it is.

import type { FootnoteDefinition, Root, RootContent } from "mdast";

/** A definition line taken out of the text. */
interface NoteLine {
  /** Offsets of the line (without its line ending) and of its text. */
  start: number;
  end: number;
  textStart: number;
  line: number;
  label: string;
}

/** One way of swapping the definition lines, with the text to parse and how to put them back. */
export interface NoteForm {
  /** The text to parse: same length, each cut definition line replaced. */
  text: string;
  /** Puts the definitions into the tree parsed from `text`; false when the tree shows they were not at the top level. */
  restore(tree: Root): boolean;
}

export interface CutNotes {
  /** The labels of the cut definitions, normalised as the parser compares them. */
  labels: string[];
  /** The forms to try in order. */
  forms: NoteForm[];
}

/** The parser's form of a label for comparing (white space collapsed, case folded to upper case). */
export const normalizeLabel = (label: string) =>
  label
    .replace(/[\t\n\r ]+/g, " ")
    .replace(/^ | $/g, "")
    .toLowerCase()
    .toUpperCase();

// A label without escapes, character references or white space: the parser reads it as it stands.
const DEFINITION_START = /\[\^([^[\]\\&\s\0]{1,999})\]:/y;
// After the colon and its spaces: a letter first (no block starts there), then characters that no inline
// syntax uses (no emphasis, code, HTML, links, escapes, references, math, strike or table marks), and no
// white space at the end (hard breaks). Tabs are left out: the parser counts their columns apart.
const PLAIN_TEXT = /^ *(\p{L}(?:[^\0-\x1f\x7f&*_`<[\]\\~$|@]*[^\s\0-\x1f\x7f&*_`<[\]\\~$|@])?)$/u;
// Literal links ("www.", "http://" and the like) are links without any mark.
const LITERAL_LINK = /www\.|:\/\//i;

const isBlank = (text: string, from: number, to: number) => {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
};

/**
 * Finds the definition lines of `text` that can be built without the parser; null when there are none.
 * A line is taken when it starts with "[^label]:", its text is plain, the line before it is blank, the
 * text's first, or a taken line, and after it comes the text's end, another definition, or blank lines
 * and then the end or a line that starts in the first column (the definition takes no continuation).
 */
export function cutPlainNotes(text: string): CutNotes | null {
  if (!text.includes("[^")) return null;
  // Lines as the parser reads them: [start, end) without the ending; `next` where the next one starts.
  const starts: number[] = [];
  const ends: number[] = [];
  for (let start = 0; ; ) {
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== 10 && text.charCodeAt(end) !== 13) end++;
    starts.push(start);
    ends.push(end);
    if (end >= text.length) break;
    start = end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
  }
  const lineCount = starts.length;
  const startsDefinition = (n: number) => {
    if (text.charCodeAt(starts[n]) !== 91 || text.charCodeAt(starts[n] + 1) !== 94) return null;
    DEFINITION_START.lastIndex = starts[n];
    return DEFINITION_START.exec(text);
  };
  // Whether what follows line n closes a definition on it.
  const closedAfter = (n: number) => {
    if (n + 1 >= lineCount) return true;
    if (startsDefinition(n + 1)) return true;
    let m = n + 1;
    while (m < lineCount && isBlank(text, starts[m], ends[m])) m++;
    if (m === n + 1) return false;
    if (m >= lineCount) return true;
    const c = text.charCodeAt(starts[m]);
    return c !== 32 && c !== 9;
  };

  const notes: NoteLine[] = [];
  let previousTaken = false;
  for (let n = 0; n < lineCount; n++) {
    const taken = takeLine(n);
    if (taken) notes.push(taken);
    previousTaken = taken !== null;
  }
  if (notes.length === 0) return null;

  function takeLine(n: number): NoteLine | null {
    const def = startsDefinition(n);
    if (!def) return null;
    if (!(n === 0 || previousTaken || isBlank(text, starts[n - 1], ends[n - 1]))) return null;
    const after = def.index + def[0].length;
    const plain = PLAIN_TEXT.exec(text.slice(after, ends[n]));
    if (!plain || LITERAL_LINK.test(plain[1]) || !closedAfter(n)) return null;
    return { start: starts[n], end: ends[n], textStart: ends[n] - plain[1].length, line: n + 1, label: def[1] };
  }

  // Runs of definitions on consecutive lines: one quote each.
  const runs: NoteLine[][] = [];
  for (const note of notes) {
    const run = runs[runs.length - 1];
    if (run && run[run.length - 1].line === note.line - 1) run.push(note);
    else runs.push([note]);
  }
  const swapped = (line: (note: NoteLine) => string) => {
    let out = "";
    let last = 0;
    for (const note of notes) {
      out += text.slice(last, note.start) + line(note);
      last = note.end;
    }
    return out + text.slice(last);
  };
  const definitions = (run: NoteLine[]) => run.map((note) => definitionOf(text, note));

  const quoted: NoteForm = {
    text: swapped((note) => ">" + " ".repeat(note.end - note.start - 1)),
    restore(tree: Root): boolean {
      const children: RootContent[] = [];
      let k = 0;
      for (const child of tree.children) {
        const run = runs[k];
        if (run && child.type === "blockquote" && child.children.length === 0 && child.position?.start.offset === run[0].start) {
          for (const d of definitions(run)) children.push(d);
          k++;
        } else children.push(child);
      }
      if (k !== runs.length) return false;
      tree.children = children;
      return true;
    },
  };

  // Cheaper still: blank lines, where what comes before a run is a paragraph at the top level (its line
  // starts with a letter). Nothing is open then but that paragraph, which the blank line before closed;
  // the tree shows whether it was so (the block before each run ended before it and holds no blocks that
  // blank lines continue).
  const afterParagraph = runs.every((run) => {
    let n = run[0].line - 2;
    while (n >= 0 && isBlank(text, starts[n], ends[n])) n--;
    return n < 0 || /^\p{L}/u.test(text.slice(starts[n], starts[n] + 2));
  });
  const lastNote = notes[notes.length - 1];
  const blank: NoteForm | null =
    afterParagraph && !/^[ \t\r\n]*$/.test(text.slice(lastNote.end))
      ? {
          text: swapped((note) => " ".repeat(note.end - note.start)),
          restore(tree: Root): boolean {
            const children: RootContent[] = [];
            let before: RootContent | undefined;
            let k = 0;
            const placeBefore = (offset: number) => {
              for (; k < runs.length && runs[k][0].start < offset; k++) {
                const end = before?.position?.end.offset;
                if (before && (end === undefined || end > runs[k][0].start || before.type === "list" || before.type === "footnoteDefinition")) return false;
                for (const d of definitions(runs[k])) children.push(d);
              }
              return true;
            };
            for (const child of tree.children) {
              const start = child.position?.start.offset;
              if (start === undefined || !placeBefore(start)) return false;
              children.push(child);
              before = child;
            }
            if (!placeBefore(Infinity)) return false;
            tree.children = children;
            return true;
          },
        }
      : null;

  return {
    labels: notes.map((note) => normalizeLabel(note.label)),
    forms: blank ? [blank, quoted] : [quoted],
  };
}

/** The definition as the parser builds it: a paragraph of one text node, ending where the text ends. */
function definitionOf(text: string, note: NoteLine): FootnoteDefinition {
  const { line, start, textStart, end } = note;
  return {
    type: "footnoteDefinition",
    identifier: normalizeLabel(note.label).toLowerCase(),
    label: note.label,
    children: [
      {
        type: "paragraph",
        children: [{ type: "text", value: text.slice(textStart, end), position: span(line, start, textStart, end) }],
        position: span(line, start, textStart, end),
      },
    ],
    position: span(line, start, start, end),
  };
}

/** The position from `from` to `to` on a line that starts at `lineStart`. */
function span(line: number, lineStart: number, from: number, to: number) {
  return {
    start: { line, column: from - lineStart + 1, offset: from },
    end: { line, column: to - lineStart + 1, offset: to },
  };
}
