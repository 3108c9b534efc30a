// The one host of the memo AI tools asked for from outside an editor (see requests.ts): it shows the split
// or tag dialog, each loaded with its first request, or opens the new paper at the desk.
import { Suspense, lazy, useEffect, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { useAuth } from "../../api/session";
import { readDraft } from "../../settings/preferences";
import type { Disposition } from "./luhmann";
import { finishMemoAi, pendingMemoAi, subscribeMemoAi } from "./requests";

const LuhmannSplitDialog = lazy(() => import("./LuhmannSplitDialog"));
const RecommendTagsDialog = lazy(() => import("./RecommendTagsDialog").then((m) => ({ default: m.RecommendTagsDialog })));

export function MemoAiHost() {
  const current = useSyncExternalStore(subscribeMemoAi, pendingMemoAi, pendingMemoAi);
  const navigate = useNavigate();
  const { userGeneralSetting } = useAuth();

  useEffect(() => {
    if (current?.kind !== "article") return;
    finishMemoAi();
    const uid = current.memoName.slice(current.memoName.lastIndexOf("/") + 1);
    void import("../../composer/desk/openPaper").then((m) => m.openPaperFrom(uid, navigate));
  }, [current, navigate]);

  if (!current || current.kind === "article") return null;
  return (
    <Suspense fallback={null}>
      {current.kind === "split" ? (
        <LuhmannSplitDialog
          key={current.seq}
          memoName={current.memoName}
          // the preference's reading keeps it to the three dispositions
          defaultDisposition={readDraft(userGeneralSetting).disposition as Disposition}
          onClose={finishMemoAi}
        />
      ) : (
        <RecommendTagsDialog key={current.seq} memo={current.memo} onClose={finishMemoAi} />
      )}
    </Suspense>
  );
}
