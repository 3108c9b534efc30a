// The composer toolbar's scan item ("ocr"): a picked picture's text goes in at the caret and the picture
// joins the draft. The input stays enabled while a scan runs; the item does not.
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { scanFailureText, useTextRecognition } from "./recognition";

export function ScanTextItem(props: { insert(text: string): void; attach(file: File): void }) {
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
  const label = t(scan.loading ? "editor.scan-text-loading" : "editor.scan-text");
  return (
    <>
      <button
        type="button"
        data-toolbar-item="ocr"
        data-testid="composer-scan-text"
        className="rounded-md px-2 py-1 text-sm text-muted-foreground hover:bg-secondary disabled:opacity-50"
        aria-label={label}
        title={label}
        disabled={scan.loading}
        onClick={() => input.current?.click()}
      >
        {scan.loading ? <Spinner size="sm" /> : "⌗"}
      </button>
      <input ref={input} type="file" accept="image/*" hidden data-testid="composer-scan-input" onChange={(e) => void picked(e.currentTarget)} />
    </>
  );
}
