// The feedback dialog, mounted once: compose (type, text, attachments, optional diagnostic log), the
// user's own feedback and one thread with its replies. Opened by "open-feedback-dialog" and
// "open-feedback-dialog-mine".
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Feedback_Status, FeedbackReply_Author, type Feedback } from "@quorvale/proto";
import { useCurrentUser } from "../api/session";
import { createPortal } from "react-dom";
import { Dialog } from "../frame/layout/Dialog";
import { useMediaQuery } from "../frame/hooks";
import { toast } from "../frame/toast";
import { collectClientLog, createFeedback, currentClientMeta, markThreadRead, replyTo, uploadAttachment, useFeedbackThread, useFeedbackUnread, useMyFeedback, type UploadedAttachment } from "./api";
import { badgeCount, FEEDBACK_TYPES, initialType, MAX_ATTACHMENTS, mineTarget, planAttachments, sizeKb, stamp, type FeedbackTypeName } from "./rules";

const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
const plain = "rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";
const ms = (ts: { seconds: bigint } | undefined) => (ts ? Number(ts.seconds) * 1000 : 0);
const statusKey = (s: Feedback_Status) => `feedback.status.${(Feedback_Status[s] ?? "OPEN").toLowerCase().replace("_", "-")}`;

function AttachmentPicker(props: { files: UploadedAttachment[]; onChange: (files: UploadedAttachment[]) => void }) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const pick = async (list: FileList | null) => {
    const files = Array.from(list ?? []);
    if (input.current) input.current.value = "";
    const plan = planAttachments(files, props.files.length);
    if (plan.tooMany) {
      toast.error(t("feedback.attachment.too-many", { max: MAX_ATTACHMENTS }));
      return;
    }
    setBusy(true);
    const taken = [...props.files];
    try {
      for (const { index, verdict } of plan.files) {
        const file = files[index]!;
        if (!verdict.take) {
          toast.error(t(`feedback.attachment.${verdict.reason}`, { name: file.name }));
          continue;
        }
        try {
          taken.push(await uploadAttachment(file));
          props.onChange([...taken]);
        } catch {
          toast.error(t("feedback.errors.upload-failed"));
        }
      }
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="space-y-2">
      <input ref={input} type="file" multiple hidden data-testid="feedback-file-input" onChange={(e) => void pick(e.currentTarget.files)} />
      <button type="button" className={plain} disabled={busy || props.files.length >= MAX_ATTACHMENTS} onClick={() => input.current?.click()}>
        {busy ? t("feedback.attachment.uploading") : t("feedback.attachment.upload")}
      </button>
      {props.files.length > 0 && (
        <ul data-testid="feedback-attachments" className="grid grid-cols-2 gap-2 text-xs">
          {props.files.map((f) => (
            <li key={f.name} className="flex items-center justify-between gap-1 rounded border border-border px-2 py-1">
              <span className="truncate">{f.filename}</span>
              <span className="shrink-0 text-muted-foreground">{sizeKb(f.size)}</span>
              <button type="button" aria-label={t("common.delete")} onClick={() => props.onChange(props.files.filter((x) => x.name !== f.name))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export interface Draft {
  text: string;
  files: UploadedAttachment[];
  withLog: boolean;
}

const EMPTY_DRAFT: Draft = { text: "", files: [], withLog: false };

// The draft lives in the host, so it survives a visit to the list until the dialog opens for compose again.
function Compose(props: { type: FeedbackTypeName; onType: (t: FeedbackTypeName) => void; draft: Draft; onDraft: (d: Draft) => void; onDone: () => void }) {
  const { t } = useTranslation();
  const { text, files, withLog } = props.draft;
  const setText = (v: string) => props.onDraft({ ...props.draft, text: v });
  const setFiles = (v: UploadedAttachment[]) => props.onDraft({ ...props.draft, files: v });
  const setWithLog = (v: boolean) => props.onDraft({ ...props.draft, withLog: v });
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    setBusy(true);
    try {
      await createFeedback({
        type: props.type,
        content: text,
        attachmentNames: files.map((f) => f.name),
        clientLog: withLog ? await collectClientLog() : "",
        clientMetaJson: currentClientMeta(),
      });
      props.onDraft(EMPTY_DRAFT);
      props.onDone();
    } catch {
      toast.error(t("feedback.errors.create-failed"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="space-y-3">
      <div role="radiogroup" className="flex flex-wrap gap-2">
        {FEEDBACK_TYPES.map((ty) => (
          <button
            key={ty}
            type="button"
            role="radio"
            aria-checked={props.type === ty}
            className={`rounded-full px-3 py-1 text-sm ${props.type === ty ? "bg-primary text-primary-foreground" : "bg-muted"}`}
            onClick={() => props.onType(ty)}
          >
            {t(`feedback.type.${ty.toLowerCase()}`)}
          </button>
        ))}
      </div>
      <textarea
        data-testid="feedback-content"
        rows={8}
        className="w-full rounded-md border border-border bg-background px-3 py-2 text-sm"
        placeholder={t("feedback.field.content-placeholder")}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
      />
      <AttachmentPicker files={files} onChange={setFiles} />
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" data-testid="feedback-include-log" checked={withLog} onChange={(e) => setWithLog(e.currentTarget.checked)} />
        {t("feedback.include-log")}
      </label>
      <div className="flex justify-end">
        <button type="button" data-testid="feedback-submit" className={primary} disabled={busy || !text.trim()} onClick={() => void submit()}>
          {busy ? t("feedback.submitting") : t("feedback.submit")}
        </button>
      </div>
    </div>
  );
}

function StatusBadge({ status }: { status: Feedback_Status }) {
  const { t } = useTranslation();
  return <span className="rounded bg-muted px-1.5 py-0.5 text-xs">{t(statusKey(status))}</span>;
}

function Mine(props: { onOpen: (name: string) => void }) {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const list = useMyFeedback(user?.name, user?.role === "ADMIN", true);
  if (!list.data) return <div className="py-10 text-center text-sm text-muted-foreground">…</div>;
  if (list.data.length === 0) return <p className="py-10 text-center text-sm text-muted-foreground">{t("feedback.list.empty")}</p>;
  return (
    <ul data-testid="feedback-mine" className="divide-y divide-border">
      {list.data.map((f) => (
        <li key={f.name}>
          <button type="button" className="w-full px-1 py-3 text-left text-sm hover:bg-muted" onClick={() => props.onOpen(f.name)}>
            <span className="flex items-center gap-2">
              {f.userUnreadCount > 0 && <span className="h-2 w-2 rounded-full bg-red-500" />}
              <StatusBadge status={f.status} />
              <span className="text-xs text-muted-foreground">{stamp(ms(f.updateTime))}</span>
            </span>
            <span className="mt-1 line-clamp-2 block">{f.content}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function Bubble(props: { mine: boolean; who: string; at: number; text: string }) {
  return (
    <div className={`flex ${props.mine ? "justify-end" : "justify-start"}`}>
      <div className={`max-w-[80%] rounded-lg px-3 py-2 text-sm ${props.mine ? "bg-primary/15" : "bg-muted"}`}>
        <div className="mb-1 text-xs text-muted-foreground">
          {props.who} · {stamp(props.at)}
        </div>
        <div className="whitespace-pre-wrap">{props.text}</div>
      </div>
    </div>
  );
}

function Thread({ name }: { name: string }) {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const thread = useFeedbackThread(name);
  const [text, setText] = useState("");
  const [files, setFiles] = useState<UploadedAttachment[]>([]);
  const [busy, setBusy] = useState(false);
  const marked = useRef("");
  const f: Feedback | undefined = thread.data;
  useEffect(() => {
    if (f && marked.current !== name) {
      marked.current = name;
      void markThreadRead(name).catch(() => {});
    }
  }, [f, name]);
  if (!f) return <div className="py-10 text-center text-sm text-muted-foreground">…</div>;
  const send = async () => {
    setBusy(true);
    try {
      await replyTo(name, text, files.map((x) => x.name), user?.role === "ADMIN");
      setText("");
      setFiles([]);
      await thread.refetch();
    } catch {
      toast.error(t("feedback.errors.reply-failed"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="space-y-3" data-testid="feedback-thread">
      <StatusBadge status={f.status} />
      <Bubble mine who={t("feedback.thread.you")} at={ms(f.createTime)} text={f.content} />
      {f.replies.map((r, i) => {
        const staff = r.authorRole === FeedbackReply_Author.STAFF;
        return <Bubble key={i} mine={!staff} who={staff ? t("feedback.thread.staff") : t("feedback.thread.you")} at={ms(r.createTime)} text={r.content} />;
      })}
      {f.status === Feedback_Status.CLOSED ? (
        <p className="text-center text-xs text-muted-foreground">{t("feedback.thread.closed-tip")}</p>
      ) : (
        <div className="space-y-2 border-t border-border pt-3">
          <textarea rows={3} className="w-full rounded-md border border-border bg-background px-3 py-2 text-sm" placeholder={t("feedback.thread.reply-placeholder")} value={text} onChange={(e) => setText(e.currentTarget.value)} />
          <AttachmentPicker files={files} onChange={setFiles} />
          <div className="flex justify-end">
            <button type="button" className={primary} disabled={busy || !text.trim()} onClick={() => void send()}>
              {t("feedback.thread.send")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

/** How far an on-screen keyboard covers the bottom of the layout viewport. */
function useKeyboardInset(active: boolean): number {
  const [inset, setInset] = useState(0);
  useEffect(() => {
    const vv = window.visualViewport;
    if (!active || !vv) return;
    const update = () => setInset(Math.max(0, window.innerHeight - vv.height - vv.offsetTop));
    update();
    vv.addEventListener("resize", update);
    vv.addEventListener("scroll", update);
    return () => {
      vv.removeEventListener("resize", update);
      vv.removeEventListener("scroll", update);
    };
  }, [active]);
  return active ? inset : 0;
}

export function FeedbackDialogHost(props: { initialEvent?: Event }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<"compose" | "mine">("compose");
  const [thread, setThread] = useState<string | null>(null);
  const [type, setType] = useState<FeedbackTypeName>("SUGGESTION");
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const unread = useFeedbackUnread(open);
  const narrow = useMediaQuery("(max-width: 768px)");
  const keyboard = useKeyboardInset(open && narrow);

  useEffect(() => {
    const compose = (e: Event) => {
      const detail = (e as CustomEvent<{ initialType?: unknown } | undefined>).detail;
      if (detail?.initialType !== undefined) setType(initialType(detail.initialType));
      setDraft(EMPTY_DRAFT);
      setView("compose");
      setThread(null);
      setOpen(true);
    };
    const mine = (e: Event) => {
      const target = mineTarget((e as CustomEvent).detail as { feedbackId?: unknown; initialFeedbackName?: unknown } | undefined);
      setView("mine");
      setThread(target.view === "mine" ? target.thread : null);
      setOpen(true);
    };
    window.addEventListener("open-feedback-dialog", compose);
    window.addEventListener("open-feedback-dialog-mine", mine);
    // The event that loaded this chunk came before these listeners.
    const first = props.initialEvent;
    if (first) (first.type === "open-feedback-dialog" ? compose : mine)(first);
    return () => {
      window.removeEventListener("open-feedback-dialog", compose);
      window.removeEventListener("open-feedback-dialog-mine", mine);
    };
  }, [props.initialEvent]);

  if (!open) return null;
  const body = (
    <>
      <div className="flex items-center gap-2 border-b border-border px-4 py-3">
        {view === "mine" && thread && (
          <button type="button" aria-label={t("common.back")} className="rounded px-1 hover:bg-muted" onClick={() => setThread(null)}>
            ‹
          </button>
        )}
        <h3 className="flex-1 text-base font-semibold">{view === "compose" ? t("feedback.title") : t("feedback.mine")}</h3>
        {view === "compose" ? (
          <button type="button" className="relative rounded px-2 py-1 text-sm hover:bg-muted" onClick={() => setView("mine")}>
            {t("feedback.mine")}
            {(unread.data ?? 0) > 0 && <span className="ml-1 rounded-full bg-red-500 px-1.5 text-xs text-white">{badgeCount(unread.data!)}</span>}
          </button>
        ) : (
          <button
            type="button"
            className="rounded px-2 py-1 text-sm hover:bg-muted"
            onClick={() => {
              setView("compose");
              setThread(null);
            }}
          >
            {t("feedback.entry")}
          </button>
        )}
        <button type="button" aria-label={t("common.close")} className="rounded px-2 py-1 hover:bg-muted" onClick={() => setOpen(false)}>
          ✕
        </button>
      </div>
      <div className="max-h-[70vh] overflow-y-auto p-4">
        {view === "compose" ? (
          <Compose type={type} onType={setType} draft={draft} onDraft={setDraft} onDone={() => setOpen(false)} />
        ) : thread ? (
          <Thread name={thread} />
        ) : (
          <Mine onOpen={setThread} />
        )}
      </div>
    </>
  );
  // Clicks outside close neither form: only the close button does.
  if (narrow) {
    return createPortal(
      <div className="fixed inset-0 z-50 flex items-end" style={{ background: "var(--overlay-backdrop)" }}>
        <div role="dialog" aria-modal="true" data-testid="feedback-dialog" className="flex max-h-[90vh] w-full flex-col overflow-hidden rounded-t-xl border border-border bg-popover text-popover-foreground" style={{ marginBottom: keyboard }}>
          {body}
        </div>
      </div>,
      document.body,
    );
  }
  return (
    <Dialog open={open} onClose={() => {}} width={600} testId="feedback-dialog">
      {body}
    </Dialog>
  );
}
