// The consent sheet of the semantic index: what turning it on sends where, the privacy policy, and the
// choice. Declining records it so that the prompt is not shown again. Shared by the preferences' switch
// and the split dialog's prompt.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { ABOUT_LINKS } from "../../api/buildSetting";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { openExternalLink } from "../../platform/native";
import { INDEX_PROMPT_DISMISSED, SEMANTIC_INDEX_KEY, semanticIndexClient, type IndexStatus } from "./luhmann";

/** Switches the index; the answer replaces the cached status. */
export function useSemanticIndexToggle() {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: (on: boolean) => semanticIndexClient.toggle(on),
    onSuccess: (next: IndexStatus) => cache.setQueryData(SEMANTIC_INDEX_KEY, next),
  });
}

export function SemanticIndexConsent(props: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const toggle = useSemanticIndexToggle();
  const decline = () => {
    try {
      localStorage.setItem(INDEX_PROMPT_DISMISSED, "1");
    } catch {
      // storage unavailable: the prompt may come back on the next visit
    }
    props.onClose();
  };
  const enable = () =>
    toggle.mutate(true, {
      onSuccess: () => props.onClose(),
      onError: () => toast.error(t("semantic-index.enable-failed")),
    });
  return (
    <Dialog open={props.open} onClose={props.onClose} width={420} closeOnEscape testId="semantic-index-consent">
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{t("semantic-index.confirm-title")}</h3>
        <p className="text-sm text-muted-foreground">{t("semantic-index.confirm-body")}</p>
        <button type="button" className="text-sm text-primary underline" onClick={() => void openExternalLink(ABOUT_LINKS.privacy)}>
          {t("semantic-index.privacy-link")}
        </button>
        <div className="flex justify-end gap-2">
          <button type="button" data-testid="semantic-index-decline" onClick={decline} className="rounded-md px-3 py-1.5 text-sm hover:bg-muted">
            {t("semantic-index.decline")}
          </button>
          <button type="button" data-testid="semantic-index-enable" disabled={toggle.isPending} onClick={enable} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50">
            {t("semantic-index.enable")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
