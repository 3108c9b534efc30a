// "/me": the signed-in user's hub on phones: the account card, the statistics entry, the most used
// preferences as sheets, the lock-screen action and the ways into the settings sections.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useAuth, useUserStats } from "../api/session";
import { AppLockProvider, useAppLock } from "../applock/context";
import { appLockStore } from "../applock/instance";
import { localeDisplayName } from "../i18n";
import { fontLabel } from "../settings/FontFamilySheet";
import { QuickSheets, usePreferenceEditing, type QuickSheet } from "../settings/preferenceEditing";
import { daysUsed } from "../settings/stats/rules";
import { adminRows, settingsAddress, statsSublabel } from "./rules";

function Row(props: { label: ReactNode; value?: ReactNode; sub?: string; testId: string; onClick: () => void }) {
  return (
    <button type="button" data-testid={props.testId} onClick={props.onClick} className="flex w-full items-center justify-between gap-3 px-4 py-3 text-left text-sm hover:bg-muted">
      <span className="min-w-0">
        <span className="block">{props.label}</span>
        {props.sub !== undefined && <span className="block truncate text-xs text-muted-foreground" data-testid={`${props.testId}-sub`}>{props.sub}</span>}
      </span>
      <span className="flex shrink-0 items-center gap-1 text-muted-foreground">
        {props.value}
        <span aria-hidden>›</span>
      </span>
    </button>
  );
}

function Card({ title, testId, children }: { title?: string; testId?: string; children: ReactNode }) {
  return (
    <section className="mb-4" data-testid={testId}>
      {title && <h2 className="mb-1.5 px-1 text-xs text-muted-foreground">{title}</h2>}
      <div className="divide-y divide-border overflow-hidden rounded-xl border border-border bg-card">{children}</div>
    </section>
  );
}

/** "Lock screen", only while the app lock has a PIN and is open. */
function LockRow() {
  const { t } = useTranslation();
  const lock = useAppLock();
  if (!lock.hydrated || lock.phase !== "unlocked") return null;
  return <Row testId="me-lock-screen" label={t("common.lock-screen")} onClick={() => lock.lock()} />;
}

export default function MePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { currentUser } = useAuth();
  const editing = usePreferenceEditing();
  const { draft, themePref, options, labelOf, fontSizeLabel } = editing;
  const [sheet, setSheet] = useState<QuickSheet | null>(null);
  const stats = useUserStats(currentUser?.name);
  if (!currentUser) return null;

  const created = (currentUser as { createTime?: string }).createTime;
  const figures = stats.data && {
    total: stats.data.totalMemoCount ?? 0,
    tags: Object.keys(stats.data.tagCount ?? {}).length,
    days: daysUsed(created ? new Date(created) : undefined, new Date()),
  };
  const sublabel = statsSublabel(figures, {
    memos: t("me.stats.memos", { count: figures?.total ?? 0 }),
    tags: t("me.stats.tags", { count: figures?.tags ?? 0 }),
    days: t("me.stats.pulse.day-unit", { count: figures?.days ?? 0 }),
  });
  const go = (section: string) => navigate(settingsAddress(section));
  const name = currentUser.displayName || currentUser.username || "";

  return (
    <div data-testid="me-page" className="mx-auto w-full max-w-xl px-4 pb-24 pt-4">
      <section className="mb-4 overflow-hidden rounded-2xl border border-border bg-card shadow-sm">
        <button type="button" data-testid="me-account" onClick={() => go("my-account")} className="flex w-full items-center gap-3 px-4 py-4 text-left hover:bg-muted">
          {currentUser.avatarUrl ? (
            <img src={currentUser.avatarUrl} alt="" className="h-12 w-12 rounded-full object-cover" />
          ) : (
            <span className="flex h-12 w-12 items-center justify-center rounded-full bg-muted text-lg">{name.slice(0, 1).toUpperCase()}</span>
          )}
          <span className="min-w-0 flex-1">
            <span className="block truncate font-medium">{name}</span>
            <span className="block truncate text-xs text-muted-foreground">@{currentUser.username}</span>
          </span>
          <span aria-hidden className="text-muted-foreground">›</span>
        </button>
      </section>

      <Card>
        <Row testId="me-stats" label={t("common.statistics")} sub={sublabel} onClick={() => navigate("/stats")} />
      </Card>

      <Card title={t("me.section.general")}>
        <Row testId="me-language" label={t("common.language")} value={localeDisplayName(draft.locale)} onClick={() => setSheet("locale")} />
        <Row testId="me-appearance" label={t("setting.preference-section.appearance-mode")} value={labelOf(options.appearance, themePref.appearance)} onClick={() => setSheet("appearance")} />
        <Row testId="me-theme" label={t("setting.preference-section.theme")} value={t(`setting.preference-section.theme-option.${themePref.theme}`)} onClick={() => setSheet("theme")} />
        <AppLockProvider store={appLockStore()}>
          <LockRow />
        </AppLockProvider>
      </Card>

      <Card title={t("setting.preference-section.notes")}>
        <Row testId="me-font-family" label={t("setting.preference-section.font-family")} value={fontLabel(draft.fontFamily, t)} onClick={() => setSheet("fontFamily")} />
        <Row testId="me-font-size" label={t("setting.preference-section.font-size")} value={fontSizeLabel} onClick={() => setSheet("fontSize")} />
        <Row testId="me-more-preferences" label={t("me.section.more-preferences")} onClick={() => go("preference")} />
      </Card>

      <Card title={t("me.section.more")}>
        <Row testId="me-daily-review" label={t("setting.daily-review")} onClick={() => go("daily-review")} />
        <Row testId="me-templates" label={t("setting.templates")} onClick={() => go("templates")} />
        <Row testId="me-data-export" label={t("setting.data-export")} onClick={() => go("data-export")} />
        <Row testId="me-developer" label={t("setting.developer")} onClick={() => go("developer")} />
        <Row testId="me-about" label={t("common.about")} onClick={() => go("about")} />
      </Card>

      {adminRows(currentUser.role).length > 0 && (
        <Card title={t("common.admin")} testId="me-admin">
          {adminRows(currentUser.role).map((id) => (
            <Row key={id} testId={`me-admin-${id}`} label={t(`setting.${id}`)} onClick={() => go(id)} />
          ))}
        </Card>
      )}

      <QuickSheets editing={editing} sheet={sheet} onClose={() => setSheet(null)} />
    </div>
  );
}
