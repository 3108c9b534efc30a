import { t } from "../i18n";
import { MIN_CHROMIUM_MAJOR } from "./boot/webviewGate";

// Self-contained (own inline styles, light and dark): an old web view may not render the style sheet.
const css = `
.qv-wv{min-height:100vh;display:flex;align-items:center;justify-content:center;padding:24px;
  font-family:system-ui,-apple-system,"Noto Sans CJK SC",sans-serif;background:#f5f7fa;color:#0e0d0c}
.qv-wv-card{max-width:420px;width:100%;background:#fff;border:1px solid #e2e4e8;border-radius:14px;padding:24px}
.qv-wv h1{font-size:18px;margin:0 0 12px}
.qv-wv p{font-size:14px;line-height:1.6;margin:0 0 12px;color:#4a4d52}
.qv-wv button{width:100%;padding:10px;border:0;border-radius:8px;background:#b92122;color:#fff;font-size:14px}
@media (prefers-color-scheme: dark){
  .qv-wv{background:#06070a;color:#e9ebef}
  .qv-wv-card{background:#101217;border-color:#262a31}
  .qv-wv p{color:#a2a7b0}
  .qv-wv button{background:#e24942}
}`;

export function WebviewTooOld({ version }: { version: number | null }) {
  return (
    <div className="qv-wv" data-testid="webview-too-old">
      <style>{css}</style>
      <div className="qv-wv-card">
        <h1>{t("webview-too-old.title")}</h1>
        <p>{t("webview-too-old.summary", { version: version ?? "?", min: MIN_CHROMIUM_MAJOR })}</p>
        <p>{t("webview-too-old.how-to-update")}</p>
        <button type="button" onClick={() => window.location.reload()}>
          {t("webview-too-old.retry")}
        </button>
      </div>
    </div>
  );
}
