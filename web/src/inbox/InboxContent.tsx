// The inbox's list: comment, feedback-reply and system rows, reminder groups with their streak, day
// sections, swipes and the empty states. Shown by the "/inbox" page and in the message-center panel.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { activityServiceClient } from "../api/services/activity";
import { memoServiceClient } from "../api/services/memo";
import { useAuth, useCurrentUser } from "../api/session";
import { useUser } from "../api/session/users";
import { openUrl } from "../platform/opener";
import { usePreferenceWriter } from "../settings/writer";
import { SwipeableRow } from "../todo/ui/SwipeableRow";
import { markRead, removeNotes, useNotifications } from "./api";
import { buildRows, filterNotes, groupTitle, inboxTime, linkAction, peekLines, type InboxFilter, type InboxNote, type InboxRow } from "./rows";

const send = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));
const closePanel = () => send("close-inbox-panel");

function Swipe(props: { notes: InboxNote[]; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <SwipeableRow
      actions={[
        ...(props.notes.some((n) => n.unread) ? [{ key: "read", label: t("inbox.swipe-read"), accent: true, run: () => void markRead(props.notes) }] : []),
        { key: "delete", label: t("common.delete"), destructive: true, run: () => void removeNotes(props.notes) },
      ]}
    >
      {props.children}
    </SwipeableRow>
  );
}

function Shell(props: { unread: boolean; onClick?: () => void; testId: string; children: ReactNode }) {
  const cls = `flex w-full items-start gap-3 rounded-lg px-3 py-3 text-left text-sm ${props.unread ? "bg-accent/40" : ""} ${props.onClick ? "hover:bg-muted" : "cursor-default"}`;
  return props.onClick ? (
    <button type="button" data-testid={props.testId} data-unread={props.unread} className={cls} onClick={props.onClick}>
      {props.children}
    </button>
  ) : (
    <div data-testid={props.testId} data-unread={props.unread} className={cls}>
      {props.children}
    </div>
  );
}

function Dot({ on }: { on: boolean }) {
  return <span className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${on ? "bg-primary" : "bg-transparent"}`} />;
}

function FailedRow({ note }: { note: InboxNote }) {
  const { t } = useTranslation();
  return (
    <div data-testid="inbox-row-failed" className="flex items-center justify-between rounded-lg px-3 py-3 text-sm text-muted-foreground">
      <span>{t("inbox.failed-to-load")}</span>
      <button type="button" className="rounded-md px-2 py-1 text-destructive hover:bg-muted" onClick={() => void removeNotes([note])}>
        {t("common.delete")}
      </button>
    </div>
  );
}

function CommentRow({ note, now }: { note: InboxNote; now: number }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const sender = useUser(note.sender || undefined);
  const loaded = useQuery({
    queryKey: ["inbox-comment", note.activityId],
    staleTime: 60_000,
    retry: false,
    queryFn: async () => {
      const activity = await activityServiceClient.getActivity({ name: `activities/${note.activityId}` });
      const p = activity.payload?.payload;
      if (p?.case !== "memoComment") throw new Error("not a comment");
      const [related, comment] = await Promise.all([memoServiceClient.getMemo({ name: p.value.relatedMemo }), memoServiceClient.getMemo({ name: p.value.memo })]);
      return { related, comment };
    },
  });
  if (loaded.isError) return <FailedRow note={note} />;
  if (!loaded.data) return <div data-testid="inbox-row-skeleton" className="h-14 animate-pulse rounded-lg bg-muted" />;
  const who = sender.data?.displayName || sender.data?.username || t("common.user");
  return (
    <Shell
      testId="inbox-row-comment"
      unread={note.unread}
      onClick={() => {
        if (note.unread) void markRead([note]);
        closePanel();
        navigate(`/${loaded.data.related.name}`);
      }}
    >
      <span className="flex h-8 w-8 shrink-0 items-center justify-center overflow-hidden rounded-full bg-muted text-xs">
        {sender.data?.avatarUrl ? <img src={sender.data.avatarUrl} alt="" className="h-full w-full object-cover" /> : who.slice(0, 1)}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block">
          <b>{who}</b> {t("inbox.commented-on-memo")}
        </span>
        <span className="block truncate text-muted-foreground">{loaded.data.comment.content.replace(/\s+/g, " ").trim()}</span>
      </span>
      <span className="shrink-0 text-xs text-muted-foreground">{inboxTime(note.createMs, now, i18n.language)}</span>
    </Shell>
  );
}

function FeedbackReplyRow({ note, now }: { note: InboxNote; now: number }) {
  const { t, i18n } = useTranslation();
  return (
    <Shell
      testId="inbox-row-feedback"
      unread={note.unread}
      onClick={() => {
        if (note.feedbackId > 0) send("open-feedback-dialog-mine", { feedbackId: note.feedbackId });
        if (note.unread) void markRead([note]);
      }}
    >
      <Dot on={note.unread} />
      <span className="flex-1">{t("inbox.feedback-reply")}</span>
      <span className="shrink-0 text-xs text-muted-foreground">{inboxTime(note.createMs, now, i18n.language)}</span>
    </Shell>
  );
}

function SystemRow({ note, now }: { note: InboxNote; now: number }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  if (!note.content && !note.title) return <FailedRow note={note} />;
  const action = linkAction(note.link);
  const clickable = note.unread || action !== null;
  const open = () => {
    if (note.unread) void markRead([note]);
    if (!action) return;
    if ("inside" in action) {
      closePanel();
      navigate(action.inside);
    } else void openUrl(action.outside);
  };
  return (
    <Shell testId="inbox-row-system" unread={note.unread} onClick={clickable ? open : undefined}>
      <Dot on={note.unread} />
      <span className="min-w-0 flex-1">
        <span className="block font-medium">{note.title || t("inbox.system-notification")}</span>
        {note.content && <span className="block whitespace-pre-line text-muted-foreground">{note.content}</span>}
      </span>
      <span className="shrink-0 text-xs text-muted-foreground">{inboxTime(note.createMs, now, i18n.language)}</span>
    </Shell>
  );
}

function GroupRow(props: { row: Extract<InboxRow, { kind: "group" }>; primary: boolean; now: number }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const { general } = useAuthGeneral();
  const [open, setOpen] = useState(false);
  const { row, now } = props;
  const latest = row.notes[0]!;
  const older = row.notes.slice(1);
  const title = groupTitle(latest);
  const times = t("inbox.reminded-times", { count: row.notes.length });
  if (!row.unread) {
    return (
      <Shell testId="inbox-group" unread={false}>
        <span className="min-w-0 flex-1">
          <span className="block">{title}</span>
          {row.notes.length > 1 && <span className="block text-xs text-muted-foreground">{times}</span>}
        </span>
        <span className="shrink-0 text-xs text-muted-foreground">{inboxTime(latest.createMs, now, i18n.language)}</span>
      </Shell>
    );
  }
  const peeks = peekLines(latest).slice(0, 2);
  const more = row.group === "review" ? Number(general?.reviewDailyGoal ?? 0) - peeks.length : 0;
  const go = () => {
    void markRead(row.notes);
    closePanel();
    if (row.group === "review") navigate("/random-review");
    else {
      navigate("/");
      send("open-mobile-editor-new", "");
    }
  };
  return (
    <div data-testid="inbox-group" data-unread="true" data-kind={row.group} className="relative">
      {older.length > 0 && <div className="absolute inset-x-2 -bottom-1 h-3 rounded-b-lg border border-border bg-card" />}
      <div className="relative rounded-lg border border-primary/40 bg-accent/50 px-4 py-3 text-sm">
        <div className="flex items-start justify-between gap-2">
          <span className="font-medium">{title}</span>
          <span className="shrink-0 text-xs text-muted-foreground">{inboxTime(latest.createMs, now, i18n.language)}</span>
        </div>
        <div data-testid="inbox-group-description" className="mt-1 text-xs text-primary">
          {row.streak > 1 ? t("inbox.reminded-days", { count: row.streak }) : times}
        </div>
        {peeks.map((p) => (
          <div key={p} className="mt-1 truncate text-muted-foreground">
            {p}
          </div>
        ))}
        {more > 0 && <div className="mt-1 text-xs text-muted-foreground">{t("inbox.peek-more", { count: more })}</div>}
        <div className="mt-2 flex items-center gap-2">
          <button
            type="button"
            data-testid="inbox-group-go"
            onClick={go}
            className={`rounded-md px-3 py-1 text-sm ${props.primary ? "bg-primary text-primary-foreground" : "bg-primary/15 text-primary"}`}
          >
            {row.group === "review" ? t("inbox.go-review") : t("inbox.go-write")}
          </button>
          {older.length > 0 && (
            <button type="button" className="text-xs text-muted-foreground hover:text-foreground" onClick={() => setOpen(!open)}>
              {open ? t("common.collapse") : t("inbox.more-count", { count: older.length })}
            </button>
          )}
        </div>
        {open &&
          older.map((n) => (
            <div key={n.name} className="mt-1 flex justify-between text-xs text-muted-foreground">
              <span className="truncate">{groupTitle(n)}</span>
              <span>{inboxTime(n.createMs, now, i18n.language)}</span>
            </div>
          ))}
      </div>
    </div>
  );
}

function useAuthGeneral() {
  const auth = useAuth();
  return { general: auth.userGeneralSetting };
}

function Empty({ filter }: { filter: InboxFilter }) {
  const { t } = useTranslation();
  const { general } = useAuthGeneral();
  const write = usePreferenceWriter();
  if (filter === "unread") return <p className="py-10 text-center text-sm text-muted-foreground">{t("inbox.no-unread")}</p>;
  if (filter === "read") return <p className="py-10 text-center text-sm text-muted-foreground">{t("inbox.no-archived")}</p>;
  if (general?.reviewReminderEnabled) return <p className="py-10 text-center text-sm text-muted-foreground">{t("inbox.no-data")}</p>;
  return (
    <div data-testid="inbox-reminder-off" className="space-y-2 py-10 text-center text-sm">
      <p className="font-medium">{t("inbox.reminder-off-title")}</p>
      <p className="text-muted-foreground">{t("inbox.reminder-off-desc")}</p>
      <button
        type="button"
        className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground"
        onClick={() => void write("review-reminder", { reviewReminderEnabled: true }, ["review_reminder_enabled"])}
      >
        {t("inbox.reminder-off-action")}
      </button>
    </div>
  );
}

export function InboxContent({ filter }: { filter: InboxFilter }) {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const list = useNotifications(user?.name);
  if (!list.data) {
    return (
      <div className="space-y-3">
        {[0, 1, 2].map((i) => (
          <div key={i} data-testid="inbox-skeleton" className="h-16 animate-pulse rounded-lg bg-muted" />
        ))}
      </div>
    );
  }
  const now = Date.now();
  const sections = buildRows(filterNotes(list.data, filter), now);
  if (sections.length === 0) return <Empty filter={filter} />;
  const firstUnreadGroup = sections.flatMap((s) => s.rows).find((r) => r.kind === "group" && r.unread)?.key;
  return (
    <div data-testid="inbox-list" className="space-y-4">
      {sections.map((s) => (
        <section key={s.section}>
          <h4 className="mb-2 text-xs font-medium text-muted-foreground">{t(`inbox.section-${s.section}`)}</h4>
          <div className="space-y-1">
            {s.rows.map((row) => {
              const notes = row.kind === "single" ? [row.note] : row.notes;
              let body: ReactNode;
              if (row.kind === "group") body = <GroupRow row={row} primary={row.key === firstUnreadGroup} now={now} />;
              else if (row.note.type === "MEMO_COMMENT") body = <CommentRow note={row.note} now={now} />;
              else if (row.note.type === "FEEDBACK_REPLY") body = <FeedbackReplyRow note={row.note} now={now} />;
              else body = <SystemRow note={row.note} now={now} />;
              return (
                <Swipe key={row.key} notes={notes}>
                  {body}
                </Swipe>
              );
            })}
          </div>
        </section>
      ))}
    </div>
  );
}

export default InboxContent;
