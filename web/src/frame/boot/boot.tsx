// Page start-up, in order: router, theme, language, console capture, platform attributes, reveal of the
// main window, exit flush, then the first render.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, createHashRouter, type DataRouter } from "react-router";
import { initI18n, setLocale, storedLocale, DEFAULT_LOCALE } from "../../i18n";
import { inShell } from "../../platform/bridge";
import { isDesktopShell, isMacDesktop, platform } from "../../platform/platform";
import { getAccessToken, loadSnapshotDecoder, snapshotsNeedDecoder } from "../../api/session";
import { App } from "../App";
import { createRouteTree } from "../routes/routeTree";
import { pages } from "../routes/pages";
import { primeThemeFonts } from "../typography/useApplyTypography";
import { applyCssKey, cssKeyFor, resolveLegacyPreference, storedRawPreference, systemPrefersDark } from "../theme";
import { installConsoleRing } from "./consoleRing";
import { installExitFlush } from "./exitFlush";
import { revealAfterFirstRender, scheduleDesktopReveal } from "./reveal";
import { wireServices } from "./wiring";

export function createAppRouter(): DataRouter {
  const hash = !!window.__QV_BRIDGE__ || window.location.protocol === "file:" || window.location.protocol === "app:";
  const routes = createRouteTree();
  const router = hash ? createHashRouter(routes) : createBrowserRouter(routes);
  router.subscribe(() => window.dispatchEvent(new Event("qv-route-changed")));
  return router;
}

export function applyBootTheme(): void {
  const raw = storedRawPreference();
  const pref = resolveLegacyPreference(raw.theme, raw.appearance);
  let dark = systemPrefersDark();
  if (pref.appearance === "system" && platform === "desktop") {
    try {
      const cached = localStorage.getItem("memos-resolved-dark");
      if (cached === "1") dark = true;
      else if (cached === "0") dark = false;
    } catch {
      // the media query decides
    }
  }
  applyCssKey(cssKeyFor(pref.theme, pref.appearance, dark));
}

export function applyPlatformAttributes(): void {
  const root = document.documentElement;
  root.setAttribute("data-app-platform", platform);
  if (inShell()) root.setAttribute("data-shell", "");
  if (isDesktopShell) root.setAttribute("data-shell-desktop", "");
  if (isMacDesktop && inShell()) {
    const update = () => {
      if (document.hasFocus()) root.removeAttribute("data-window-unfocused");
      else root.setAttribute("data-window-unfocused", "");
    };
    update();
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
  }
}

export async function boot(rootElement: HTMLElement): Promise<void> {
  performance.mark("qv-boot-start");
  const router = createAppRouter();
  applyBootTheme();
  primeThemeFonts();
  const language = initI18n()
    .then(() => setLocale(storedLocale() ?? DEFAULT_LOCALE))
    .finally(() => performance.mark("qv-language-ready"));
  // A known user lands in the signed-in frame: fetch its code alongside the language and render it in
  // the first pass.
  const frame: Promise<unknown>[] = [];
  if (getAccessToken() && !window.location.hash.startsWith("#/quick-memo") && !window.location.hash.startsWith("#/note-window/")) {
    frame.push(Promise.all([pages.rootLayout.preload(), pages.mainLayout.preload()]).finally(() => performance.mark("qv-frame-chunks-ready")));
  }
  // The snapshots this page wrote are read without the protocol-buffer schemas; any other needs them first.
  if (snapshotsNeedDecoder()) frame.push(loadSnapshotDecoder().catch((e) => console.error("[startup] snapshot decoder failed to load:", e)));
  installConsoleRing();
  wireServices();
  applyPlatformAttributes();
  if (isDesktopShell) scheduleDesktopReveal();
  if (inShell()) document.addEventListener("contextmenu", (e) => e.preventDefault());
  if (isDesktopShell) installExitFlush(window.location.hash);
  await Promise.all([language.catch((e) => console.error("[i18n] language failed to load:", e)), ...frame]);
  performance.mark("qv-render-start");
  // One synchronous pass: the frame commits before any chunk that starts loading meanwhile is evaluated.
  const root = createRoot(rootElement);
  flushSync(() => root.render(<App router={router} />));
  performance.mark("qv-first-render");
  if (isDesktopShell) revealAfterFirstRender();
  if (inShell() && "serviceWorker" in navigator) {
    navigator.serviceWorker
      .getRegistrations()
      .then((regs) => regs.forEach((r) => void r.unregister()))
      .catch(() => {});
  }
}
