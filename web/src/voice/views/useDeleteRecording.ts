// The player's delete action on a memo view: the recording leaves the memo through the memo update of the
// query cache (so the views follow at once) and the local store's attachment rows.

import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { getMemoSource, isLocalMirrorEnabled } from "../../store";
import { useUpdateMemo } from "../../memo/queries";
import { toast } from "../../frame/toast";
import { deleteRecording } from "./deleteRecording";

export function useDeleteRecording(memoName: string, attachmentName: string): () => Promise<void> {
  const { t } = useTranslation();
  const update = useUpdateMemo();
  return useCallback(async () => {
    try {
      await deleteRecording(memoName, attachmentName, {
        read: getMemoSource,
        keep: async (memo, names) => {
          if (!isLocalMirrorEnabled()) return;
          await (await import("../../attachments")).applyMemoAttachmentSet(memo, names);
        },
        update: (u, mask) => update.mutateAsync({ update: u, updateMask: mask }),
      });
    } catch (e) {
      console.error("[voice] recording not deleted:", e);
      toast.error(t("audio-player.delete-audio-failed"));
    }
  }, [memoName, attachmentName, update, t]);
}
