// Jumps inside a memo's rendered content: to a block anchor or element id named by the address's hash,
// or to the first text containing a highlighted phrase. Both wait for the content to be laid out.

import { anchorElementId, ID_PREFIX } from "../../render/htmlPasses";

export const SECTION_HASHES = new Set(["backlinks", "comments", "mentions"]);
const MAX_FRAMES = 10;

/** The anchor a hash names: decoded, without "#" and a leading "^"; null for section names and none. */
export function anchorOfHash(hash: string): string | null {
  let raw = hash.replace(/^#/, "");
  if (!raw) return null;
  try {
    raw = decodeURIComponent(raw);
  } catch {
    // kept as typed
  }
  if (SECTION_HASHES.has(raw)) return null;
  return raw.replace(/^\^/, "") || null;
}

/** The element a hash names: the block carrying the anchor, else the element whose id is the hash. Ids of
 *  memo content carry the renderer's prefix and are compared whole (a suffix match would let a memo's
 *  own ids pose as targets). */
export function findAnchorTarget(root: ParentNode, anchor: string): HTMLElement | null {
  const all = Array.from(root.querySelectorAll<HTMLElement>("[id]"));
  const block = anchorElementId(anchor);
  const plain = `${ID_PREFIX}${anchor}`;
  return all.find((el) => el.id === block) ?? all.find((el) => el.id === plain || el.id === anchor) ?? null;
}

/** The element holding the first text node that contains the phrase, in any case. */
export function findPhrase(root: Node, phrase: string): HTMLElement | null {
  const needle = phrase.toLowerCase();
  if (!needle) return null;
  const walker = (root.ownerDocument ?? (root as Document)).createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if ((n.nodeValue ?? "").toLowerCase().includes(needle)) return n.parentElement;
  }
  return null;
}

/** Tries `find` on this frame and the next ones (ten at most); flashes what it finds. Answers a cancel. */
export function flashWhenLaidOut(find: () => HTMLElement | null, flashClass: string, durationMs: number): () => void {
  let frames = 0;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  const attempt = () => {
    const el = find();
    if (el) {
      el.scrollIntoView({ block: "center", behavior: reduced ? "auto" : "smooth" });
      el.classList.add(flashClass);
      timer = setTimeout(() => el.classList.remove(flashClass), durationMs);
      return;
    }
    if (++frames < MAX_FRAMES) frame = requestAnimationFrame(attempt);
  };
  attempt();
  return () => {
    cancelAnimationFrame(frame);
    if (timer) clearTimeout(timer);
  };
}
