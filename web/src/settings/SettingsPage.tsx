// The settings page of narrow layouts: "/setting?section=...&anchor=...".
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useSearchParams } from "react-router";
import { useAuth, useInstance } from "../api/session";
import { useBreakpointMd } from "../frame/hooks";
import { resolvePageTarget } from "./catalog";
import { SectionContent } from "./SectionContent";

export default function SettingsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { currentUser } = useAuth();
  const instance = useInstance();
  const mobile = !useBreakpointMd();
  const role = currentUser?.role;
  const target = resolvePageTarget(params.get("section"), params.get("anchor"), role);
  const { fetchSetting } = instance;

  // Administrators' sections read these two instance settings; fetched once per visit.
  useEffect(() => {
    if (role !== "ADMIN") return;
    void fetchSetting("MEMO_RELATED").catch(() => {});
    void fetchSetting("STORAGE").catch(() => {});
  }, [role, fetchSetting]);

  return (
    <div data-testid="settings-page" data-section={target.section} className="mx-auto w-full max-w-3xl px-4 py-4">
      {!mobile && (
        <header className="mb-4 flex items-center gap-3">
          <button type="button" data-testid="settings-back" aria-label={t("common.back")} onClick={() => navigate(-1)} className="rounded-md px-2 py-1 hover:bg-muted">
            ←
          </button>
          <div>
            <h1 className="text-lg font-semibold">{t("common.settings")}</h1>
            <p className="text-xs text-muted-foreground">
              {t("setting.version")}: v{instance.profile.version ?? "—"}
            </p>
          </div>
        </header>
      )}
      {!mobile && <h2 className="mb-3 text-sm font-semibold">{t(`setting.${target.section}`)}</h2>}
      <SectionContent section={target.section} scrollTarget={target.anchor} />
    </div>
  );
}
