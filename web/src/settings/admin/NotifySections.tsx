// System notifications (sent to every user) and the feedback inbox (filters, status, replies, logs).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Feedback_Status, type Feedback } from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { replyTo, setFeedbackStatus, useFeedbackList } from "../../feedback/api";
import { stamp } from "../../feedback/rules";
import { failed, sendSystemNotification } from "./api";
import { FEEDBACK_KINDS, FEEDBACK_STATUSES, feedbackFilter, NOTIFICATION_CONTENT_MAX, NOTIFICATION_TITLE_MAX } from "./rules";
import { btn, field, label, primary } from "./styles";

export function NotificationSection() {
  const { t } = useTranslation();
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [link, setLink] = useState("");
  const [sending, setSending] = useState(false);
  const send = async () => {
    setSending(true);
    try {
      const r = await sendSystemNotification(title.trim(), content.trim(), link.trim());
      toast.success(t("setting.notification-send-success", { count: r.notificationCount }));
      setTitle("");
      setContent("");
      setLink("");
    } catch (e) {
      failed("Send system notification", e);
    } finally {
      setSending(false);
    }
  };
  return (
    <div data-testid="notification-section" className="space-y-3 text-sm">
      <p className="text-muted-foreground">{t("setting.notification-description")}</p>
      <label className={label}>
        <span>{t("setting.notification-title")}</span>
        <input data-testid="notification-title" className={field} maxLength={NOTIFICATION_TITLE_MAX} value={title} onChange={(e) => setTitle(e.currentTarget.value)} />
      </label>
      <label className={label}>
        <span>{t("setting.notification-content")}</span>
        <textarea className={field} rows={4} maxLength={NOTIFICATION_CONTENT_MAX} value={content} onChange={(e) => setContent(e.currentTarget.value)} />
      </label>
      <label className={label}>
        <span>{t("setting.notification-link")}</span>
        <input data-testid="notification-link" className={field} type="url" value={link} onChange={(e) => setLink(e.currentTarget.value)} />
      </label>
      <div className="flex justify-end">
        <button type="button" data-testid="notification-send" className={primary} disabled={sending || !title.trim()} onClick={() => void send()}>
          {t("setting.notification-send")}
        </button>
      </div>
    </div>
  );
}

function ReplyDialog(props: { feedback: Feedback | null; onClose: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const send = async () => {
    try {
      await replyTo(props.feedback!.name, text, [], true);
      setText("");
      props.onClose();
    } catch {
      toast.error(t("feedback.errors.reply-failed"));
    }
  };
  return (
    <Dialog open={props.feedback !== null} onClose={props.onClose} width={480} closeOnEscape testId="feedback-reply-dialog">
      <div className="space-y-3 p-5">
        <p className="whitespace-pre-wrap text-sm text-muted-foreground">{props.feedback?.content}</p>
        <textarea className={field} rows={4} value={text} onChange={(e) => setText(e.currentTarget.value)} />
        <div className="flex justify-end gap-2">
          <button type="button" className={btn} onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className={primary} disabled={!text.trim()} onClick={() => void send()}>
            {t("feedback.thread.send")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export function FeedbackInboxSection() {
  const { t } = useTranslation();
  const [status, setStatus] = useState("ALL");
  const [type, setType] = useState("ALL");
  const [replying, setReplying] = useState<Feedback | null>(null);
  const [log, setLog] = useState<Feedback | null>(null);
  const list = useFeedbackList(feedbackFilter(status, type));
  const items = list.data?.feedbacks ?? [];
  const statusLabel = (s: string) => t(`feedback.status.${s.toLowerCase().replace("_", "-")}`);
  return (
    <div data-testid="feedback-inbox-section" className="space-y-3 text-sm">
      <h3 className="text-base font-semibold">{t("feedback.admin.title")}</h3>
      <div className="flex gap-2">
        <select className="rounded-md border border-border bg-background px-2 py-1" value={status} onChange={(e) => setStatus(e.currentTarget.value)}>
          <option value="ALL">{t("feedback.admin.filter.all")}</option>
          {FEEDBACK_STATUSES.map((s) => (
            <option key={s} value={s}>
              {statusLabel(s)}
            </option>
          ))}
        </select>
        <select className="rounded-md border border-border bg-background px-2 py-1" value={type} onChange={(e) => setType(e.currentTarget.value)}>
          <option value="ALL">{t("feedback.admin.filter.all")}</option>
          {FEEDBACK_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`feedback.type.${k.toLowerCase()}`)}
            </option>
          ))}
        </select>
      </div>
      <p className="text-xs text-muted-foreground">
        {t("feedback.admin.total", { count: items.length })} · {t("feedback.admin.unread", { count: items.filter((f) => f.status === Feedback_Status.OPEN).length })}
      </p>
      {list.data && items.length === 0 && <p className="py-6 text-center text-muted-foreground">{t("feedback.admin.empty")}</p>}
      <ul className="divide-y divide-border rounded-lg border border-border">
        {items.map((f) => (
          <li key={f.name} data-testid="feedback-inbox-item" className="space-y-1 px-4 py-3">
            <div className="flex items-center gap-2 text-xs">
              <span className="rounded bg-muted px-1.5">{statusLabel(Feedback_Status[f.status] ?? "OPEN")}</span>
              <span className="text-muted-foreground">{stamp(f.updateTime ? Number(f.updateTime.seconds) * 1000 : 0)}</span>
              <span className="flex-1" />
              <select
                className="rounded border border-border bg-background px-1"
                value={Feedback_Status[f.status]}
                onChange={(e) => {
                  const next = Feedback_Status[e.currentTarget.value as keyof typeof Feedback_Status];
                  setFeedbackStatus(f.name, next).catch((err: unknown) => failed("Update feedback", err));
                }}
              >
                {FEEDBACK_STATUSES.map((s) => (
                  <option key={s} value={s}>
                    {statusLabel(s)}
                  </option>
                ))}
              </select>
              <button type="button" className="text-primary" onClick={() => setReplying(f)}>
                {t("feedback.admin.actions.reply")}
              </button>
              <button type="button" className="text-primary" onClick={() => setLog(f)}>
                {t("feedback.admin.actions.view-log")}
              </button>
            </div>
            <p className="whitespace-pre-wrap">{f.content}</p>
          </li>
        ))}
      </ul>
      <ReplyDialog feedback={replying} onClose={() => setReplying(null)} />
      <Dialog open={log !== null} onClose={() => setLog(null)} width={720} height={560} closeOnEscape testId="feedback-log-dialog">
        <pre className="h-full overflow-auto whitespace-pre-wrap p-4 text-xs">{log?.clientLog || t("feedback.admin.no-log")}</pre>
      </Dialog>
    </div>
  );
}
