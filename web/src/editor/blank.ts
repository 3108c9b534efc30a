// Blank-line folding shared with the renderer: one blank line adds no height, N blank lines show floor(N/2).

export type BlankRunKind = "between" | "trailing";

/** Whether the blank line at `index` (0-based) of a run of `length` lines takes no height. */
export function isBlankFolded(index: number, length: number, kind: BlankRunKind): boolean {
  if (index % 2 !== 0) return false;
  return !(kind === "trailing" && index === length - 1);
}

/** Raw blank lines that make one visible step of a run. */
export function blankStepLines(length: number, kind: BlankRunKind): 1 | 2 {
  if (kind === "trailing") return length % 2 === 0 ? 2 : 1;
  return length % 2 === 0 ? 1 : 2;
}
