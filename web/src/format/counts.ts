// How long a memo is: against the server's length limit (code points) and in the three counts the
// document pane cycles through.
import { parseFootnotes } from "./footnotes";
import { parseFrontmatter } from "./frontmatter";
import { codePointLength } from "./internal";

export { codePointLength };

export type LimitLevel = "none" | "near" | "over";
export interface LimitState {
  used: number;
  limit: number;
  remaining: number;
  overBy: number;
  level: LimitLevel;
}

export type CountMode = "chars" | "words" | "lines";
const COUNT_MODES: readonly CountMode[] = ["chars", "words", "lines"];


export function evaluateLengthLimit(text: string, limit: number | null | undefined): LimitState {
  if (!limit || !(limit > 0)) return { used: 0, limit: 0, remaining: 0, overBy: 0, level: "none" };
  const used = codePointLength(text);
  const overBy = Math.max(0, used - limit);
  const remaining = Math.max(0, limit - used);
  const level: LimitLevel = overBy > 0 ? "over" : 10 * used >= 9 * limit ? "near" : "none";
  return { used, limit, remaining, overBy, level };
}

export function nextCountMode(mode: CountMode): CountMode {
  return COUNT_MODES[(COUNT_MODES.indexOf(mode) + 1) % COUNT_MODES.length];
}

// Kana, CJK extension A, unified and compatibility ideographs, Hangul syllables: one word each.
const CJK = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uac00-\ud7af]/gu;
// Runs of Latin (basic, Latin-1, Extended-A/B) letters, digits, Greek and Cyrillic.
const WORD_RUN = /[0-9A-Za-z\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u024f\u0370-\u03ff\u0400-\u04ff]+/gu;

export function countText(text: string, mode: CountMode): number {
  switch (mode) {
    case "lines":
      return text.split("\n").length;
    case "chars": {
      let n = 0;
      for (let i = 0; i < text.length; i++) if (!/\s/.test(text[i])) n++;
      return n;
    }
    case "words":
      return (text.match(CJK)?.length ?? 0) + (text.match(WORD_RUN)?.length ?? 0);
  }
}

/** The text without its frontmatter (a broken block counts as body) and without footnote definitions. */
export function countableBody(text: string): string {
  const fm = parseFrontmatter(text);
  const body = fm.kind === "ok" ? fm.body : text;
  const { defs } = parseFootnotes(body);
  if (defs.length === 0) return body;
  let out = "";
  let at = 0;
  for (const d of defs) {
    out += body.slice(at, d.from);
    at = d.to;
  }
  return out + body.slice(at);
}
