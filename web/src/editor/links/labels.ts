// Labels of memo links: what each link shows in place of its id (the target's title, a skeleton while the
// target loads, a struck-through form when it is gone). The host computes them; the live preview draws them.

import { maskCodeSpans, memoPlainText, parseMemoLinks } from "../../format/links";
import { linkTargetTitle, memoCardTitle, type MemoTextSource } from "../../format/titles";

export interface WikiLinkLabel {
  text: string;
  /** The target's title without the alias, when known. */
  target?: string;
  /** The target's whole title, when known. */
  targetFull?: string;
  dead: boolean;
  /** The target is archived (in the trash), so it can be restored. */
  recoverable?: boolean;
  loading?: boolean;
}

export interface WikiLinkLabels {
  labels: ReadonlyMap<string, WikiLinkLabel>;
  /** Tooltip of dead links. */
  deadTitle: string;
}

export const LOADING_LABEL: WikiLinkLabel = Object.freeze({ text: "", dead: false, loading: true });

export function linkKey(uid: string, anchor: string, alias: string): string {
  return `${uid}#${anchor}|${alias}`;
}

export interface LinkRef {
  key: string;
  uid: string;
  anchor: string;
  alias: string;
}

/** Memo links of a text outside code, not embeds, one per link key in order of first appearance. */
export function memoLinkList(text: string): LinkRef[] {
  if (!text.includes("[[memo:")) return [];
  const masked = maskCodeSpans(text);
  const seen = new Set<string>();
  const out: LinkRef[] = [];
  for (const l of parseMemoLinks(masked)) {
    if (l.index > 0 && masked[l.index - 1] === "!") continue;
    const key = linkKey(l.uid, l.anchor, l.alias);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ key, uid: l.uid, anchor: l.anchor, alias: l.alias });
  }
  return out;
}

const signatures = new WeakMap<WikiLinkLabels, string>();

/** Whether two label values draw the same: dead title and every entry's shown fields. */
export function wikiLabelsSignature(v: WikiLinkLabels | undefined): string {
  if (!v) return "";
  let s = signatures.get(v);
  if (s !== undefined) return s;
  const parts: string[] = [];
  for (const key of [...v.labels.keys()].sort()) {
    const l = v.labels.get(key)!;
    parts.push(`${key}=${l.dead ? "!" : ""}${l.recoverable ? "R" : ""}${l.text}~${l.target ?? ""}~${l.targetFull ?? ""}`);
  }
  s = `${v.deadTitle}|${parts.join("\u0000")}`;
  signatures.set(v, s);
  return s;
}

export interface LinkTargetState {
  /** The target memo, when the query found one. */
  memo?: (MemoTextSource & { state?: unknown }) | null;
  failed: boolean;
}

export interface LinkLabelTexts {
  deletedNote: string;
  untitled: string;
}

const isArchived = (memo: { state?: unknown } | null | undefined) => memo?.state === "ARCHIVED" || memo?.state === 2;

/** The label of a link whose target query has settled. */
export function settledLinkLabel(link: LinkRef, result: LinkTargetState, texts: LinkLabelTexts): WikiLinkLabel {
  const memo = result.memo ?? null;
  const archived = isArchived(memo);
  const dead = result.failed || !memo || archived;
  let text = memo ? memoCardTitle(memo, link.anchor, link.alias) : memoPlainText(link.alias).trim();
  if (!text) text = dead ? texts.deletedNote : texts.untitled;
  const label: WikiLinkLabel = { text, dead, recoverable: archived };
  if (memo) {
    label.target = memoCardTitle(memo, link.anchor, null);
    label.targetFull = linkTargetTitle(memo, link.anchor, null);
  }
  return label;
}
