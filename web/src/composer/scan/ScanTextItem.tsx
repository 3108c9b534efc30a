// The composer toolbar's scan item ("ocr"): a picked picture's text goes in at the caret and the picture
// joins the draft. The input stays mounted (and enabled while a scan runs) wherever the item is shown: on
// the bar or in the "More" menu.
import { useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../../frame/toast";
import { scanFailureText, useTextRecognition } from "./recognition";

export interface ScanText {
  loading: boolean;
  /** Opens the picture picker. */
  open(): void;
  /** The hidden file input; render it once. */
  input: ReactNode;
}

export function useScanText(props: { insert(text: string): void; attach(file: File): void }): ScanText {
  const { t } = useTranslation();
  const scan = useTextRecognition();
  const input = useRef<HTMLInputElement>(null);
  const picked = async (el: HTMLInputElement) => {
    const file = el.files?.[0];
    // cleared at once, so the same picture chosen again is a new choice
    el.value = "";
    if (!file) return;
    try {
      const result = await scan.recognizeImage(file);
      if (!result.text) {
        toast.error(t("editor.scan-text-no-text"));
        return;
      }
      props.insert(result.text);
      props.attach(file);
      toast.success(t("editor.scan-text-success"));
    } catch (e) {
      toast.error(scanFailureText(t, e));
    }
  };
  return {
    loading: scan.loading,
    open: () => input.current?.click(),
    input: <input ref={input} type="file" accept="image/*" hidden data-testid="composer-scan-input" data-scanning={scan.loading || undefined} onChange={(e) => void picked(e.currentTarget)} />,
  };
}
