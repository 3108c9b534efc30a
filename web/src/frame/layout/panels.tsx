// The settings panel, the message-center panel and the in-page quick-memo dialog.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../api/session";
import { sectionsFor } from "../../settings/catalog";
import { neighbours } from "../neighbours";
import { Dialog } from "./Dialog";
import { CloseIcon } from "./icons";

function CloseButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" aria-label={t("common.close")} data-testid="dialog-close" onClick={onClick} className="rounded-md p-1 text-muted-foreground hover:bg-muted hover:text-foreground">
      <CloseIcon />
    </button>
  );
}

export function SettingsPanel(props: { open: boolean; section: string; scrollTarget?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const { currentUser } = useAuth();
  const [section, setSection] = useState(props.section);
  // closed, nothing is built (its texts and buttons cost a part of the first frame); the state stays
  if (!props.open) return null;
  const { user, admin } = sectionsFor("panel", currentUser?.role);
  const Section = neighbours.slots.SettingsSection;
  const item = (id: string) => (
    <button
      key={id}
      type="button"
      data-testid={`settings-section-${id}`}
      aria-current={section === id ? "page" : undefined}
      onClick={() => setSection(id)}
      className={`w-full rounded-md px-3 py-1.5 text-left text-sm ${section === id ? "bg-accent font-medium text-accent-foreground" : "hover:bg-muted"}`}
    >
      {t(`setting.${id}`)}
    </button>
  );
  return (
    <Dialog open={props.open} onClose={props.onClose} width={760} height={540} labelledBy="settings-title" testId="settings-panel">
      <div className="flex items-center justify-between border-b border-border px-5 py-3">
        <h2 id="settings-title" className="text-base font-semibold">
          {t("common.settings")}
        </h2>
        <CloseButton onClick={props.onClose} />
      </div>
      <div className="flex min-h-0 flex-1">
        <nav className="w-[200px] shrink-0 overflow-y-auto border-r border-border p-2">
          {user.map(item)}
          {admin.length > 0 && (
            <>
              <div className="mt-3 mb-1 px-3 text-xs font-medium text-muted-foreground">{t("common.admin")}</div>
              {admin.map(item)}
            </>
          )}
        </nav>
        <div className="min-w-0 flex-1 overflow-y-auto p-5" data-testid="settings-content" data-section={section}>
          <h3 className="mb-4 text-sm font-semibold">{t(`setting.${section}`)}</h3>
          {Section && <Section section={section} scrollTarget={section === props.section ? props.scrollTarget : undefined} />}
        </div>
      </div>
    </Dialog>
  );
}

export function MessageCenterPanel(props: { open: boolean; unread: number; onClose: () => void; onMarkAllRead: () => Promise<void> }) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<"all" | "unread">("all");
  const [marking, setMarking] = useState(false);
  if (!props.open) return null;
  const Inbox = neighbours.slots.InboxContent;
  const tab = (id: "all" | "unread", label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={filter === id}
      onClick={() => setFilter(id)}
      className={`rounded-md px-3 py-1 text-sm ${filter === id ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground hover:bg-muted"}`}
    >
      {label}
    </button>
  );
  return (
    <Dialog open={props.open} onClose={props.onClose} width={720} height={600} labelledBy="inbox-title" testId="message-center-panel">
      <div className="flex items-center gap-2 border-b border-border px-5 py-3">
        <h2 id="inbox-title" className="mr-2 text-base font-semibold">
          {t("common.message-center")}
        </h2>
        <div role="tablist" className="flex gap-1">
          {tab("all", t("inbox.filter-all"))}
          {tab("unread", `${t("inbox.filter-unread")}${props.unread > 0 ? ` ${props.unread}` : ""}`)}
        </div>
        <div className="flex-1" />
        <button
          type="button"
          disabled={props.unread === 0 || marking}
          onClick={() => {
            setMarking(true);
            void props.onMarkAllRead().finally(() => setMarking(false));
          }}
          className="rounded-md px-3 py-1 text-sm text-primary hover:bg-accent disabled:text-muted-foreground disabled:hover:bg-transparent"
        >
          {t("inbox.mark-all-read")}
        </button>
        <CloseButton onClick={props.onClose} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">{Inbox && <Inbox filter={filter} />}</div>
    </Dialog>
  );
}

export function QuickMemoDialog(props: { open: boolean; seed: string; voice: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const Editor = neighbours.editor.QuickMemoEditor;
  return (
    <Dialog open={props.open} onClose={props.onClose} width={640} closeOnEscape testId="quick-memo-dialog">
      <div className="min-h-[240px] p-4">
        {Editor ? (
          <Editor
            cacheKey="quick-memo-editor"
            initialContent={props.seed}
            placeholder={t(props.voice ? "voice-edit.listening" : "memo.quick-memo-placeholder")}
            autoStartVoice={props.voice}
            onConfirm={props.onClose}
            onCancel={props.onClose}
          />
        ) : (
          <p className="text-sm text-muted-foreground">{t(props.voice ? "voice-edit.listening" : "memo.quick-memo-placeholder")}</p>
        )}
      </div>
    </Dialog>
  );
}
