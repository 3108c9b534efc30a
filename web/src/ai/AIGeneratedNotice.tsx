// The label under AI output: a small sparkle and the notice text.
import { useTranslation } from "react-i18next";

export function AIGeneratedNotice(props: { className?: string }) {
  const { t } = useTranslation();
  return (
    <p className={`flex items-center gap-1 text-xs text-muted-foreground ${props.className ?? ""}`} data-testid="ai-generated-notice">
      <svg aria-hidden="true" width="12" height="12" viewBox="0 0 24 24" fill="currentColor">
        <path d="M12 2l2.2 6.6L21 11l-6.8 2.4L12 20l-2.2-6.6L3 11l6.8-2.4z" />
      </svg>
      <span>{t("ai.notice.generated")}</span>
    </p>
  );
}
