// Live elements for the renderer's memo nodes: wiki links (with hover preview and dead-link repair),
// title links, embeds, block-backlink rows, task chips and task checkboxes.

import { useContext, useEffect, useRef, useState, type ComponentType, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { Attachment, Memo } from "@quorvale/proto";
import { State } from "@quorvale/proto";
import { blockTextForAnchor, buildMemoLink, firstTextLine, linkTargetTitle, resolveTitleLinks, retargetMemoLinks } from "../format";
import { parseLocalDate, setTaskChecked } from "../tasks";
import { presentError } from "../api/errors";
import { toast } from "../frame/toast";
import { BlockBacklinksContext, EmbedContext, useMemoData, useMemoViewContext, useRenderSettings } from "./context";

/** The memo content component, handed in by its own module (a preview or an embed renders one inside). */
export type NestedContent = ComponentType<{ content: string; compact?: boolean; hideTagOnlyLines?: boolean; inPreview?: boolean; embeds?: boolean; attachments?: Attachment[] }>;

const memoName = (uid: string) => `memos/${uid}`;
const cutWithEllipsis = (text: string, max: number) => {
  const points = [...text];
  return points.length > max ? `${points.slice(0, max).join("")}…` : text;
};
const uidOf = (name: string) => name.replace(/^memos\//, "");

/** A failure the user asked for: logged with its context and shown as an error toast. */
const showFailure = (error: unknown, context: string, fallbackMessage?: string) =>
  presentError(error, (text) => toast.error(text), { context, fallbackMessage });

function useOpenMemo() {
  const navigate = useNavigate();
  const card = useMemoViewContext();
  return (uid: string, anchor?: string, highlight?: string) => {
    if (anchor) {
      navigate(`/m/${uid}#${anchor}`);
      return;
    }
    if (card?.openMemo) card.openMemo(memoName(uid), { highlight });
    else navigate(`/memos/${uid}${highlight ? `?hl=${encodeURIComponent(highlight)}` : ""}`);
  };
}

type LinkState = "loading" | "dead" | "unknown" | "ok";

function linkStateOf(query: { isLoading: boolean; error: unknown; data?: Memo }): LinkState {
  if (query.isLoading) return "loading";
  if (query.error) {
    const code = (query.error as { code?: number }).code;
    // NotFound 5, PermissionDenied 7, Unauthenticated 16; the local mirror says "not found" in words
    if (code === 5 || code === 7 || code === 16 || /not found/i.test(String((query.error as Error).message ?? ""))) return "dead";
    return "unknown";
  }
  if (!query.data) return "unknown";
  if (query.data.state === State.ARCHIVED) return "dead";
  return "ok";
}

export function WikiLink({ uid, anchor, alias, inPreview = false, Content }: { uid: string; anchor?: string; alias?: string; inPreview?: boolean; Content: NestedContent }) {
  const { t } = useTranslation();
  const query = useMemoData().useMemoDetail(memoName(uid));
  const state = linkStateOf(query);
  const open = useOpenMemo();
  const title = query.data ? linkTargetTitle(query.data as never, anchor, alias) : (alias ?? "");
  const label = cutWithEllipsis(title, 24);
  const [menu, setMenu] = useState(false);
  const hover = useHoverCard(!inPreview && state === "ok");
  const deadText = useDeadLinkTitle();

  if (state === "loading") return <span className="wiki-link-loading animate-pulse" aria-busy="true" />;
  if (state === "dead") {
    return (
      <span className="relative inline">
        <button type="button" className="wiki-link-dead" title={deadText} onClick={() => setMenu((v) => !v)}>
          {label || t("weread-relations.peer-deleted")}
        </button>
        {menu && (
          <DeadLinkMenu uid={uid} title={label || alias || ""} archived={!!query.data} onClose={() => setMenu(false)} />
        )}
      </span>
    );
  }
  if (state === "unknown") return <span className="wiki-link-muted">{label || t("editor.doc-untitled")}</span>;
  return (
    <span className="relative inline" {...hover.triggerProps}>
      <a
        href={`/memos/${uid}${anchor ? `#${anchor}` : ""}`}
        className="wiki-link"
        data-uid={uid}
        onClick={(e) => {
          e.preventDefault();
          e.stopPropagation();
          open(uid, anchor);
        }}
      >
        {label || t("editor.doc-untitled")}
      </a>
      {hover.open && query.data && <LinkPreviewCard memo={query.data} Content={Content} onOpen={() => open(uid, anchor)} {...hover.cardProps} />}
    </span>
  );
}

function useHoverCard(enabled: boolean) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const schedule = (next: boolean, ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(next), ms);
  };
  const enter = () => enabled && schedule(true, 400);
  const leave = () => schedule(false, 100);
  return {
    open,
    triggerProps: { onMouseEnter: enter, onMouseLeave: leave },
    cardProps: { onMouseEnter: () => timer.current && clearTimeout(timer.current), onMouseLeave: leave },
  };
}

function formatStamp(ts: { seconds: bigint } | undefined): string {
  if (!ts) return "";
  const d = new Date(Number(ts.seconds) * 1000);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

function LinkPreviewCard(props: { memo: Memo; Content: NestedContent; onOpen: () => void; onMouseEnter: () => void; onMouseLeave: () => void; style?: CSSProperties }) {
  const { t } = useTranslation();
  const m = props.memo;
  const MemoContent = props.Content;
  return (
    <span className={`wiki-link-card${props.style ? " is-floating" : ""}`} style={props.style} role="tooltip" onMouseEnter={props.onMouseEnter} onMouseLeave={props.onMouseLeave}>
      <span className="wiki-link-card-body">
        <MemoContent content={m.content} compact hideTagOnlyLines inPreview />
      </span>
      <span className="wiki-link-card-footer">
        <span>{formatStamp(m.displayTime ?? m.updateTime ?? m.createTime)}</span>
        <button type="button" onClick={props.onOpen}>
          {t("memo.open-memo")}
        </button>
      </span>
    </span>
  );
}

/** A dead link's menu in rendered content: a memo created for it takes the host memo's links to the old id. */
function DeadLinkMenu({ uid, title, archived, onClose }: { uid: string; title: string; archived: boolean; onClose: () => void }) {
  const card = useMemoViewContext();
  const writer = useMemoData().useMemoWriter();
  const navigate = useNavigate();
  return (
    <DeadLinkPopover
      memoName={archived ? memoName(uid) : undefined}
      title={title}
      hostMemoName={card?.memo?.name}
      onCreated={async (created) => {
        const host = card?.memo;
        if (host && !card.readonly && host.content.includes(`[[memo:${uid}`)) {
          const content = retargetMemoLinks(host.content, uid, created);
          if (content !== host.content) await writer.update({ update: { name: host.name, content }, updateMask: ["content"] });
        }
        navigate(`/m/${created}?edit=1`);
      }}
      onClose={onClose}
    />
  );
}

/** The anchor a floating card or popover sits under (a link's rectangle on screen). */
export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
}

/** Floating forms close on Escape and on a press outside them. */
function useDismiss(ref: { current: HTMLElement | null }, active: boolean, onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!active) return;
    const press = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", key, true);
    };
  }, [ref, active]);
}

const floatingStyle = (rect: AnchorRect | undefined) => (rect ? { position: "fixed" as const, left: rect.left, top: rect.bottom + 4 } : undefined);

/** The hover preview of a memo; with an anchor rectangle it floats over the page under it. */
export function MemoHoverCard(props: {
  memo: Memo;
  Content: NestedContent;
  onOpen: () => void;
  onPointerEnter?: () => void;
  onPointerLeave?: () => void;
  anchorRect?: AnchorRect;
}) {
  const card = (
    <LinkPreviewCard
      memo={props.memo}
      Content={props.Content}
      onOpen={props.onOpen}
      onMouseEnter={() => props.onPointerEnter?.()}
      onMouseLeave={() => props.onPointerLeave?.()}
      style={floatingStyle(props.anchorRect)}
    />
  );
  return props.anchorRect ? createPortal(card, document.body) : card;
}

/** The text dead links show as their tooltip. */
export function useDeadLinkTitle(): string {
  const { t } = useTranslation();
  return t("memo.dead-link", { defaultValue: "Linked memo not found" });
}

/**
 * What to do about a link whose memo is gone: restore it from the trash (when `memoName` names an
 * archived memo) or create a memo with the link's title, whose new id `onCreated` receives.
 */
export function DeadLinkPopover(props: {
  memoName?: string;
  title: string;
  hostMemoName?: string;
  anchorRect?: AnchorRect;
  onCreated: (uid: string) => void | Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const writer = useMemoData().useMemoWriter();
  const settings = useRenderSettings();
  const ref = useRef<HTMLSpanElement>(null);
  const { memoName: restorable, onClose } = props;
  useDismiss(ref, !!props.anchorRect, onClose);

  const restore = async () => {
    if (!restorable) return;
    setBusy(true);
    try {
      await writer.update({ update: { name: restorable, state: State.NORMAL }, updateMask: ["state"] });
      writer.refreshMemo(restorable);
      writer.refreshLists();
      toast.success(t("message.restored-successfully"));
      onClose();
    } catch (e) {
      showFailure(e, "Failed to restore memo from dead wikilink");
    } finally {
      setBusy(false);
    }
  };

  const createNew = async () => {
    if (!settings.createMemo) return;
    setBusy(true);
    try {
      const created = await settings.createMemo(props.title);
      await props.onCreated(uidOf(created));
      writer.refreshLists();
      onClose();
    } catch (e) {
      showFailure(e, "Failed to create memo from dead wikilink", "editor.link-create-failed");
    } finally {
      setBusy(false);
    }
  };

  const menu = (
    <span ref={ref} className={`wiki-link-menu${props.anchorRect ? " is-floating" : ""}`} role="menu" style={floatingStyle(props.anchorRect)} data-dead-link-popover="">
      <span className="wiki-link-menu-title">{restorable ? t("editor.dead-link-in-trash") : t("memo.dead-link")}</span>
      {restorable && (
        <button type="button" role="menuitem" disabled={busy} onClick={restore}>
          {t("editor.dead-link-restore")}
        </button>
      )}
      <button type="button" role="menuitem" disabled={busy || !settings.createMemo} onClick={createNew}>
        {t("editor.dead-link-create-new")}
      </button>
    </span>
  );
  return props.anchorRect ? createPortal(menu, document.body) : menu;
}

export function TitleLink({ title, alias }: { title: string; alias?: string }) {
  const { t } = useTranslation();
  const card = useMemoViewContext();
  const settings = useRenderSettings();
  const data = useMemoData();
  const writer = data.useMemoWriter();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [choices, setChoices] = useState<Memo[] | null>(null);

  const finish = async (uid: string, created: boolean) => {
    const host = card?.memo;
    if (host && !card.readonly) {
      const content = resolveTitleLinks(host.content, title, uid);
      if (content !== host.content) await writer.update({ update: { name: host.name, content }, updateMask: ["content"] });
    }
    navigate(`/m/${uid}${created ? "?edit=1" : ""}`);
  };

  const click = async () => {
    if (busy) return;
    setBusy(true);
    try {
      let found: Memo[];
      try {
        found = await data.findByTitle(title, card?.memo?.name);
      } catch (e) {
        console.error("Failed to look up memos by title:", e);
        toast.error(t("editor.link-load-failed"));
        return;
      }
      if (found.length === 1) await finish(uidOf(found[0].name), false);
      else if (found.length > 1) setChoices(found);
      else if (settings.createMemo) await finish(uidOf(await settings.createMemo(title)), true);
    } catch (e) {
      showFailure(e, "Failed to create memo from placeholder link", "editor.link-create-failed");
    } finally {
      setBusy(false);
    }
  };

  return (
    <span className="relative inline">
      <button type="button" className="wiki-link-new" title={t("editor.link-create-new-memo", { title })} onClick={click}>
        {alias || title}
      </button>
      {choices && (
        <span className="wiki-link-menu" role="dialog" aria-label={t("editor.link-target-title")}>
          <span className="wiki-link-menu-title">{t("editor.link-target-desc", { count: choices.length, title })}</span>
          {choices.map((m) => (
            <button
              key={m.name}
              type="button"
              onClick={() => {
                setChoices(null);
                finish(uidOf(m.name), false).catch((e) => showFailure(e, "Failed to create memo from placeholder link", "editor.link-create-failed"));
              }}
            >
              {firstTextLine(m.content) || t("editor.doc-untitled")}
            </button>
          ))}
          <button type="button" onClick={() => setChoices(null)}>
            {t("common.cancel")}
          </button>
        </span>
      )}
    </span>
  );
}

export function MemoEmbed({ uid, anchor, alias, Content: MemoContent }: { uid: string; anchor?: string; alias?: string; Content: NestedContent }) {
  const { t } = useTranslation();
  const embed = useContext(EmbedContext);
  const tooDeep = embed.depth >= 2 || embed.trail.includes(uid);
  const query = useMemoData().useMemoDetail(memoName(uid), { enabled: !tooDeep });
  const navigate = useNavigate();
  const href = `/m/${uid}${anchor ? `#${anchor}` : ""}`;
  if (tooDeep) {
    return (
      <a className="memo-embed-chip" href={href} data-embed-chip="">
        {alias || t("memo.embed-open-source")}
      </a>
    );
  }
  const state = linkStateOf(query);
  if (state === "loading") {
    return (
      <div className="memo-embed-skeleton" aria-label={t("memo.embed-loading")} aria-busy="true">
        <div />
        <div />
      </div>
    );
  }
  if (state !== "ok" || !query.data) {
    return <span className="wiki-link-dead">{alias || t("weread-relations.peer-deleted")}</span>;
  }
  const memo = query.data;
  const block = anchor ? blockTextForAnchor(memo.content, anchor) : null;
  // inside the app's routes: a full page load would restart the application
  const follow = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    navigate(href);
  };
  const label = alias || linkTargetTitle(memo as never, anchor, null) || t("editor.doc-untitled");
  return (
    <aside className={`memo-embed-frame${anchor && block === null ? " memo-embed-missing" : ""}`} data-embed-uid={uid}>
      <header className="memo-embed-header">
        <a href={href} onClick={follow}>
          {label}
        </a>
        {anchor && <code>{anchor}</code>}
        <a href={href} className="memo-embed-open" onClick={follow}>
          {t("memo.embed-open-source")}
        </a>
      </header>
      <EmbedContext.Provider value={{ depth: embed.depth + 1, trail: [...embed.trail, uid] }}>
        {anchor && block === null ? (
          <div className="memo-embed-body">{t("memo.embed-block-missing")}</div>
        ) : (
          <MemoContent content={block ?? memo.content} embeds attachments={memo.attachments} />
        )}
      </EmbedContext.Provider>
    </aside>
  );
}

export function BlockBacklinksRow({ anchor }: { anchor: string }) {
  const { t } = useTranslation();
  const map = useContext(BlockBacklinksContext);
  const quoting = map.get(anchor) ?? [];
  if (quoting.length === 0) return null;
  return (
    <div className="memo-block-backlinks" data-block-backlinks={anchor}>
      <span>{t("memo.block-backlinks.quoted-by", { count: quoting.length })}</span>
      {quoting.slice(0, 3).map((q) => (
        <a key={q.name} href={`/${q.name}`} className="memo-block-backlink">
          {q.title}
        </a>
      ))}
      {quoting.length > 3 && <span>{t("memo.block-backlinks.more", { count: quoting.length - 3 })}</span>}
    </div>
  );
}

// Small line icons drawn in the text colour (emoji fonts are not everywhere).
const ICON_PATHS: Record<string, string> = {
  due: "M3 5h10v8H3zM3 7.5h10M5.5 3.5v2.5M10.5 3.5v2.5",
  start: "M2.5 10.5l11-4-2 4.5-3.5-1.5-1 3-1-3.5z",
  scheduled: "M4.5 2.5h7M4.5 13.5h7M5 2.5c0 3 6 3 6 5.5S5 10.5 5 13.5M11 2.5c0 3-6 3-6 5.5s6 2.5 6 5.5",
  reminder: "M8 4.5a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9zM8 6.5V9l1.5 1M3 4l2-1.5M13 4l-2-1.5",
  repeat: "M3 7V6a2 2 0 0 1 2-2h7l-2-2M13 9v1a2 2 0 0 1-2 2H4l2 2",
  done: "M3.5 8.5l3 3 6-7",
  cancelled: "M4 4l8 8M12 4l-8 8",
  high: "M4 8.5l4-4 4 4M4 12.5l4-4 4 4",
  medium: "M4 10l4-4 4 4",
  low: "M4 6l4 4 4-4",
  lowest: "M4 3.5l4 4 4-4M4 7.5l4 4 4-4",
};

function ChipIcon({ kind }: { kind: string }) {
  const d = ICON_PATHS[kind];
  if (!d) return null;
  return (
    <svg viewBox="0 0 16 16" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

const CHIP_TOOLTIP: Record<string, string> = {
  due: "todo.meta.due-on",
  start: "todo.meta.start-on",
  scheduled: "todo.meta.scheduled-on",
  reminder: "todo.meta.reminder-at",
  repeat: "todo.meta.repeats",
  done: "todo.meta.completed-on",
  cancelled: "todo.meta.cancelled-on",
};
const PRIORITY: Record<string, { quadrant: string }> = {
  high: { quadrant: "todo.quadrant.q1" },
  medium: { quadrant: "todo.quadrant.q2" },
  low: { quadrant: "todo.quadrant.q3" },
  lowest: { quadrant: "todo.quadrant.q4" },
};

/** "overdue", "today" or "" for a due date relative to the local day. Unparsable dates are never overdue. */
export function dueTone(date: string, done: boolean, now: Date = new Date()): "overdue" | "today" | "" {
  if (done) return "";
  const d = parseLocalDate(date.slice(0, 10));
  if (!d) return "";
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (d.getTime() < today) return "overdue";
  if (d.getTime() === today) return "today";
  return "";
}

export function TaskChip({ classes, date, rule, done }: { classes: string[]; date: string; rule?: string; done: boolean }) {
  const { t } = useTranslation();
  const priority = classes.find((c) => c.startsWith("task-meta-priority-"))?.slice("task-meta-priority-".length);
  if (priority && PRIORITY[priority]) {
    const p = PRIORITY[priority];
    return (
      <span className={`task-chip task-chip-priority task-chip-priority-${priority}`} title={t(p.quadrant)}>
        <ChipIcon kind={priority} />
        <span className="sr-only">{t(p.quadrant)}</span>
      </span>
    );
  }
  const kind = classes.find((c) => c.startsWith("task-meta-") && c !== "task-meta")?.slice("task-meta-".length) ?? "";
  const tone = kind === "due" ? dueTone(date, done) : "";
  const value = kind === "repeat" ? (rule ?? "") : date;
  return (
    <span className={`task-chip task-chip-${kind}${tone ? ` task-chip-${tone}` : ""}`} data-tone={tone || undefined} title={t(CHIP_TOOLTIP[kind] ?? "", kind === "repeat" ? { rule: value } : { date: value })}>
      <ChipIcon kind={kind} />
      <span>{value}</span>
    </span>
  );
}

/** A task's box; without a task index (a box the memo's HTML wrote) it only shows its state. */
export function TaskCheckbox(props: { checked: boolean; taskIndex?: number; label: string }) {
  const { t } = useTranslation();
  const card = useMemoViewContext();
  const settings = useRenderSettings();
  const writer = useMemoData().useMemoWriter();
  const [shown, setShown] = useState(props.checked);
  const pending = useRef<boolean | null>(null);
  const [asking, setAsking] = useState(false);
  const [result, setResult] = useState("");

  useEffect(() => {
    // while a save is pending the box follows the user's choice until the memo's echo agrees
    if (pending.current === null || pending.current === props.checked) {
      pending.current = null;
      setShown(props.checked);
    }
  }, [props.checked]);

  if (!card?.memo || props.taskIndex === undefined) return <input type="checkbox" checked={props.checked} disabled readOnly aria-label={props.label} />;
  const memo = card.memo;

  const change = async (next: boolean) => {
    const previous = shown;
    setShown(next);
    pending.current = next;
    try {
      const content = setTaskChecked(memo.content, props.taskIndex!, next, new Date());
      await writer.update({ update: { name: memo.name, content }, updateMask: ["content"], optimistic: false });
      if (next && settings.askResultOnCompletion) setAsking(true);
    } catch (e) {
      pending.current = null;
      setShown(previous);
      setAsking(false);
      showFailure(e, "Failed to update task", "todo.toggle-failed");
    }
  };

  const submitResult = async () => {
    const text = result.trim();
    setAsking(false);
    setResult("");
    if (!text || !settings.createMemo) return;
    const alias = props.label.replace(/[\]|]/g, "").replace(/\s+/g, " ").trim().slice(0, 24);
    await settings.createMemo(`${text}\n\n${buildMemoLink(uidOf(memo.name), alias || null)}`).catch((e) => showFailure(e, "Failed to create task result memo"));
  };

  return (
    <>
      <input
        type="checkbox"
        className="task-checkbox"
        checked={shown}
        disabled={card.readonly}
        aria-label={props.label}
        onChange={(e) => void change(e.currentTarget.checked)}
        onClick={(e) => e.stopPropagation()}
      />
      {asking && (
        <input
          className="task-result-input"
          autoFocus={!window.matchMedia?.("(pointer: coarse)").matches}
          placeholder={t("todo.result-placeholder")}
          value={result}
          onChange={(e) => setResult(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void submitResult();
            if (e.key === "Escape") setAsking(false);
          }}
        />
      )}
    </>
  );
}

export function MutedText({ children }: { children: ReactNode }) {
  return <span className="wiki-link-draft">{children}</span>;
}
