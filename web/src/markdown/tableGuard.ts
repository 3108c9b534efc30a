// The GFM table is tried at the start of every block line: it reads the whole line as a head row, a token
// per word and per space, and gives up only at the line's end when no delimiter row follows. A long line
// (one paragraph of "> > >" or "*a *a") made that most of the parse, and more than linear. A head row
// needs a delimiter row on the next line, and that line holds only pipes, dashes, colons, spaces, tabs and
// the ">" of block quotes; when the parsed text's next line holds anything else the attempt is answered
// "no" at once, as the table would after reading the line. Body rows are left to the table.

import { fromMarkdown } from "mdast-util-from-markdown";
import type { Extension as MdastExtension } from "mdast-util-from-markdown";
import type { Root } from "mdast";
import type { Code, Construct, Effects, Extension as MicromarkExtension, State, TokenizeContext } from "micromark-util-types";

/** The lines of the text being parsed that may be a delimiter row (one flag per line, 1-based). */
class DelimiterLines {
  private flags: Uint8Array | null = null;
  constructor(private readonly text: string) {}
  mayBe(line: number): boolean {
    this.flags ??= delimiterLines(this.text);
    return line < this.flags.length && this.flags[line] === 1;
  }
}

function delimiterLines(text: string): Uint8Array {
  const flags: number[] = [0];
  let ok = true;
  let dash = false;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : -1;
    if (c === 10 || c === 13 || c === -1) {
      flags.push(ok && dash ? 1 : 0);
      ok = true;
      dash = false;
      if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
    } else if (c === 45) dash = true;
    else if (c !== 32 && c !== 9 && c !== 124 && c !== 58 && c !== 62) ok = false;
  }
  return Uint8Array.from(flags);
}

// The text of the parse running now; none outside `parseGuarded`, and then the table is never cut short.
let current: DelimiterLines | null = null;

/** The table construct with the head-row check in front of it. */
function guard(table: Construct): Construct {
  return {
    ...table,
    tokenize(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
      const inner = table.tokenize.call(this, effects, ok, nok);
      const lines = current;
      if (!lines) return inner;
      return (code: Code) => {
        let index = this.events.length - 1;
        while (index > -1 && (this.events[index][1].type === "lineEnding" || this.events[index][1].type === "linePrefix")) index--;
        // The table's own token types, unknown to the core's type map.
        const tail: string | null = index > -1 ? this.events[index][1].type : null;
        const bodyRow = tail === "tableHead" || tail === "tableRow";
        if (!bodyRow && !lines.mayBe(this.now().line + 1)) return nok(code);
        return inner(code);
      };
    },
  };
}

/** The extension with its table construct guarded (the same object when it has none). */
export function guardTables(extension: MicromarkExtension): MicromarkExtension {
  const flow = extension.flow?.null;
  if (!flow) return extension;
  const list = Array.isArray(flow) ? flow : [flow];
  if (!list.some((c) => c.name === "table")) return extension;
  return { ...extension, flow: { ...extension.flow, null: list.map((c) => (c.name === "table" ? guard(c) : c)) } };
}

export interface GuardedGrammar {
  extensions: MicromarkExtension[];
  mdastExtensions: Array<MdastExtension | MdastExtension[]>;
}

type MdastExtensions = GuardedGrammar["mdastExtensions"];

// Literal links ("www.", "http://", e-mail addresses) are found after the parse by a search of every
// text node, a good part of the parse of a memo with many short blocks. A text node holds only the
// text's own characters or what an entity or an escape writes, so without any of these in the text
// the search finds nothing and is left out.
const LITERAL_LINK_HINT = /[@&]|www|http/i;
const withoutLiteralSearch = new WeakMap<MdastExtensions, MdastExtensions>();

function dropLiteralSearch(ext: MdastExtension | MdastExtension[]): MdastExtension | MdastExtension[] {
  if (Array.isArray(ext)) return ext.map((e) => dropLiteralSearch(e) as MdastExtension);
  return ext.enter && "literalAutolink" in ext.enter && ext.transforms?.length ? { ...ext, transforms: [] } : ext;
}

function extensionsFor(text: string, extensions: MdastExtensions): MdastExtensions {
  if (LITERAL_LINK_HINT.test(text)) return extensions;
  let out = withoutLiteralSearch.get(extensions);
  if (!out) {
    out = extensions.map(dropLiteralSearch);
    withoutLiteralSearch.set(extensions, out);
  }
  return out;
}

/** `fromMarkdown` with the guarded tables of the grammar knowing the text's lines. */
export function parseGuarded(text: string, grammar: GuardedGrammar): Root {
  const outer = current;
  current = new DelimiterLines(text);
  try {
    return fromMarkdown(text, { extensions: grammar.extensions, mdastExtensions: extensionsFor(text, grammar.mdastExtensions) });
  } finally {
    current = outer;
  }
}
