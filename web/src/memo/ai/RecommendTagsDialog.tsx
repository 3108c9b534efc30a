// The tag recommendation dialog of one memo: the AI's tags, all chosen at first, added to the editor showing
// the memo when it offers the AI hook, else written into the memo through the local-first update.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import { aiClient } from "../../ai/client";
import { aiErrorMessage } from "../../ai/errors";
import { editorRegistry } from "../../composer/editorRegistry";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { useUpdateMemo } from "../queries";
import { tagCandidates, withRecommendedTags, type TagCandidate } from "./recommendTags";

type Load = { state: "loading" } | { state: "ready"; tags: TagCandidate[] } | { state: "failed"; message: string };

export function RecommendTagsDialog(props: { memo: Memo; onClose: () => void }) {
  const { t } = useTranslation();
  const { memo, onClose } = props;
  const update = useUpdateMemo();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [chosen, setChosen] = useState<Set<string>>(new Set());

  const ask = useCallback(() => {
    let live = true;
    setLoad({ state: "loading" });
    aiClient.recommendTags(memo.content).then(
      (answer) => {
        if (!live) return;
        const tags = tagCandidates(answer, memo.tags);
        setLoad({ state: "ready", tags });
        setChosen(new Set(tags.map((c) => c.name)));
      },
      (e: unknown) => live && setLoad({ state: "failed", message: aiErrorMessage(t, e, "memo.recommend-tags-failed") }),
    );
    return () => {
      live = false;
    };
  }, [memo.content, memo.tags, t]);
  useEffect(ask, [ask]);

  const confirm = async () => {
    if (load.state !== "ready") return;
    const tags = load.tags.map((c) => c.name).filter((n) => chosen.has(n));
    const editor = editorRegistry.all().find((e) => e.memoName === memo.name && e.ai);
    if (editor?.ai) {
      editor.ai.applyTags(tags);
      toast.success(t("memo.recommend-tags-added", { count: tags.length }));
      onClose();
      return;
    }
    const content = withRecommendedTags(memo.content, tags);
    if (content === null) {
      toast(t("memo.recommend-tags-covered"));
      onClose();
      return;
    }
    try {
      await update.mutateAsync({ update: { name: memo.name, content }, updateMask: ["content"] });
      toast.success(t("memo.recommend-tags-added", { count: tags.length }));
      onClose();
    } catch {
      toast.error(t("memo.recommend-tags-save-failed"));
    }
  };

  return (
    <Dialog open onClose={onClose} closeOnEscape width={400} labelledBy="recommend-tags-title" testId="recommend-tags-dialog">
      <div className="flex flex-col gap-3 p-4">
        <h2 id="recommend-tags-title" className="text-sm font-medium">
          {t("memo.recommend-tags")}
        </h2>
        <p className="text-xs text-muted-foreground">{t("memo.recommend-tags-hint")}</p>
        {load.state === "loading" && <p className="text-sm text-muted-foreground">…</p>}
        {load.state === "failed" && (
          <div className="flex items-center gap-2 text-sm" data-testid="recommend-tags-error">
            <span>{load.message}</span>
            <button type="button" className="rounded-md px-2 py-1 hover:bg-secondary" onClick={ask}>
              {t("common.retry")}
            </button>
          </div>
        )}
        {load.state === "ready" && load.tags.length === 0 && (
          <p className="text-sm" data-testid="recommend-tags-none">
            {t(memo.tags.length > 0 ? "memo.recommend-tags-covered" : "memo.recommend-tags-empty")}
          </p>
        )}
        {load.state === "ready" && load.tags.length > 0 && (
          <ul className="flex flex-wrap gap-2">
            {load.tags.map((c) => (
              <li key={c.name}>
                <label className="flex items-center gap-1 rounded-full border border-border px-2 py-0.5 text-sm" data-testid="recommend-tag" data-tag={c.name}>
                  <input
                    type="checkbox"
                    checked={chosen.has(c.name)}
                    onChange={() =>
                      setChosen((s) => {
                        const next = new Set(s);
                        if (!next.delete(c.name)) next.add(c.name);
                        return next;
                      })
                    }
                  />
                  <span>#{c.name}</span>
                  {c.isNew && <span className="text-xs text-primary">{t("memo.recommend-tags-new")}</span>}
                </label>
              </li>
            ))}
          </ul>
        )}
        <AIGeneratedNotice />
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1 text-sm hover:bg-secondary" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            data-testid="recommend-tags-add"
            disabled={load.state !== "ready" || chosen.size === 0 || update.isPending}
            className="rounded-md bg-primary px-3 py-1 text-sm text-primary-foreground disabled:opacity-50"
            onClick={() => void confirm()}
          >
            {t("memo.recommend-tags-add", { count: chosen.size })}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
