// The compose operation: a new memo made at once with its seed, files and template. The workspace opens
// it in the pane; elsewhere the frame opens it on its own page.
import { create } from "@bufbuild/protobuf";
import type { QueryClient } from "@tanstack/react-query";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { disposableCards } from "../../composer/drafts/disposable";
import type { ComposeRequest } from "../../memo/paneContext";
import { memoKeys, USER_STATS_KEY } from "../../store";

export interface ComposeContext {
  /** The signed-in user's name ("users/…"), if any. */
  userName?: string;
  visibility?: Visibility;
  queryClient: QueryClient;
  /** Creates a memo without files (the local-first create). */
  createMemo(memo: Memo): Promise<{ name: string }>;
}

export interface Composed {
  name: string;
  caret?: number;
  template?: { id: string; name: string };
}

/** The memo visibility a user's general setting names. */
export const visibilityOf = (name: unknown): Visibility =>
  name === "PUBLIC" ? Visibility.PUBLIC : name === "PROTECTED" ? Visibility.PROTECTED : Visibility.PRIVATE;

export async function composeMemo(request: ComposeRequest, ctx: ComposeContext): Promise<Composed> {
  let { seed, caret, template } = request;
  if (request.applyDefault && seed === undefined && !request.voice && !template && ctx.userName) {
    // Loaded on first use: the template list is not part of the start-up code.
    const { defaultMemoSeed } = await import("../../templates/defaultSeed");
    const fallback = await defaultMemoSeed(ctx.queryClient, ctx.userName).catch((e: unknown) => {
      // No default template can be read: the memo starts blank.
      console.warn("[compose] default template unavailable:", e);
      return null;
    });
    if (fallback) ({ seed, caret, template } = fallback);
  }
  const content = seed ?? "";
  const visibility = ctx.visibility ?? Visibility.PRIVATE;
  let created: { name: string };
  if (request.localFiles?.length) {
    // Files take the composer's way: uploaded first when online, else staged with the memo under the shell.
    const [{ memoService }, { defaultEditorState }] = await Promise.all([import("../../composer/save/pageMemoService"), import("../../composer/state/types")]);
    const state = defaultEditorState();
    const saved = await memoService.save({ ...state, content, localFiles: request.localFiles, metadata: { ...state.metadata, visibility } }, template ? { template } : {});
    created = { name: saved.memoName };
    void ctx.queryClient.invalidateQueries({ queryKey: memoKeys.lists() });
    void ctx.queryClient.invalidateQueries({ queryKey: USER_STATS_KEY });
  } else {
    created = await ctx.createMemo(create(MemoSchema, { content, visibility, template: template ? { id: template.id, name: template.name } : undefined }));
  }
  // A memo left blank is removed again when the user walks away from it.
  if (ctx.userName && content === "" && !request.localFiles?.length) disposableCards.add(ctx.userName, created.name);
  return { name: created.name, caret, template };
}
