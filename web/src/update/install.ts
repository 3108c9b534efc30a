// The update provider of the main window and what the frame gets of it. Other windows never check: the
// main window's provider speaks for the application.
import { createElement, lazy, Suspense } from "react";
import i18next from "i18next";
import { currentWindowLabel, inShell } from "../platform/bridge";
import { toast } from "../frame/toast";
import { AppUpdateStore, errorToastKey } from "./store";
import { shellUpdater } from "./shellUpdater";

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

let the: AppUpdateStore | null = null;
let errorsShown = 0;

export function appUpdateStore(): AppUpdateStore {
  if (!the) {
    const checks = inShell() && currentWindowLabel() === "main";
    the = new AppUpdateStore({
      updater: checks ? shellUpdater : null,
      local: localStorageOrNull(),
      now: () => Date.now(),
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      setInterval: (fn, ms) => window.setInterval(fn, ms),
      onError: (e) => {
        errorsShown += 1;
        if (e.kind === "signature-invalid") console.error("[app-update] signature verification failed:", e.message);
        else console.warn(`[app-update] ${e.kind}:`, e.message);
        const key = errorToastKey(e);
        if (key) toast.error(i18next.t(key));
        the?.dismissError();
      },
    });
    if (checks) {
      the.start();
      // The menu's "check for updates".
      window.addEventListener("desktop-check-update", () => {
        const before = errorsShown;
        void the!.openOrCheck().then((found) => {
          if (!found && errorsShown === before) toast(i18next.t("app-update.toast.up-to-date"));
        });
      });
    }
  }
  return the;
}

const Card = lazy(() => import("./UpdateCard").then((m) => ({ default: m.UpdateNoticeCard })));

function UpdateCardSlot() {
  return createElement(Suspense, { fallback: null }, createElement(Card, { store: appUpdateStore() }));
}

/** The provider is made at the first question (the main window's sidebar asks at once), not at start-up. */
export function appUpdateNeighbours() {
  return {
    appUpdate: {
      status: () => {
        const s = appUpdateStore().get().status;
        return s === "postponed" ? ("idle" as const) : s;
      },
      subscribe: (fn: () => void) => appUpdateStore().subscribe(fn),
      openOrCheck: () => appUpdateStore().openOrCheck(),
    },
    slots: { UpdateCard: UpdateCardSlot },
  };
}
