// Where an unanchored note most likely belongs: the block sharing the most telling words with it, words
// weighted by how few blocks hold them (pairs of adjacent characters for CJK text).

const isCjk = (c: number) => (c >= 0x3400 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0x3040 && c <= 0x30ff);
const isWordChar = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

export function tokensOf(text: string): Set<string> {
  const out = new Set<string>();
  let cjk = "";
  let word = "";
  const endCjk = () => {
    for (let i = 0; i + 1 < cjk.length; i++) out.add(cjk.slice(i, i + 2));
    cjk = "";
  };
  const endWord = () => {
    if (word.length > 1) out.add(word);
    word = "";
  };
  for (const ch of `${text} `) {
    const c = ch.codePointAt(0)!;
    if (isCjk(c)) {
      endWord();
      cjk += ch;
    } else if (isWordChar(c)) {
      endCjk();
      word += ch.toLowerCase();
    } else {
      endCjk();
      endWord();
    }
  }
  return out;
}

export const GUESS_MIN_SCORE = 0.34;

/** The index of the block the note is about, or -1. */
export function guessBlock(note: string, blocks: readonly string[]): number {
  const noteTokens = tokensOf(note);
  const blockTokens = blocks.map(tokensOf);
  const holders = (token: string) => blockTokens.reduce((n, set) => n + (set.has(token) ? 1 : 0), 0);
  const weight = new Map<string, number>();
  let total = 0;
  for (const token of noteTokens) {
    const n = holders(token);
    if (n === 0) continue;
    const w = Math.log(1 + blocks.length / (1 + n));
    weight.set(token, w);
    total += w;
  }
  if (total <= 0) return -1;
  let best = -1;
  let bestScore = -1;
  blockTokens.forEach((set, i) => {
    let score = 0;
    for (const [token, w] of weight) if (set.has(token)) score += w;
    score /= total;
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  });
  return bestScore >= GUESS_MIN_SCORE ? best : -1;
}
