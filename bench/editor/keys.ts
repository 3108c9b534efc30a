// Real key events into the two editors of the benchmark page, alternating key by key so that both see the
// same load: the key-to-paint latencies of one round per editor.
import type { Page } from "playwright-core";

export type Kind = "bare" | "memo";
export const KINDS: Kind[] = ["bare", "memo"];

/** Which editor goes first for key `i` (they take turns). */
export const kindsFor = (i: number): Kind[] => (i % 2 ? KINDS : [...KINDS].reverse());

/** Types `keys` letters into each editor, focusing it before every key; `offset` shifts who goes first. */
export async function keyRound(page: Page, keys: number, focus: (k: Kind) => Promise<void>, offset = 0): Promise<Record<Kind, number[]>> {
  await page.evaluate(() => (window.benchKeyLatencies = { bare: [], memo: [] }));
  const counts: Record<Kind, number> = { bare: 0, memo: 0 };
  for (let i = 0; i < keys; i++) {
    for (const k of kindsFor(i + offset)) {
      await focus(k);
      await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
      counts[k]++;
      await page.waitForFunction(({ k, n }) => window.benchKeyLatencies[k as Kind].length >= n, { k, n: counts[k] });
    }
  }
  return page.evaluate(() => window.benchKeyLatencies);
}
