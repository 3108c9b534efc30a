// Test page: the web clip dialog against the stand-in (the page's address as its API base), with the
// desktop shell's local capture answered by the test.
import { useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { initI18n, setLocale } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import { WebClipDialog } from "../../../src/clip/WebClipDialog";
import { configureClipEnv } from "../../../src/clip/env";
import "../../../src/styles/index.css";

type ShellAnswer = { html: string } | { code: string } | { hold: true };

declare global {
  interface Window {
    clip: {
      /** The next answers of the shell's capture, in order. */
      shellAnswers: ShellAnswer[];
      shellCalls: string[];
      captured: string[];
      setOpen(open: boolean): void;
      isOpen(): boolean;
      toasts(): string[];
      signinHosts: string[];
      /** Answers a held capture with this HTML. */
      release(html: string): void;
    };
  }
}

let setOpenOutside: (open: boolean) => void = () => {};
let openNow = false;
window.clip = {
  shellAnswers: [],
  shellCalls: [],
  captured: [],
  setOpen: (open) => setOpenOutside(open),
  isOpen: () => openNow,
  toasts: () => [...document.querySelectorAll("[data-testid=toaster] [role=status] > span")].map((e) => e.textContent ?? ""),
  signinHosts: [],
  release: (html) => held?.(html),
};
let held: ((html: string) => void) | undefined;
configureClipEnv({
  platform: () => "desktop",
  needsSigninCapture: (url) => {
    try {
      return window.clip.signinHosts.includes(new URL(url).hostname);
    } catch {
      return false;
    }
  },
  async captureInShell(url) {
    window.clip.shellCalls.push(url);
    const answer = window.clip.shellAnswers.shift() ?? { code: "capture_failed" };
    if ("hold" in answer) return { html: await new Promise<string>((r) => (held = r)), url, title: "" };
    if ("code" in answer) throw Object.assign(new Error(answer.code), { code: answer.code });
    return { html: answer.html, url, title: "" };
  },
});

const client = new QueryClient();

function Host() {
  const [open, setOpen] = useState(true);
  setOpenOutside = setOpen;
  openNow = open;
  return (
    <WebClipDialog
      open={open}
      onOpenChange={setOpen}
      onCaptured={(memo) => {
        window.clip.captured.push(memo.name);
        setOpen(false);
      }}
    />
  );
}

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    createRoot(document.getElementById("root")!).render(
      <QueryClientProvider client={client}>
        <Host />
        <Toaster />
      </QueryClientProvider>,
    );
    document.body.dataset.ready = "1";
  });
