// Shared driver for the editor's browser tests: one page per test file, a fresh editor per case.
import type { Page } from "playwright-core";
import { openPage } from "./harness";

export interface EditorPage {
  page: Page;
  errors: string[];
  close: () => Promise<void>;
}

export async function openEditorPage(opts: { viewport?: { width: number; height: number } } = {}): Promise<EditorPage> {
  const p = await openPage("tests/browser/pages/editor.html", opts);
  await p.page.waitForFunction(() => document.body.dataset.ready === "1");
  return p;
}

/** Splits "text with a | caret" into the text and the caret offset; "‸" marks the caret in texts that hold "|". */
export function withCaret(marked: string): { doc: string; caret: number } {
  const mark = marked.includes("‸") ? "‸" : "|";
  const caret = marked.indexOf(mark);
  // Without a mark the caret goes to the end (the editor counts "\r\n" as one line break).
  if (caret < 0) return { doc: marked, caret: marked.replace(/\r\n/g, "\n").length };
  return { doc: marked.slice(0, caret) + marked.slice(caret + 1), caret };
}

export async function mount(
  page: Page,
  marked: string,
  opts: { rich?: boolean; readOnly?: boolean; outline?: boolean; width?: number; attachmentBase?: string; term?: string; reader?: boolean; embeds?: boolean } = {},
): Promise<void> {
  const { doc, caret } = withCaret(marked);
  await page.evaluate(({ doc, caret, opts }) => window.mountEditor({ doc, selection: caret, ...opts }), { doc, caret, opts });
  await page.waitForSelector(".cm-content");
  await settle(page);
}

/** Waits for the editor's pending frames (layout passes, measured widgets). */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(
    () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 80)))),
  );
}

/** The document with "|" at the caret. */
export async function marked(page: Page): Promise<string> {
  return page.evaluate(() => {
    const t = window.ed.text();
    const c = window.ed.caret();
    return t.slice(0, c) + "|" + t.slice(c);
  });
}

export async function lineText(page: Page, n: number): Promise<string | null> {
  return page.evaluate((n) => window.ed.lineText(n), n);
}

export async function lineClasses(page: Page, n: number): Promise<string> {
  return (await page.evaluate((n) => window.ed.lineClasses(n), n)) ?? "";
}

export async function setCaret(page: Page, pos: number, head?: number): Promise<void> {
  await page.evaluate(({ pos, head }) => window.ed.setCaret(pos, head), { pos, head });
  await settle(page);
}
