// The walk's recap: the time it spanned, where it started and ended, and a few figures.
import { useTranslation } from "react-i18next";
import { Dialog } from "../../frame/layout/Dialog";
import { recapFigures, type WalkEntry } from "./rules";

export function RecapDialog(props: { entries: WalkEntry[]; visibleText: (id: string) => string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const { entries } = props;
  const r = recapFigures(entries, props.visibleText);
  const date = (d: Date | null) => (d ? d.toLocaleDateString(i18n.language, { year: "numeric", month: "short", day: "numeric" }) : "");
  const text = (e: WalkEntry) => props.visibleText(e.note.id).trim() || t("random-walk.attachment");
  const first = entries[0];
  const last = entries[entries.length - 1];
  return (
    <Dialog open onClose={props.onClose} width={420} closeOnEscape testId="walk-recap">
      <div className="space-y-4 p-5 text-sm">
        <h3 className="text-base font-semibold">{t("random-walk.recap-title")}</h3>
        <div>
          <div className="text-2xl font-semibold" data-testid="walk-recap-days">
            {t("random-walk.recap-days", { count: r.spanDays })}
          </div>
          <div className="text-xs text-muted-foreground">
            {date(r.earliest)} — {date(r.latest)}
          </div>
        </div>
        {first && (
          <div>
            <div className="text-xs text-muted-foreground">{t("random-walk.recap-from")}</div>
            <p className="line-clamp-2">{text(first)}</p>
          </div>
        )}
        {entries.length > 1 && (
          <div data-testid="walk-recap-to">
            <div className="text-xs text-muted-foreground">{t("random-walk.recap-to")}</div>
            <p className="line-clamp-2">{text(last)}</p>
          </div>
        )}
        <dl className="grid grid-cols-3 gap-2 text-center">
          <div>
            <dt className="text-xs text-muted-foreground">{t("random-walk.recap-notes")}</dt>
            <dd className="text-lg font-semibold">{r.notes}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("random-walk.recap-chars")}</dt>
            <dd className="text-lg font-semibold">{r.characters}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("random-walk.recap-longest")}</dt>
            <dd className="text-lg font-semibold" data-testid="walk-recap-longest">
              {r.longestJumpStep === null || entries.length < 2 ? "—" : t("random-walk.recap-step", { step: r.longestJumpStep })}
            </dd>
          </div>
        </dl>
        <div className="flex justify-end">
          <button type="button" className="rounded-md px-3 py-1.5 hover:bg-muted" onClick={props.onClose}>
            {t("common.close")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
