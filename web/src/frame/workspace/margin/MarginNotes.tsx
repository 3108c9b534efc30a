// Margin notes of the object pane: a memo's comments beside the passages they are anchored to, the
// passages underlined, and the popover that starts a note on selected text.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { MemoRelation_Type, MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { memoKeys, USER_STATS_KEY } from "../../../store";
import { useDeleteMemo, useMemoComments, useUpdateMemo } from "../../../memo/queries";
import { toast } from "../../toast";
import { guessBlock } from "./guess";
import { NOTE_GAP, orderEntries, stack, type MarginItem } from "./layout";
import { contentRootIn, normaliseRoot, resolveAnchor } from "./normalise";

export { contentRootIn };
import { SelectionPopover } from "./SelectionPopover";

export const MARGIN_STRIP = 244;

/** The anchor a comment carries: from the memo's relations, then the comment's own (the later wins). */
export function commentAnchor(memo: Memo, comment: Memo): string {
  let anchor = "";
  for (const list of [memo.relations, comment.relations]) {
    for (const r of list) {
      if (r.type === MemoRelation_Type.COMMENT && r.relatedMemo?.name === memo.name && r.memo?.name === comment.name) anchor = r.targetAnchor;
    }
  }
  return anchor;
}

interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

interface Layout {
  items: MarginItem[];
  underlines: Map<string, Rect[]>;
  guessed: Map<string, Rect>;
}

const DRAFT_KEY = "draft";
// placed by the stacking, whatever style sheet the page has
const ENTRY: React.CSSProperties = { position: "absolute", left: 0, right: 0, margin: 0 };
const EMPTY: Layout = { items: [], underlines: new Map(), guessed: new Map() };

function relative(rect: DOMRect, host: DOMRect): Rect {
  return { top: rect.top - host.top, left: rect.left - host.left, width: rect.width, height: rect.height };
}

function rectsOf(range: Range, host: DOMRect): Rect[] {
  return Array.from(range.getClientRects())
    .filter((r) => r.width > 0 && r.height > 0)
    .map((r) => relative(r, host));
}

function commentsOf(data: unknown): Memo[] {
  const list = (data as { memos?: Memo[] } | Memo[] | undefined) ?? [];
  return Array.isArray(list) ? list : (list.memos ?? []);
}

async function saveComment(parent: string, content: string, anchor: string): Promise<void> {
  const [{ memoService }, { mapMemoToEditorState }] = await Promise.all([import("../../../composer/save/pageMemoService"), import("../../../composer/save")]);
  const state = mapMemoToEditorState(create(MemoSchema, { content, visibility: Visibility.PRIVATE }));
  await memoService.save(state, { parentMemoName: parent, commentAnchor: anchor });
}

export interface MarginNotesProps {
  memo: Memo;
  /** The element the notes are placed against ("data-margin-host"), holding the memo column. */
  host: HTMLElement | null;
  revealed: boolean;
  draft: string | null;
  onDraft(anchor: string | null): void;
  onReveal(): void;
}

export function MarginNotes(props: MarginNotesProps) {
  const { memo, host, revealed, draft } = props;
  const commentData = useMemoComments(memo.name).data;
  const comments = useMemo(() => commentsOf(commentData), [commentData]);
  const [layout, setLayout] = useState<Layout>(EMPTY);
  const [laidOut, setLaidOut] = useState(false);
  const [active, setActive] = useState<string | null>(null);
  const [editingNote, setEditingNote] = useState<string | null>(null);
  const lastTops = useRef(new Map<string, number>());
  const column = useRef<HTMLDivElement>(null);

  // remembered places and the notes' own states belong to one memo
  useEffect(() => {
    lastTops.current = new Map();
    setActive(null);
    setEditingNote(null);
  }, [memo.name]);

  const anchors = useMemo(() => new Map(comments.map((c) => [c.name, commentAnchor(memo, c)])), [comments, memo]);

  const compute = useCallback(() => {
    // hidden notes leave only the selection popover: nothing to place
    if (!host || (!revealed && !draft)) return;
    const root = contentRootIn(host);
    if (!root) return;
    const hostRect = host.getBoundingClientRect();
    const norm = normaliseRoot(root);
    const editing = root.classList.contains("cm-content");
    const blocks = Array.from(root.children).filter((el) => el.tagName !== "BUTTON" && (el.textContent ?? "").trim() !== "");
    const items: MarginItem[] = [];
    const underlines = new Map<string, Rect[]>();
    const guessed = new Map<string, Rect>();
    for (const c of comments) {
      const anchor = anchors.get(c.name) ?? "";
      if (!anchor) {
        const at = guessBlock(c.content, blocks.map((b) => b.textContent ?? ""));
        if (at >= 0) {
          const rect = relative(blocks[at].getBoundingClientRect(), hostRect);
          guessed.set(c.name, rect);
          items.push({ key: c.name, anchorTop: rect.top });
        } else items.push({ key: c.name, anchorTop: null, group: "whole" });
        continue;
      }
      const range = resolveAnchor(root, anchor, norm);
      const rects = range ? rectsOf(range, hostRect) : [];
      if (rects.length > 0) {
        underlines.set(c.name, rects);
        lastTops.current.set(c.name, rects[0].top);
        items.push({ key: c.name, anchorTop: rects[0].top });
      } else if (editing && lastTops.current.has(c.name)) {
        // while the memo is being edited its text may be gone for a moment: the note keeps its last place
        items.push({ key: c.name, anchorTop: lastTops.current.get(c.name)! });
      } else items.push({ key: c.name, anchorTop: null, group: "orphan" });
    }
    if (draft) {
      const range = resolveAnchor(root, draft, norm);
      const rects = range ? rectsOf(range, hostRect) : [];
      underlines.set(DRAFT_KEY, rects);
      items.push({ key: DRAFT_KEY, anchorTop: rects[0]?.top ?? 0 });
    }
    setLayout({ items, underlines, guessed });
    setLaidOut(true);
  }, [host, comments, anchors, draft, revealed]);

  // again on every change of the content (once a frame), of sizes, and once the fonts are in
  useEffect(() => {
    if (!host) return;
    compute();
    let frame = 0;
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), compute()));
    };
    const resize = new ResizeObserver(soon);
    resize.observe(host);
    const root = contentRootIn(host);
    if (root) resize.observe(root);
    // the notes' own layer changes with every placement: only changes of the memo count
    const mutation = new MutationObserver((records) => {
      if (records.some((r) => !(r.target instanceof Element ? r.target : r.target.parentElement)?.closest("[data-margin-layer]"))) soon();
    });
    mutation.observe(host, { childList: true, subtree: true, characterData: true });
    void document.fonts?.ready.then(soon);
    return () => {
      cancelAnimationFrame(frame);
      resize.disconnect();
      mutation.disconnect();
    };
  }, [host, compute]);

  const entries = useMemo(() => orderEntries(layout.items), [layout.items]);

  // stacking reads the rendered heights of the notes
  const place = useCallback(() => {
    const el = column.current;
    if (!el) return;
    const nodes = Array.from(el.querySelectorAll<HTMLElement>(":scope > [data-margin-entry]"));
    const { tops, height } = stack(
      entries,
      nodes.map((n) => n.offsetHeight),
      NOTE_GAP,
    );
    nodes.forEach((n, i) => (n.style.top = `${tops[i]}px`));
    el.style.height = `${height}px`;
  }, [entries]);
  useLayoutEffect(place);
  useEffect(() => {
    const el = column.current;
    if (!el) return;
    const ro = new ResizeObserver(() => place());
    for (const n of el.querySelectorAll(":scope > [data-margin-entry]")) ro.observe(n);
    return () => ro.disconnect();
  }, [place, entries]);

  const composerOpen = !!draft || !!editingNote;
  if (!host) return null;
  const noteWidth = composerOpen ? 280 : Math.min(196, MARGIN_STRIP - 48);
  const byName = new Map(comments.map((c) => [c.name, c]));

  const marks: React.ReactNode[] = [];
  if (revealed || draft) {
    for (const [key, rects] of layout.underlines) {
      const strong = key === DRAFT_KEY || key === active;
      for (const [i, r] of rects.entries()) {
        marks.push(
          <div
            key={`${key}:${i}`}
            className="margin-underline pointer-events-none absolute"
            data-margin-underline={key}
            style={{ position: "absolute", top: r.top + r.height - 2, left: r.left, width: r.width, height: 0, borderBottom: `1.5px ${strong ? "solid" : "dotted"} var(--primary, #6366f1)` }}
          />,
        );
      }
    }
    const guess = active ? layout.guessed.get(active) : undefined;
    if (guess) marks.push(<div key="guess" className="pointer-events-none absolute rounded bg-[var(--primary,#6366f1)]/10" style={{ position: "absolute", ...guess }} />);
  }

  return createPortal(
    <div data-margin-layer="">
      {marks}
      {(revealed || draft) && (
        <div
          ref={column}
          className="margin-notes absolute transition-opacity"
          data-testid="margin-notes"
          style={{ position: "absolute", top: 0, right: 24, width: noteWidth, opacity: laidOut ? 1 : 0 }}
        >
          {entries.map((entry) =>
            entry.kind === "header" ? (
              <h4 key={`h:${entry.key}`} data-margin-entry="" className="text-xs font-medium opacity-60" style={ENTRY}>
                {entry.key === "whole" ? <WholeLabel /> : <OrphanLabel />}
              </h4>
            ) : entry.key === DRAFT_KEY ? (
              <div key={DRAFT_KEY} data-margin-entry="" style={ENTRY}>
                <NoteComposer
                  quote={draft ?? ""}
                  initial=""
                  onCancel={() => props.onDraft(null)}
                  onSubmit={async (text) => {
                    await saveComment(memo.name, text, draft ?? "");
                    props.onDraft(null);
                  }}
                  memoName={memo.name}
                />
              </div>
            ) : byName.has(entry.key) ? (
              <div
                key={entry.key}
                data-margin-entry=""
                data-margin-note={entry.key}
                style={ENTRY}
                onMouseEnter={() => setActive(entry.key)}
                onMouseLeave={() => setActive((a) => (a === entry.key ? null : a))}
              >
                <NoteCard
                  memo={memo}
                  comment={byName.get(entry.key)!}
                  guessed={layout.guessed.has(entry.key)}
                  underlined={layout.underlines.has(entry.key)}
                  anchored={!!anchors.get(entry.key)}
                  editing={editingNote === entry.key}
                  onEdit={(on) => setEditingNote(on ? entry.key : null)}
                  onReveal={() => {
                    const r = layout.underlines.get(entry.key)?.[0] ?? layout.guessed.get(entry.key);
                    if (r) scrollToHostOffset(host, r.top + r.height / 2);
                  }}
                />
              </div>
            ) : null,
          )}
        </div>
      )}
      <SelectionPopover host={host} onWrite={(anchor) => (props.onDraft(anchor), props.onReveal())} />
    </div>,
    host,
  );
}

function WholeLabel() {
  const { t } = useTranslation();
  return <>{t("memo.comment.margin-whole")}</>;
}

function OrphanLabel() {
  const { t } = useTranslation();
  return <>{t("memo.comment.margin-orphan")}</>;
}

/** Centres a point of the host in its nearest scrolling ancestor. */
function scrollToHostOffset(host: HTMLElement, y: number) {
  let scroller: HTMLElement | null = host.parentElement;
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  if (!scroller) return;
  const hostTop = host.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
  scroller.scrollTo({ top: hostTop + y - scroller.clientHeight / 2, behavior: reduced ? "auto" : "smooth" });
}

function refreshAfterWrite(client: ReturnType<typeof useQueryClient>, memoName: string) {
  void client.invalidateQueries({ queryKey: memoKeys.comments(memoName) });
  void client.invalidateQueries({ queryKey: memoKeys.detail(memoName) });
  void client.invalidateQueries({ queryKey: memoKeys.lists() });
  void client.invalidateQueries({ queryKey: USER_STATS_KEY });
}

function NoteComposer(props: { quote: string; initial: string; memoName: string; editing?: boolean; onCancel(): void; onSubmit(text: string): Promise<void> }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [text, setText] = useState(props.initial);
  const [busy, setBusy] = useState(false);
  const quote = props.quote.split("\u001f")[0];
  const submit = async () => {
    const value = text.trim();
    if (!value || busy) return;
    if (props.editing && value === props.initial.trim()) return props.onCancel();
    setBusy(true);
    try {
      await props.onSubmit(value);
      refreshAfterWrite(client, props.memoName);
    } catch (e) {
      toast.error(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="rounded-md border bg-background p-2 shadow-sm" data-testid="margin-composer">
      {quote && <p className="mb-1 line-clamp-2 text-xs opacity-60">「{quote}」</p>}
      <textarea
        className="w-full resize-none rounded border p-1 text-sm"
        rows={4}
        autoFocus
        value={text}
        placeholder={t("editor.add-your-comment-here")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            props.onCancel();
          } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      <div className="mt-1 flex justify-end gap-2 text-sm">
        <button type="button" onClick={props.onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" disabled={busy} className="font-medium text-[var(--primary,#6366f1)] disabled:opacity-40" onClick={() => void submit()} data-testid="margin-submit">
          {props.editing ? t("common.save") : t("memo.comment.self")}
        </button>
      </div>
    </div>
  );
}

function NoteCard(props: {
  memo: Memo;
  comment: Memo;
  guessed: boolean;
  underlined: boolean;
  anchored: boolean;
  editing: boolean;
  onEdit(on: boolean): void;
  onReveal(): void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const update = useUpdateMemo();
  const remove = useDeleteMemo();
  const [menu, setMenu] = useState(false);
  const { comment } = props;
  if (props.editing) {
    return (
      <NoteComposer
        quote=""
        initial={comment.content}
        memoName={props.memo.name}
        editing
        onCancel={() => props.onEdit(false)}
        onSubmit={async (text) => {
          await update.mutateAsync({ update: { name: comment.name, content: text }, updateMask: ["content"] });
          props.onEdit(false);
        }}
      />
    );
  }
  const rule = props.guessed ? "border-dashed border-black/30" : props.anchored && !props.underlined ? "border-black/20" : "border-[var(--primary,#6366f1)]";
  const time = comment.displayTime ?? comment.createTime;
  const date = time ? new Date(Number(time.seconds) * 1000).toLocaleDateString() : "";
  const del = async () => {
    if (!window.confirm(t("memo.comment.delete-confirm"))) return;
    try {
      await remove.mutateAsync(comment.name);
      refreshAfterWrite(client, props.memo.name);
    } catch (e) {
      console.error(`Delete margin note: ${String(e)}`);
      toast.error(e instanceof Error && e.message ? e.message : t("message.error"));
    }
  };
  return (
    <article className={`relative border-l-2 pl-2 text-sm ${rule}`} title={props.guessed ? t("memo.comment.margin-guessed") : undefined} data-guessed={props.guessed ? "" : undefined}>
      <header className="flex items-center gap-1 text-xs opacity-60">
        <span className="flex-1">{date}</span>
        <button type="button" aria-label={t("common.more")} onClick={() => setMenu((m) => !m)}>
          ⋯
        </button>
      </header>
      {menu && (
        <div role="menu" className="absolute right-0 z-10 rounded border bg-[var(--popover,white)] p-1 text-sm shadow" onClick={() => setMenu(false)}>
          <button type="button" role="menuitem" className="block w-full px-2 py-0.5 text-left" onClick={() => props.onEdit(true)}>
            {t("common.edit")}
          </button>
          <button
            type="button"
            role="menuitem"
            className="block w-full px-2 py-0.5 text-left"
            onClick={() => void navigator.clipboard?.writeText(comment.content).then(() => toast.success(t("message.copied")))}
          >
            {t("common.copy")}
          </button>
          <button type="button" role="menuitem" className="block w-full px-2 py-0.5 text-left text-red-600" onClick={() => void del()}>
            {t("common.delete")}
          </button>
        </div>
      )}
      <p className="cursor-pointer whitespace-pre-wrap break-words" onClick={props.onReveal} onDoubleClick={() => props.onEdit(true)}>
        {comment.content}
      </p>
    </article>
  );
}
