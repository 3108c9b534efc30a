// Linking the WeRead account: the key goes into a masked monospaced field, typed or taken from the
// clipboard (read only while this dialog is open, and only a text with the key's prefix). The key is kept
// in this component's state alone: never logged, put in a toast or error text, or in the query cache.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import type { ReadingSource } from "@quorvale/proto";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { PROVIDER, readingKeys } from "./api";
import { clipboardKey, keyLooksValid, NS, READING_KEY_PREFIX } from "./rules";

async function readClipboard(): Promise<string | null> {
  try {
    return await navigator.clipboard.readText();
  } catch {
    return null;
  }
}

export function LinkDialog(props: { open: boolean; onClose: () => void; onLinked?: (s: ReadingSource) => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [key, setKey] = useState("");
  const [phase, setPhase] = useState<"idle" | "verifying" | "done" | "failed">("idle");
  const { open } = props;

  useEffect(() => {
    if (!open) {
      setKey("");
      setPhase("idle");
    }
  }, [open]);

  const fromClipboard = useCallback(async () => {
    const text = await readClipboard();
    setKey((input) => clipboardKey(input, text) ?? input);
  }, []);

  useEffect(() => {
    if (!open || phase === "verifying") return;
    void fromClipboard();
    const onFocus = () => void fromClipboard();
    const onVisible = () => document.visibilityState === "visible" && void fromClipboard();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [open, phase, fromClipboard]);

  const trimmed = key.trim();
  const wrongPrefix = trimmed !== "" && !keyLooksValid(trimmed);

  const submit = async () => {
    if (!keyLooksValid(trimmed) || phase === "verifying") return;
    setPhase("verifying");
    try {
      const source = await readingSyncServiceClient.bindReadingSource({ provider: PROVIDER, credential: trimmed, deferSync: true });
      setKey("");
      setPhase("done");
      void client.invalidateQueries({ queryKey: readingKeys.sources });
      toast.success(t(`${NS}.bind-verified`));
      props.onLinked?.(source);
      props.onClose();
    } catch {
      // The server's text may quote what it was sent: only the fixed message is shown.
      setPhase("failed");
    }
  };

  return (
    <Dialog open={open} onClose={props.onClose} width={440} closeOnEscape labelledBy="reading-link-title" testId="reading-link-dialog">
      <form
        className="space-y-3 p-5"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h3 id="reading-link-title" className="text-base font-semibold">
          {t(`${NS}.bind-title`)}
        </h3>
        <p className="text-sm text-muted-foreground">{t(`${NS}.bind-path`)}</p>
        <input
          type="password"
          data-testid="reading-key-input"
          autoComplete="off"
          spellCheck={false}
          className="w-full rounded-md border border-border bg-background px-3 py-2 font-mono text-sm"
          placeholder={`${READING_KEY_PREFIX}…`}
          value={key}
          disabled={phase === "verifying"}
          onChange={(e) => {
            setKey(e.target.value);
            if (phase === "failed") setPhase("idle");
          }}
        />
        {wrongPrefix && (
          <p data-testid="reading-key-prefix-error" className="text-xs text-destructive">
            {t(`${NS}.bind-prefix-error`, { prefix: READING_KEY_PREFIX })}
          </p>
        )}
        {phase === "failed" && (
          <p data-testid="reading-key-invalid" className="text-xs text-destructive">
            {t(`${NS}.bind-invalid-key`)}
          </p>
        )}
        <div className="flex items-center justify-end gap-2">
          {phase === "done" && <span aria-label="ok">✓</span>}
          <button type="button" onClick={props.onClose} className="rounded-md px-3 py-1.5 text-sm hover:bg-muted">
            {t("common.cancel")}
          </button>
          <button
            type="submit"
            data-testid="reading-bind-submit"
            disabled={!keyLooksValid(trimmed) || phase === "verifying"}
            className="rounded-md bg-primary px-3 py-1.5 text-sm text-white disabled:opacity-50"
          >
            {phase === "verifying" ? t(`${NS}.bind-verifying`) : t(`${NS}.bind-submit-fallback`)}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
