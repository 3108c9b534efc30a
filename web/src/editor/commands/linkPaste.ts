// Pasting an address over selected text: the text becomes a link, or an existing link is retargeted.

import { editFor, type CommandInput, type TextEdit } from "./edit";

const SINGLE_ADDRESS = /^https?:\/\/\S+$/;
// One line starting like an address, but holding blanks or parentheses a bare destination cannot carry.
const AWKWARD_ADDRESS = /^https?:\/\/[^\n]*[ \t()][^\n]*$/;
const MD_LINK = /\[((?:\\.|[^\]\\\n])*)\]\((<[^>\n]*>|[^)\s]*)\)/g;

export function linkText(text: string, address: string): string {
  const t = text.trim().replace(/\r?\n/g, " ").replace(/\]/g, "\\]");
  return t || address;
}

export function linkDestination(address: string): string {
  return /[\s()]/.test(address) ? `<${address}>` : address;
}

/** Whether the pasted text is an address the editor's own rule handles (the language's rule declines or would break it). */
export function pastedAddress(clipboard: string): { address: string; awkward: boolean } | null {
  const address = clipboard.trim();
  if (SINGLE_ADDRESS.test(address)) return { address, awkward: /[()]/.test(address) };
  if (AWKWARD_ADDRESS.test(address)) return { address, awkward: true };
  return null;
}

/**
 * The edit for pasting `address` over the selection, or null when the rule does not apply (empty or
 * multi-line selection). `inCode` tells whether the selection sits in code.
 */
export function linkPasteEdit(input: CommandInput, address: string, inCode: boolean): TextEdit | null {
  const { doc, from, to } = input;
  if (from === to || inCode) return null;
  const line = doc.lineAt(from);
  if (to > line.to) return null;
  const dest = linkDestination(address);
  MD_LINK.lastIndex = 0;
  for (let m = MD_LINK.exec(line.text); m; m = MD_LINK.exec(line.text)) {
    const start = line.from + m.index;
    const end = start + m[0].length;
    if (from < start || to > end) continue;
    const before = m.index > 0 ? line.text[m.index - 1] : "";
    if (before === "!" || before === "\\") continue;
    const insert = `[${m[1]}](${dest})`;
    return editFor(input, [{ from: start, to: end, insert }], () => ({ anchor: start + insert.length }));
  }
  const insert = `[${linkText(doc.sliceString(from, to), address)}](${dest})`;
  return editFor(input, [{ from, to, insert }], () => ({ anchor: from + insert.length }));
}
