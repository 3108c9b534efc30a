// A collection is a memo flagged as one: a "### " title line, then wiki links to its member cards. The chat
// asks the server about those cards with the conversation so far.
import { cutWithEllipsis } from "../format/internal";
import { parseMemoLinks } from "../format";

export interface ChatTurn {
  role: "user" | "assistant";
  text: string;
}

/** What the host keeps, so the pane's rail can show the last answer's citations. */
export interface ChatState {
  uid: string;
  turns: ChatTurn[];
  cited: string[];
}

export const emptyChatState = (uid: string): ChatState => ({ uid, turns: [], cited: [] });

/** The distinct linked uids in order of first appearance; links inside code count too. */
export function collectionMemberUids(content: string): string[] {
  return [...new Set(parseMemoLinks(content).map((l) => l.uid))];
}

/** The first non-blank line without its heading marks. */
export function collectionTitle(content: string): string {
  const line = content.split(/\r\n|\r|\n/).find((l) => l.trim() !== "") ?? "";
  return line.trimStart().replace(/^#{1,6}\s*/, "").trim();
}

/** The text of a new collection: its title line and, with a first member, that member's link. */
export function newCollectionContent(title: string, memberUid?: string): string {
  const head = `### ${title.trim()}`;
  return memberUid ? `${head}\n[[memo:${memberUid}]]` : head;
}

/** Memo links replaced by their alias (or nothing), so a snippet reads as text. */
export function flattenMemoLinks(text: string): string {
  let out = "";
  let at = 0;
  for (const l of parseMemoLinks(text)) {
    out += text.slice(at, l.index) + l.alias;
    at = l.index + l.raw.length;
  }
  return out + text.slice(at);
}

const LABEL_CHARS = 12;

/** A cited link's label: the memo's snippet, else the link's alias, cut to 12 characters; else null. */
export function answerLinkLabel(snippet: string | undefined, alias: string): string | null {
  const flat = snippet ? flattenMemoLinks(snippet).replace(/\s+/g, " ").trim() : "";
  if (flat) return cutWithEllipsis(flat, LABEL_CHARS);
  if (alias.trim()) return cutWithEllipsis(alias.trim(), LABEL_CHARS);
  return null;
}

export type AnswerPart = { kind: "text"; text: string } | { kind: "link"; uid: string; alias: string };

/** The answer cut into plain text and memo links (every occurrence, code not masked). */
export function answerParts(text: string): AnswerPart[] {
  const parts: AnswerPart[] = [];
  let at = 0;
  for (const l of parseMemoLinks(text)) {
    if (l.index > at) parts.push({ kind: "text", text: text.slice(at, l.index) });
    parts.push({ kind: "link", uid: l.uid, alias: l.alias });
    at = l.index + l.raw.length;
  }
  if (at < text.length) parts.push({ kind: "text", text: text.slice(at) });
  return parts;
}
