// The semantic index's switch in the preferences, shown only where the server offers the index. Turning
// it on goes through the consent sheet; turning it off applies at once. While it indexes, the row counts.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { presentError } from "../api/errors";
import { toast } from "../frame/toast";
import { semanticIndexClient, type IndexStatus } from "../memo/ai/luhmann";
import { SemanticIndexConsent } from "../memo/ai/SemanticIndexConsent";
import { SwitchRow } from "./ui";

export const SEMANTIC_INDEX_KEY = ["semantic-index"] as const;

export function SemanticIndexRow() {
  const { t } = useTranslation();
  const cache = useQueryClient();
  const [consent, setConsent] = useState(false);
  const status = useQuery({
    queryKey: SEMANTIC_INDEX_KEY,
    queryFn: semanticIndexClient.status,
    staleTime: 60_000,
    retry: false,
    refetchInterval: (q) => (q.state.data?.enabled && q.state.data.indexed < q.state.data.total ? 5_000 : false),
  });
  const toggle = useMutation({
    mutationFn: (on: boolean) => semanticIndexClient.toggle(on),
    onSuccess: (next: IndexStatus) => cache.setQueryData(SEMANTIC_INDEX_KEY, next),
  });
  const s = status.data;
  if (!s?.available) return null;
  const indexing = s.enabled && s.indexed < s.total;
  return (
    <>
      <SwitchRow
        testId="pref-semantic-index"
        label={t("semantic-index.title")}
        sub={indexing ? t("semantic-index.preparing-progress", { indexed: s.indexed, total: s.total }) : undefined}
        checked={s.enabled}
        disabled={toggle.isPending}
        onChange={(on) => {
          if (on) return setConsent(true);
          toggle.mutate(false, { onError: (e) => presentError(e, toast.error, { context: "Turn off semantic index" }) });
        }}
      />
      <SemanticIndexConsent
        open={consent}
        busy={toggle.isPending}
        onClose={() => setConsent(false)}
        onEnable={() =>
          toggle.mutate(true, {
            onSuccess: () => setConsent(false),
            onError: () => toast.error(t("semantic-index.enable-failed")),
          })
        }
      />
    </>
  );
}
