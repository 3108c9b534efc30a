// The pane header's count mode, kept in local storage; anything unknown reads as characters.
import type { CountMode } from "../../format/counts";

export const COUNT_MODE_KEY = "memos-doc-count-mode";

export function readCountMode(raw: string | null): CountMode {
  return raw === "words" || raw === "lines" ? raw : "chars";
}
