// The QR panel: in the desktop shell a native view of the provider's page laid over the panel's box; in
// a browser the provider's own widget, whose code comes back as a posted message.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../../frame/Spinner";
import { invoke } from "../../platform/bridge";
import { isUserCancellation } from "../apple/apple";
import { WECHAT_LOGIN_SCRIPT_URL } from "../settings";
import { relayedCode } from "./wechat";

export interface WebPanelRequest {
  appId: string;
  redirectUri: string;
  state: string;
  selfRedirect: boolean;
  onResult?: (code: string, state: string) => void;
}

export interface DesktopPanelRequest {
  authUrl: string;
  onResult: (code: string, state: string) => void;
}

export interface WechatQrPanelProps {
  onBack: () => void;
  web?: WebPanelRequest;
  desktop?: DesktopPanelRequest;
  title?: string;
  tip?: string;
  backLabel?: string;
  confirmingLabel?: string;
}

type Status = "loading" | "ready" | "confirming" | "error";
interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The element's box once it has held still for 400 ms (at most 2 s), measured once per frame. */
export function waitForStableBox(el: HTMLElement, cancelled: () => boolean): Promise<Box> {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    let kept: Box | null = null;
    let since = start;
    const frame = () => {
      if (cancelled()) return reject(new Error("cancelled"));
      const r = el.getBoundingClientRect();
      const box = { left: r.left, top: r.top, width: r.width, height: r.height };
      const usable = box.width >= 8 && box.height >= 8;
      const now = performance.now();
      const same =
        kept !== null &&
        Math.abs(kept.left - box.left) <= 0.5 &&
        Math.abs(kept.top - box.top) <= 0.5 &&
        Math.abs(kept.width - box.width) <= 0.5 &&
        Math.abs(kept.height - box.height) <= 0.5;
      if (usable && same && now - since >= 400) return resolve(box);
      if (!usable || !same) {
        kept = usable ? box : null;
        since = now;
      }
      if (now - start >= 2000) {
        if (usable) return resolve(box);
        return reject(new Error(`qr box still zero-size after wait: ${box.width}x${box.height}`));
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

const DARK_CARD_FALLBACK = "oklch(0.18 0.004 60)";

function isDarkTheme(): boolean {
  const root = document.documentElement;
  return (root.getAttribute("data-theme") ?? "").endsWith("-dark") || getComputedStyle(root).colorScheme === "dark";
}

/** The colour the QR is shown on: white, or in a dark theme the card colour read off a probe. */
export function qrBackgroundColor(): string {
  if (!isDarkTheme()) return "#ffffff";
  const probe = document.createElement("div");
  probe.className = "bg-card";
  probe.setAttribute("aria-hidden", "true");
  probe.style.cssText = "position:fixed;width:1px;height:1px;left:-9999px;top:0;pointer-events:none;";
  document.body.appendChild(probe);
  const color = getComputedStyle(probe).backgroundColor;
  probe.remove();
  return !color || color === "rgba(0, 0, 0, 0)" || color === "transparent" ? DARK_CARD_FALLBACK : color;
}

let wxScript: Promise<void> | undefined;
function loadWxLogin(): Promise<void> {
  wxScript ??= new Promise<void>((resolve, reject) => {
    const el = document.createElement("script");
    el.async = true;
    el.src = WECHAT_LOGIN_SCRIPT_URL;
    el.onload = () => resolve();
    el.onerror = () => {
      wxScript = undefined;
      el.remove();
      reject(new Error("Failed to load WeChat login SDK"));
    };
    document.head.appendChild(el);
  });
  return wxScript;
}

export function WechatQrPanel(props: WechatQrPanelProps) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<Status>("loading");
  const boxRef = useRef<HTMLDivElement>(null);
  const onResult = useRef(props.desktop?.onResult ?? props.web?.onResult);
  onResult.current = props.desktop?.onResult ?? props.web?.onResult;
  const authUrl = props.desktop?.authUrl;
  // The widget is made again only when what it shows changes, not on every render of the owner.
  const webKey = props.web ? JSON.stringify([props.web.appId, props.web.redirectUri, props.web.state, props.web.selfRedirect]) : "";
  const webRef = useRef(props.web);
  webRef.current = props.web;

  useEffect(() => {
    if (!authUrl) return;
    let cancelled = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    setStatus("loading");
    const el = boxRef.current;
    if (!el) {
      setStatus("error");
      return;
    }
    void (async () => {
      try {
        const box = await waitForStableBox(el, () => cancelled);
        const backgroundColor = qrBackgroundColor();
        if (cancelled) return;
        setStatus("ready");
        timer = setInterval(() => {
          const r = el.getBoundingClientRect();
          if (r.width >= 8 && r.height >= 8) invoke("move_wechat_login_embed", { x: r.left, y: r.top }).catch(() => {});
        }, 200);
        const answer = await invoke<{ code: string; state: string }>("wechat_login_desktop_embed", {
          authUrl,
          x: box.left,
          y: box.top,
          width: box.width,
          height: box.height,
          backgroundColor,
        });
        if (!cancelled) onResult.current?.(answer.code, answer.state);
      } catch (e) {
        clearInterval(timer);
        if (cancelled || isUserCancellation(e)) return;
        console.error("[wechat] QR panel failed:", e);
        setStatus("error");
      }
    })();
    return () => {
      cancelled = true;
      clearInterval(timer);
      invoke("close_wechat_login_embed").catch(() => {});
    };
  }, [authUrl]);

  useEffect(() => {
    const web = webRef.current;
    if (!webKey || !web) return;
    let gone = false;
    setStatus("loading");
    const onMessage = (e: MessageEvent) => {
      const got = relayedCode(e);
      if (!got) return;
      setStatus("confirming");
      onResult.current?.(got.code, got.state);
    };
    window.addEventListener("message", onMessage);
    const loads = new WeakMap<HTMLIFrameElement, number>();
    const watch = (frame: HTMLIFrameElement) => {
      if (loads.has(frame)) return;
      loads.set(frame, 0);
      frame.addEventListener("load", () => {
        const n = (loads.get(frame) ?? 0) + 1;
        loads.set(frame, n);
        // The provider's frame moves on after the scan.
        if (n >= 2 && !gone) setStatus("confirming");
      });
    };
    const container = document.getElementById("wechat-qr-container");
    const observer = new MutationObserver(() => container?.querySelectorAll("iframe").forEach(watch));
    if (container) {
      container.querySelectorAll("iframe").forEach(watch);
      observer.observe(container, { childList: true, subtree: true });
    }
    void (async () => {
      try {
        await loadWxLogin();
        const Wx = (window as unknown as { WxLogin?: new (opts: Record<string, unknown>) => unknown }).WxLogin;
        if (gone) return;
        if (!Wx) return setStatus("error");
        new Wx({
          self_redirect: web.selfRedirect,
          id: "wechat-qr-container",
          appid: web.appId,
          scope: "snsapi_login",
          redirect_uri: encodeURIComponent(web.redirectUri),
          state: web.state,
          style: "black",
          stylelite: 1,
          color_scheme: isDarkTheme() ? "dark" : "light",
        });
        setStatus("ready");
      } catch {
        if (!gone) setStatus("error");
      }
    })();
    return () => {
      gone = true;
      window.removeEventListener("message", onMessage);
      observer.disconnect();
    };
  }, [webKey]);

  const back = () => {
    if (authUrl) invoke("close_wechat_login_embed").catch(() => {});
    props.onBack();
  };

  return (
    <div className="flex w-full flex-col items-center gap-4" data-testid="wechat-qr-panel" data-status={status}>
      <h2 className="text-lg font-semibold text-foreground">{props.title ?? t("auth.wechat-scan-title")}</h2>
      <div className="relative">
        {authUrl ? (
          <div ref={boxRef} className={isDarkTheme() ? "bg-card" : "bg-white"} style={{ width: 236, height: 236 }} data-testid="wechat-qr-box" />
        ) : (
          <div className="relative overflow-hidden" style={{ height: 162, width: "min(300px, 100%)" }} data-testid="wechat-qr-box">
            <div id="wechat-qr-container" className="absolute left-1/2 top-0 -translate-x-1/2 [&_iframe]:border-0" style={{ width: 300, height: 400 }} />
          </div>
        )}
        {status !== "ready" && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-background/90 text-sm text-muted-foreground" data-testid="wechat-qr-cover">
            {status === "error" ? (
              <span data-testid="wechat-qr-error">{t("auth.wechat-scan-error")}</span>
            ) : (
              <>
                <Spinner />
                {status === "confirming" && <span>{props.confirmingLabel ?? t("auth.wechat-signing-in")}</span>}
              </>
            )}
          </div>
        )}
      </div>
      <p className="text-sm text-muted-foreground">{props.tip ?? t("auth.wechat-scan-tip")}</p>
      <button type="button" className="text-sm text-muted-foreground hover:text-foreground" onClick={back} data-testid="wechat-qr-back">
        {"← "}
        {props.backLabel ?? t("auth.back-to-sign-in-methods")}
      </button>
    </div>
  );
}
