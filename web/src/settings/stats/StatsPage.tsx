// The statistics page, "/stats".
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useBreakpointMd } from "../../frame/hooks";
import { UsageStatsContent } from "./UsageStatsContent";

export default function StatsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const wide = useBreakpointMd();
  return (
    <div data-testid="stats-page" className="mx-auto w-full max-w-5xl">
      {wide && (
        <header className="sticky top-0 z-10 flex items-center gap-3 bg-background px-4 py-3">
          <button type="button" aria-label={t("common.back")} onClick={() => navigate(-1)} className="rounded-md px-2 py-1 hover:bg-muted">
            ←
          </button>
          <h1 className="text-lg font-semibold">{t("common.statistics")}</h1>
        </header>
      )}
      <UsageStatsContent className="px-4 py-4" />
    </div>
  );
}
