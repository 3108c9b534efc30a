// Pieces shared by the sign-in, administrators' and sign-up pages.
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useInstance } from "../api/session";
import { Spinner } from "../frame/Spinner";
import { DEFAULT_LOGO, PRODUCT_NAME } from "./settings";

export function useBrand(): { logo: string; title: string } {
  const { generalSetting } = useInstance();
  const custom = generalSetting.customProfile;
  return { logo: custom?.logoUrl || DEFAULT_LOGO, title: custom?.title || PRODUCT_NAME };
}

export function BrandHeader({ subtitle }: { subtitle?: ReactNode }) {
  const { logo, title } = useBrand();
  return (
    <div className="flex flex-col items-center gap-2 text-center" data-testid="auth-brand">
      <img src={logo} alt="" width={56} height={56} className="h-14 w-14 rounded-2xl object-cover" />
      <h1 className="text-2xl font-semibold tracking-wide text-foreground">{title}</h1>
      {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
    </div>
  );
}

/** The page does not scroll while it is shown (it centres itself instead). */
export function useDocumentScrollLock(): void {
  useEffect(() => {
    const root = document.documentElement;
    const body = document.body;
    const saved = [root.style.overflow, body.style.overflow];
    root.style.overflow = "hidden";
    body.style.overflow = "hidden";
    return () => {
      root.style.overflow = saved[0];
      body.style.overflow = saved[1];
    };
  }, []);
}

export const inputClass =
  "h-11 w-full rounded-lg border border-input bg-background px-3 text-sm text-foreground outline-none transition-colors placeholder:text-muted-foreground focus:border-primary read-only:opacity-70";

export const primaryButtonClass =
  "flex h-11 w-full items-center justify-center gap-2 rounded-lg bg-primary px-4 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50";

export function FieldError({ text, testId }: { text?: string; testId: string }) {
  if (!text) return null;
  return (
    <p className="mt-1.5 text-xs text-destructive" role="alert" data-testid={testId}>
      {text}
    </p>
  );
}

export function ProviderButton(props: { label: string; ariaLabel?: string; icon: ReactNode; busy?: boolean; onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      aria-label={props.ariaLabel ?? props.label}
      disabled={props.busy}
      aria-busy={props.busy || undefined}
      onClick={props.onClick}
      data-testid={props.testId}
      className="group flex w-16 flex-col items-center gap-1.5 text-xs text-muted-foreground disabled:cursor-wait"
    >
      <span className="flex h-11 w-11 items-center justify-center rounded-full border border-border bg-card text-foreground transition-colors group-hover:bg-muted">
        {props.busy ? <Spinner size="sm" /> : props.icon}
      </span>
      <span className="max-w-full truncate">{props.label}</span>
    </button>
  );
}

export function BackButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" onClick={onClick} className="text-sm text-muted-foreground hover:text-foreground" data-testid="auth-back">
      {"← "}
      {t("common.back")}
    </button>
  );
}
