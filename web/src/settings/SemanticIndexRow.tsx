// The semantic index's switch in the preferences, shown only where the server offers the index. Turning
// it on goes through the consent sheet; turning it off applies at once. While it indexes, the row counts.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { presentError } from "../api/errors";
import { toast } from "../frame/toast";
import { isIndexing, semanticIndexQuery } from "../memo/ai/luhmann";
import { SemanticIndexConsent, useSemanticIndexToggle } from "../memo/ai/SemanticIndexConsent";
import { SwitchRow } from "./ui";

export function SemanticIndexRow() {
  const { t } = useTranslation();
  const [consent, setConsent] = useState(false);
  const status = useQuery(semanticIndexQuery);
  const toggle = useSemanticIndexToggle();
  const s = status.data;
  if (!s?.available) return null;
  const indexing = isIndexing(s);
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
      <SemanticIndexConsent open={consent} onClose={() => setConsent(false)} />
    </>
  );
}
