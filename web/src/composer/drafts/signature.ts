// Text identity used by drafts: a cheap hash that tells whether a draft was written against a given text.

/** Length in UTF-16 code units, a colon, and the 32-bit FNV-1a hash of the code units in base 36. */
export function contentSignature(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `${text.length}:${(hash >>> 0).toString(36)}`;
}

const BARE_HEADING = /^\s*#{1,6}\s*$/;

/** True when some line holds more than blanks or a bare heading marker. */
export function hasMeaningfulContent(text: string): boolean {
  for (const line of text.split("\n")) {
    if (line.trim() !== "" && !BARE_HEADING.test(line)) return true;
  }
  return false;
}
