// The about section: version and update check, release notes, agreements and licences, contact and follow.
import { Suspense, lazy, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import licences from "virtual:licences";
import { ABOUT_LINKS } from "../../api/buildSetting";
import { useInstance } from "../../api/session";
import { Dialog } from "../../frame/layout/Dialog";
import { neighbours } from "../../frame/neighbours";
import { nativeAppVersion, openExternalLink, openMailto } from "../../platform/native";
import { isNativeShell, platform } from "../../platform/platform";
import { Group } from "../ui";
import releaseNotes from "./releaseNotes.md?raw";

const MemoContent = lazy(() => import("../../render/MemoContent").then((m) => ({ default: m.MemoContent })));

function LinkRow(props: { label: string; detail?: string; testId?: string; onClick: () => void }) {
  return (
    <button type="button" data-testid={props.testId} onClick={props.onClick} className="flex w-full items-center justify-between px-4 py-3 text-left text-sm hover:bg-muted">
      <span>{props.label}</span>
      <span className="text-muted-foreground">{props.detail ?? "›"}</span>
    </button>
  );
}

function Sheet(props: { open: boolean; title: string; testId: string; onClose: () => void; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Dialog open={props.open} onClose={props.onClose} width={560} height={520} closeOnEscape testId={props.testId}>
      <div className="flex items-center justify-between border-b border-border px-4 py-3">
        <h3 className="text-sm font-semibold">{props.title}</h3>
        <button type="button" onClick={props.onClose} className="text-sm text-muted-foreground">
          {t("common.close")}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">{props.children}</div>
    </Dialog>
  );
}

export default function AboutSection() {
  const { t } = useTranslation();
  const instance = useInstance();
  const [nativeVersion, setNativeVersion] = useState<string | null>(null);
  const [open, setOpen] = useState<"changelog" | "licences" | "disclosure" | null>(null);
  const update = useSyncExternalStore(neighbours.appUpdate.subscribe, neighbours.appUpdate.status, neighbours.appUpdate.status);
  useEffect(() => {
    let live = true;
    void nativeAppVersion().then((v) => live && setNativeVersion(v));
    return () => {
      live = false;
    };
  }, []);
  const version = nativeVersion ?? instance.profile.version;
  // Only the desktop shell has an update channel here.
  const channel = isNativeShell && platform === "desktop";
  const busy = update === "checking" || update === "downloading";
  const label = busy ? "about.checking" : update === "available" || update === "ready" ? "about.view-update" : "about.check-update";
  const hint = channel ? undefined : t(platform === "android" ? "about.check-update-disabled-android" : "about.check-update-disabled-web");
  const qr = ABOUT_LINKS.qr;

  return (
    <div data-testid="about-section">
      <div className="mb-5 flex items-center justify-between rounded-lg border border-border px-4 py-3">
        <span data-testid="about-version" className="text-sm font-medium">
          {version ? `v${version}` : "—"}
        </span>
        <button
          type="button"
          data-testid="about-update"
          disabled={!channel || busy}
          title={hint}
          onClick={() => void neighbours.appUpdate.openOrCheck()}
          className="rounded-md border border-border px-3 py-1 text-sm hover:bg-muted disabled:opacity-50"
        >
          {t(label)}
        </button>
      </div>
      <Group>
        <LinkRow testId="about-changelog" label={t("about.changelog")} onClick={() => setOpen("changelog")} />
        <LinkRow testId="about-feedback" label={t("about.feedback")} onClick={() => window.dispatchEvent(new CustomEvent("open-feedback-dialog"))} />
      </Group>
      <Group title={t("about.agreement-group")}>
        <LinkRow label={t("about.privacy")} onClick={() => void openExternalLink(ABOUT_LINKS.privacy)} />
        <LinkRow label={t("about.terms")} onClick={() => void openExternalLink(ABOUT_LINKS.terms)} />
        <LinkRow label={t("ai.disclosure.title")} onClick={() => setOpen("disclosure")} />
        <LinkRow testId="about-licences" label={t("about.open-source-licenses")} onClick={() => setOpen("licences")} />
      </Group>
      <Group id="about-contact" title={t("about.contact-group")}>
        <LinkRow label={t("about.website")} detail={ABOUT_LINKS.website.replace(/^https?:\/\//, "")} onClick={() => void openExternalLink(ABOUT_LINKS.website)} />
        <LinkRow label={t("about.social")} onClick={() => void openExternalLink(ABOUT_LINKS.social)} />
        <LinkRow label={t("about.email")} detail={ABOUT_LINKS.supportEmail} onClick={() => void openMailto(ABOUT_LINKS.supportEmail)} />
      </Group>
      <section className="mb-5">
        <h4 className="mb-2 text-xs font-medium text-muted-foreground">{t("about.follow-group")}</h4>
        <div className="grid grid-cols-3 gap-3">
          {(
            [
              [qr.wechatMp, "about.follow-wechat-mp"],
              [qr.wechatHelper, "about.follow-wechat-helper"],
              [qr.xhs, "about.follow-xhs"],
            ] as const
          ).map(([src, caption]) => (
            <figure key={caption} className="flex flex-col items-center gap-1">
              <img src={src} alt={t(caption)} className="h-24 w-24 rounded-md border border-border bg-white p-1" />
              <figcaption className="text-center text-xs text-muted-foreground">{t(caption)}</figcaption>
            </figure>
          ))}
        </div>
      </section>

      <Sheet open={open === "changelog"} title={t("about.changelog")} testId="about-changelog-dialog" onClose={() => setOpen(null)}>
        <Suspense fallback={null}>
          <MemoContent content={releaseNotes} />
        </Suspense>
      </Sheet>
      <Sheet open={open === "licences"} title={t("about.open-source-licenses")} testId="about-licences-dialog" onClose={() => setOpen(null)}>
        <ul className="space-y-3">
          {licences.map((l) => (
            <li key={l.name} data-testid="licence-entry">
              <details>
                <summary className="cursor-pointer text-sm">
                  {l.name} <span className="text-muted-foreground">{l.version} · {l.licence || "—"}</span>
                </summary>
                <pre className="mt-2 max-h-60 overflow-auto whitespace-pre-wrap text-[11px] text-muted-foreground">{l.text}</pre>
              </details>
            </li>
          ))}
        </ul>
      </Sheet>
      <Sheet open={open === "disclosure"} title={t("ai.disclosure.title")} testId="about-disclosure-dialog" onClose={() => setOpen(null)}>
        <p className="whitespace-pre-line text-sm">{t("ai.disclosure.body")}</p>
      </Sheet>
    </div>
  );
}
