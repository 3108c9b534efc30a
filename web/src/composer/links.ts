// Link clicks inside the composer: a memo link opens its memo; an unresolved title link is resolved to a
// memo of that title (found, else created) and every such link in the text then points at it.

import { Visibility, type Memo } from "@quorvale/proto";
import { resolveTitleLinks } from "../format/links";
import { firstTextLine } from "../format/titles";
import { findMemosByTitle } from "../store";

export type TitleResolution = { kind: "create" } | { kind: "link"; memo: Memo } | { kind: "cancel" };

export interface TitleResolverDeps {
  listMemos(request: { pageSize: number; pageToken?: string; filter: string }): Promise<{ memos: Memo[]; nextPageToken: string }>;
  /** "users/<id>" of the signed-in user. */
  userName(): string;
  /** Several memos carry the title: the user picks one, or null to cancel. */
  choose(title: string, memos: Memo[]): Promise<Memo | null>;
  /** The search failed (shown to the user). */
  searchFailed(): void;
}

/** Finds the memo an unresolved link names: the user's memos whose first text line is the title. */
export function createTitleResolver(deps: TitleResolverDeps) {
  return async function resolve(title: string, opts: { excludeMemoName?: string } = {}): Promise<TitleResolution> {
    if (!firstTextLine(title)) return { kind: "create" };
    let matches: Memo[];
    try {
      matches = await findMemosByTitle(title, deps.listMemos, { creator: deps.userName(), excludeName: opts.excludeMemoName });
    } catch {
      deps.searchFailed();
      return { kind: "cancel" };
    }
    if (matches.length === 0) return { kind: "create" };
    if (matches.length === 1) return { kind: "link", memo: matches[0] };
    const picked = await deps.choose(title, matches);
    return picked ? { kind: "link", memo: picked } : { kind: "cancel" };
  };
}

export interface OpenLinkOptions {
  anchor?: string;
  created?: boolean;
}

export interface TitleLinkDeps {
  resolve(title: string, opts: { excludeMemoName?: string }): Promise<TitleResolution>;
  /** Creates a memo with this text and the user's default visibility. */
  createMemo(content: string, visibility: Visibility): Promise<Memo>;
  defaultVisibility(): Visibility | undefined;
  memoName?: string;
  getText(): string;
  setText(text: string): void;
  invalidateLists(): void;
  open(id: string, opts: OpenLinkOptions): void;
  failed(key: string): void;
}

const idOf = (name: string) => name.slice(name.lastIndexOf("/") + 1);

/** Follows one unresolved link; false when it was cancelled or failed. */
export async function followTitleLink(title: string, deps: TitleLinkDeps): Promise<boolean> {
  let target: Memo;
  let created = false;
  try {
    const found = await deps.resolve(title, { excludeMemoName: deps.memoName });
    if (found.kind === "cancel") return false;
    if (found.kind === "link") target = found.memo;
    else {
      target = await deps.createMemo(title, deps.defaultVisibility() ?? Visibility.PRIVATE);
      created = true;
    }
  } catch {
    deps.failed("editor.link-create-failed");
    return false;
  }
  const id = idOf(target.name);
  // Text typed while the lookup ran is kept: the links are rewritten in the text as it is now.
  const before = deps.getText();
  const after = resolveTitleLinks(before, title, id);
  if (after !== before) deps.setText(after);
  deps.invalidateLists();
  deps.open(id, created ? { created: true } : {});
  return true;
}

/** Runs one link action at a time: a second click while one runs is dropped. */
export function oneAtATime<A extends unknown[]>(run: (...args: A) => Promise<unknown>): (...args: A) => Promise<void> {
  let busy = false;
  return async (...args: A) => {
    if (busy) return;
    busy = true;
    try {
      await run(...args);
    } finally {
      busy = false;
    }
  };
}

export type LinkTarget = { kind: "memo"; id: string; anchor?: string } | { kind: "title"; title: string };

/** The link a click landed on, from the data attributes the editor puts on link text. */
export function linkTargetOf(el: Element | null, root: Element): LinkTarget | null {
  const hit = el?.closest?.("[data-memo-link], [data-new-link]") ?? null;
  if (!hit || !root.contains(hit)) return null;
  const data = (hit as HTMLElement).dataset;
  if (data.memoLink) return { kind: "memo", id: data.memoLink, anchor: data.memoAnchor || undefined };
  if (data.newLink) return { kind: "title", title: data.newLink };
  return null;
}
