// The word a suggestion popup reads: the run of non-blank characters around the caret, cut to its trigger.

export interface SuggestionWord {
  /** The word (starting with the trigger when it contains one). */
  text: string;
  /** Its start, as an offset into the line. */
  start: number;
}

export interface WordOptions {
  trigger: string;
  closeToken?: string;
}

/** The word around `caret` in `line` (offsets into the line), cut as the suggestion engine cuts it. */
export function suggestionWord(line: string, caret: number, opts: WordOptions): SuggestionWord {
  let a = caret;
  while (a > 0 && !/\s/.test(line[a - 1])) a--;
  let b = caret;
  while (b < line.length && !/\s/.test(line[b])) b++;
  let text = line.slice(a, b);
  let start = a;
  if (!text.startsWith(opts.trigger)) {
    const at = text.lastIndexOf(opts.trigger, caret - a - 1 >= 0 ? caret - a - 1 : 0);
    if (at > 0) {
      text = text.slice(at);
      start = a + at;
    }
  }
  if (opts.closeToken) {
    const close = text.indexOf(opts.closeToken, opts.trigger.length);
    if (close >= 0) text = text.slice(0, close + opts.closeToken.length);
  } else {
    text = text.slice(0, caret - start);
  }
  return { text, start };
}

export interface OpenOptions extends WordOptions {
  resolvedPrefix?: string;
  requireQuery?: boolean;
}

/** The query of an open popup, or null when the popup should be closed. */
export function suggestionQuery(line: string, caret: number, opts: OpenOptions): { query: string; word: SuggestionWord } | null {
  const word = suggestionWord(line, caret, opts);
  if (!word.text.startsWith(opts.trigger)) return null;
  // "##": the caret right before another trigger character
  if (line.slice(caret, caret + opts.trigger.length) === opts.trigger) return null;
  const rest = word.text.slice(opts.trigger.length);
  if (opts.resolvedPrefix && rest.startsWith(opts.resolvedPrefix)) return null;
  const body = opts.closeToken && rest.endsWith(opts.closeToken) ? rest.slice(0, -opts.closeToken.length) : rest.replace(/\]+$/, "");
  const bar = body.indexOf("|");
  if (opts.trigger === "[[" && bar >= 0 && caret > word.start + opts.trigger.length + bar) return null;
  const query = bar >= 0 ? body.slice(0, bar) : body;
  const alias = bar >= 0 ? body.slice(bar + 1) : "";
  if (opts.requireQuery && !query && !alias) return null;
  return { query, word };
}

export interface SlashCommand {
  name: string;
  insert: string | null;
  caret: number;
}

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { name: "todo", insert: "- [ ] ", caret: 6 },
  { name: "code", insert: "```\n\n```", caret: 4 },
  { name: "link", insert: "[text](url)", caret: 1 },
  { name: "table", insert: null, caret: 0 },
  { name: "hr", insert: "---\n", caret: 4 },
  { name: "strike", insert: "~~~~", caret: 2 },
  { name: "math", insert: "$$", caret: 1 },
];

export function filterSlash(items: readonly SlashCommand[], query: string): SlashCommand[] {
  return items.filter((c) => c.name.includes(query));
}

export function filterTags(tags: readonly string[], query: string): string[] {
  return tags.filter((t) => t.toLowerCase().includes(query));
}

/** "#" + the tag normalised + a blank; empty when nothing is left of the tag. */
export function tagInsertion(tag: string): string {
  const t = tag.trim().replace(/^#+/, "").replace(/\s+/g, "-");
  return t ? `#${t} ` : "";
}

export const TASK_LINE = /^\s*(?:>+\s*)?[-*+]\s+\[[ xX]\]/;
