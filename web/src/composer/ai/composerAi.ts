// The composer's AI assists: tag recommendation into the first line and polish of the selection (or of the
// body), both marking the text as AI-assisted. They act on the editor's control object and report by toasts.
import type { TFunction } from "i18next";
import { aiClient } from "../../ai/client";
import { aiErrorMessage, errorCodeOf } from "../../ai/errors";
import { markAiAssisted, splitFrontmatterHead } from "../../format/frontmatter";
import { insertTagsAtHead } from "../../format/tags";
import type { EditorActions } from "../../editor/host";
import { toast } from "../../frame/toast";

/** Offset of the end of the last non-blank line of the body. */
function endOfLastTextLine(text: string): number {
  const trimmed = text.replace(/\s+$/, "");
  return trimmed.length;
}

/** Asks for tags and writes the new ones into the first line; true when the text changed. */
export async function recommendTagsInto(actions: EditorActions, t: TFunction): Promise<boolean> {
  const content = actions.getContent();
  if (content.trim() === "") {
    toast(t("editor.enter-content-first"));
    return false;
  }
  let tags: string[];
  try {
    tags = (await aiClient.recommendTags(content)).tags;
  } catch (e) {
    toast.error(aiErrorMessage(t, e, "editor.ai-recommend-failed"));
    return false;
  }
  if (tags.length === 0) {
    toast(t("memo.recommend-tags-empty"));
    return false;
  }
  return applyTagsTo(actions, tags, t);
}

/** Puts the tags into the editor's first line with the AI mark; "covered" when nothing was new. */
export function applyTagsTo(actions: EditorActions, tags: string[], t: TFunction): boolean {
  const content = actions.getContent();
  const tagged = insertTagsAtHead(content, tags);
  if (tagged === content) {
    toast(t("memo.recommend-tags-covered"));
    return false;
  }
  const marked = markAiAssisted(tagged).content;
  actions.setContent(marked);
  actions.setCursorPosition(endOfLastTextLine(marked));
  return true;
}

export interface PolishRun {
  abort(): void;
  done: Promise<void>;
}

/**
 * Polishes the selection, or everything after the front matter; the answer lands only while the target
 * still holds the sent text, with the old text shown as removed until the next press.
 */
export function polishIn(actions: EditorActions, t: TFunction): PolishRun | null {
  const content = actions.getContent();
  const sel = actions.getSelectionRange();
  let from = Math.min(sel.start, sel.end);
  let to = Math.max(sel.start, sel.end);
  if (from === to || content.slice(from, to).trim() === "") {
    from = splitFrontmatterHead(content).head.length;
    to = content.length;
  }
  const sent = content.slice(from, to);
  if (sent.trim() === "") {
    toast(t("editor.enter-content-first"));
    return null;
  }
  const ac = new AbortController();
  const done = aiClient.polishText(sent, ac.signal).then(
    (polished) => {
      if (ac.signal.aborted) return;
      const now = actions.getContent();
      if (now.slice(from, to) !== sent) {
        toast(t("editor.ai-polish-stale"));
        return;
      }
      if (polished.trim() === sent.trim()) {
        toast(t("editor.ai-polish-noop"));
        return;
      }
      const replaced = now.slice(0, from) + polished + now.slice(to);
      const { content: marked, delta } = markAiAssisted(replaced);
      actions.setContent(marked);
      actions.showInlineDiff([{ from: from + delta, to: from + delta + polished.length, removed: sent }]);
      toast(t("editor.ai-polish-landed"));
    },
    (e: unknown) => {
      if (ac.signal.aborted) return;
      const code = errorCodeOf(e);
      const message =
        code === "text_too_long"
          ? t("voice-edit.text-too-long-title")
          : code === "network" || code === "ai_network"
            ? t("ai.error.network")
            : code === "ai_empty"
              ? t("editor.ai-polish-empty")
              : aiErrorMessage(t, e, "voice-edit.failed-title");
      toast.error(message);
    },
  );
  return { abort: () => ac.abort(), done };
}
