// A six-digit PIN field: digits only, masked unless shown.
import { forwardRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { pinFieldValue, PIN_LENGTH } from "./record";

export const PinInput = forwardRef<
  HTMLInputElement,
  {
    id: string;
    label: string;
    hiddenLabel?: boolean;
    value: string;
    onChange: (v: string) => void;
    autoComplete: string;
    disabled?: boolean;
    reveal?: boolean;
    onEnter?: () => void;
    autoFocus?: boolean;
  }
>(function PinInput(props, ref) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  return (
    <div className="w-full">
      <label htmlFor={props.id} className={props.hiddenLabel ? "sr-only" : "mb-1 block text-xs font-medium text-muted-foreground"}>
        {props.label}
      </label>
      <div className="relative">
        <input
          ref={ref}
          id={props.id}
          data-testid={props.id}
          type={shown ? "text" : "password"}
          inputMode="numeric"
          autoComplete={props.autoComplete}
          maxLength={PIN_LENGTH}
          placeholder={t("app-lock.pin-placeholder")}
          value={props.value}
          disabled={props.disabled}
          autoFocus={props.autoFocus}
          onChange={(e) => props.onChange(pinFieldValue(e.target.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              props.onEnter?.();
            }
          }}
          className="h-10 w-full rounded-md border border-border bg-background px-3 pr-10 text-center font-mono tracking-[0.4em] outline-none focus:ring-2 focus:ring-ring disabled:opacity-50"
        />
        {props.reveal !== false && (
          <button
            type="button"
            className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-muted-foreground hover:text-foreground"
            aria-label={t(shown ? "app-lock.hide-pin" : "app-lock.show-pin")}
            data-testid={`${props.id}-reveal`}
            onClick={() => setShown((s) => !s)}
          >
            <svg viewBox="0 0 24 24" className="size-4" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden>
              <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
              <circle cx="12" cy="12" r="3" />
              {shown && <path d="M3 3l18 18" />}
            </svg>
          </button>
        )}
      </div>
    </div>
  );
});
