// "/wechat-assistant": how to save content from WeChat, on phone layouts only (wider layouts go home). It
// shows the binding state, opens the assistant's conversation outside the app, offers the two accounts' QR
// codes for saving, and a mock conversation as an example.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Navigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { authServiceClient } from "../api/services/auth";
import { wechatAssistantServiceClient } from "../api/services/wechatAssistant";
import { useBreakpointMd } from "../frame/hooks";
import { toast } from "../frame/toast";
import { saveBytes } from "../memo/download";
import { openExternalLink } from "../platform/native";
import { bindingState, openDecision, throttle } from "./rules";

const BindWechatDialog = lazy(() => import("../auth/wechat/BindWechatDialog").then((m) => ({ default: m.BindWechatDialog })));

const STATUS_KEY = ["wechat-assistant-status"] as const;
const BINDINGS_KEY = ["current-user-wechat-bindings"] as const;
const PING = "quorvale:server-change-ping";
const QR = {
  helper: { src: "/qr/wechat-helper.jpg", file: "quorvale-wechat-helper.jpg", saved: "assistant.qr-saved" },
  mp: { src: "/qr/wechat-mp.jpg", file: "quorvale-wechat-mp.jpg", saved: "service.qr-saved" },
} as const;
const TYPES = ["text", "link", "image", "file", "voice", "merged"] as const;

/** Texts under "wechat-assistant". */
function useAssistantText() {
  const { t } = useTranslation();
  return (key: string) => t(`wechat-assistant.${key}`);
}

function useStatus() {
  const status = useQuery({
    queryKey: STATUS_KEY,
    queryFn: () => wechatAssistantServiceClient.getWechatAssistantStatus({}),
    refetchOnWindowFocus: true,
    refetchOnReconnect: true,
    refetchInterval: 30_000,
    refetchIntervalInBackground: false,
  });
  const { refetch } = status;
  // Extra refreshes, at most one a second and none while the page is hidden.
  useEffect(() => {
    const pass = throttle(1000);
    const refresh = () => {
      if (document.visibilityState === "hidden" || !pass()) return;
      void refetch();
    };
    const onVisible = () => document.visibilityState === "visible" && refresh();
    const events = ["focus", "pageshow", "online", PING] as const;
    for (const e of events) window.addEventListener(e, refresh);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      for (const e of events) window.removeEventListener(e, refresh);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refetch]);
  return status;
}

function QrSave({ which, busy, onSave }: { which: keyof typeof QR; busy: boolean; onSave: (which: keyof typeof QR) => void }) {
  const t = useAssistantText();
  return (
    <div className="flex flex-col items-center gap-2">
      <img src={QR[which].src} alt="" width={96} height={96} className="rounded bg-white p-1" />
      <p className="text-xs text-muted-foreground">{t(which === "helper" ? "assistant.qr-hint" : "service.qr-hint")}</p>
      <button type="button" data-testid={`qr-save-${which}`} disabled={busy} onClick={() => onSave(which)} className="rounded-md border border-border px-3 py-1 text-xs disabled:opacity-50">
        {t("qr-save")}
      </button>
    </div>
  );
}

function ExampleConversation() {
  const text = useAssistantText();
  const t = (key: string) => text(`service.example.${key}`);
  const me = (text: string) => <div className="ml-auto max-w-[75%] rounded-lg bg-[#95ec69] px-3 py-2 text-sm text-black">{text}</div>;
  const account = (text: string) => (
    <div className="flex items-start gap-2">
      <img src="/apple-touch-icon.png" alt="" className="h-7 w-7 rounded" />
      <div className="max-w-[75%] rounded-lg bg-white px-3 py-2 text-sm text-black">{text}</div>
    </div>
  );
  return (
    <section aria-label={t("aria-label")} className="mb-6 overflow-hidden rounded-2xl border border-border bg-[#ededed] text-black">
      <div aria-hidden className="space-y-3 pb-3">
        <div className="flex justify-between px-4 pt-2 text-xs">
          <span>19:33</span>
          <span>▂▄▆ Wi-Fi 98</span>
        </div>
        <div className="border-b border-black/10 px-4 pb-2 text-center text-sm font-medium">{t("account-name")}</div>
        <div className="text-center text-xs text-black/50">12:25</div>
        <div className="space-y-3 px-3">
          {me(t("text"))}
          {account(t("text-ack"))}
          <div className="ml-auto w-[70%] rounded-lg bg-white p-2 text-sm">{t("link-title")}</div>
          {account(t("link-ack"))}
          <img src="/wechat/wechat-example-image.png" alt="" className="ml-auto w-32 rounded-lg" />
          {account(t("image-ack"))}
          <div className="ml-auto flex w-28 items-center justify-end gap-0.5 rounded-lg bg-[#95ec69] px-3 py-2 text-sm">
            4″
            {[5, 10, 14, 8, 4].map((h, i) => (
              <span key={i} className="inline-block w-0.5 bg-black/70" style={{ height: h }} />
            ))}
          </div>
          {account(t("voice-ack"))}
        </div>
        <div className="mx-3 rounded-md bg-white px-3 py-2 text-xs text-black/40">{t("composer")}</div>
      </div>
    </section>
  );
}

export default function AssistantPage() {
  const wide = useBreakpointMd();
  if (wide) return <Navigate to="/" replace />;
  return <AssistantContent />;
}

function AssistantContent() {
  const t = useAssistantText();
  const status = useStatus();
  const bindings = useQuery({ queryKey: BINDINGS_KEY, queryFn: () => authServiceClient.getCurrentUserBindings({}), refetchOnWindowFocus: true });
  const state = bindingState(bindings);
  const [bindOpen, setBindOpen] = useState(false);
  const [qrOpen, setQrOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  const open = () => {
    const decision = openDecision(state, { data: status.data, isPending: status.isPending });
    if ("open" in decision) return void openExternalLink(decision.open);
    (decision.toast === "error" ? toast.error : toast)(t(decision.key));
  };

  const saveQr = async (which: keyof typeof QR) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const res = await fetch(QR[which].src);
      if (!res.ok) throw new Error(`Failed to fetch QR code: HTTP ${res.status}`);
      const result = await saveBytes(new Uint8Array(await res.arrayBuffer()), QR[which].file);
      if (result !== "cancelled") toast.success(t(QR[which].saved));
    } catch (e) {
      console.error("[wechat-assistant] QR save failed", e);
      toast.error(t("qr-save-failed"));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const line: Record<typeof state, { text?: string; button?: string; tone?: string }> = {
    loading: { text: t("binding.loading") },
    failed: { text: t("binding.failed"), button: t("binding.bind-short"), tone: "text-destructive" },
    rebind: { text: t("binding.rebind-hint"), button: t("binding.rebind") },
    bound: { text: `✓ ${t("binding.bound")}`, tone: "text-primary" },
    unbound: { button: t("binding.bind") },
  };
  const row = line[state];

  return (
    <div data-testid="assistant-page" className="mx-auto w-full max-w-xl px-4 pb-24 pt-4">
      <h1 className="text-xl font-semibold">{t("title")}</h1>
      <p className="mb-5 text-sm text-muted-foreground">{t("subtitle")}</p>

      <ol className="mb-6 space-y-4">
        <li className="flex gap-3">
          <span className="flex flex-col items-center">
            <span className="flex h-6 w-6 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground">1</span>
            <span className="w-px flex-1 bg-border" />
          </span>
          <div className="flex flex-1 items-center justify-between gap-2 pb-2">
            <div>
              <div className="text-sm font-medium">{t("binding.account")}</div>
              {row.text && (
                <div data-testid="binding-line" data-state={state} role={state === "failed" ? "alert" : undefined} className={`text-xs ${row.tone ?? "text-muted-foreground"}`}>
                  {row.text}
                </div>
              )}
            </div>
            {row.button && (
              <button type="button" data-testid="binding-button" onClick={() => setBindOpen(true)} className="rounded-md bg-primary px-3 py-1 text-xs text-primary-foreground">
                {row.button}
              </button>
            )}
          </div>
        </li>
        <li className="flex gap-3">
          <span className="flex h-6 w-6 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground">2</span>
          <div>
            <div className="text-sm font-medium">{t("input-methods")}</div>
            <div className="text-xs text-muted-foreground">{t("input-methods-hint")}</div>
          </div>
        </li>
      </ol>

      <section className="mb-4 rounded-2xl border border-border bg-card p-4">
        <div className="mb-1 flex items-center gap-2">
          <span aria-hidden>💬</span>
          <h2 className="text-sm font-semibold">{t("assistant.title")}</h2>
          <span className="rounded bg-muted px-1.5 text-[10px]">{t("assistant.tag")}</span>
        </div>
        <p className="mb-3 text-xs text-muted-foreground">{t("assistant.description")}</p>
        <div className="mb-3 grid grid-cols-2 gap-1 text-xs">
          {TYPES.map((type) => (
            <span key={type}>· {t(`type.${type}`)}</span>
          ))}
        </div>
        <button type="button" data-testid="assistant-open" onClick={open} className="w-full rounded-md bg-primary py-2 text-sm text-primary-foreground">
          {t("assistant.open-session")}
        </button>
        <button type="button" onClick={() => setQrOpen((v) => !v)} className="mt-2 w-full text-xs text-muted-foreground">
          {t(qrOpen ? "assistant.qr-collapse" : "qr-fallback")}
        </button>
        {qrOpen && <QrSave which="helper" busy={saving} onSave={(w) => void saveQr(w)} />}
      </section>

      <section className="mb-4 rounded-2xl border border-border bg-card p-4">
        <div className="mb-1 flex items-center gap-2">
          <h2 className="text-sm font-semibold">{t("service.title")}</h2>
          <span className="rounded bg-muted px-1.5 text-[10px]">{t("service.tag")}</span>
        </div>
        <p className="mb-3 text-xs text-muted-foreground">{t("service.description")}</p>
        <QrSave which="mp" busy={saving} onSave={(w) => void saveQr(w)} />
      </section>

      <ExampleConversation />

      {bindOpen && (
        <Suspense fallback={null}>
          <BindWechatDialog
            open={bindOpen}
            onOpenChange={setBindOpen}
            wechatBound={bindings.data?.wechatUnionidReady ?? false}
            wechatNickname={bindings.data?.wechatNickname ?? ""}
            wechatAvatarUrl={bindings.data?.wechatAvatarUrl ?? ""}
            returnUrl="/wechat-assistant"
            onSuccess={() => void bindings.refetch()}
          />
        </Suspense>
      )}
    </div>
  );
}
