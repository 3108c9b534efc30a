// The link editor (insert or edit a Markdown link; a popover by the selection with a mouse, a bottom sheet
// on touch) and the video-link dialog, both opened from the toolbar and the link shortcut.

import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { Dialog } from "../../frame/layout/Dialog";
import type { EditorActions } from "../../editor/host/types";
import { linkPopoverBox, linkTargetAt, markdownLinkOf, type LinkPopoverBox, type LinkTarget } from "./linkTarget";

const CODE_NODES = new Set(["InlineCode", "FencedCode", "CodeBlock", "CodeText", "CodeMark"]);

function inCodeOf(state: EditorState): (pos: number) => boolean {
  const tree = syntaxTree(state);
  return (pos) => {
    for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, 1); node; node = node.parent) {
      if (CODE_NODES.has(node.name)) return true;
    }
    return false;
  };
}

function selectionBox(host: HTMLElement | null, from: number, to: number): { left: number; right: number; top: number; bottom: number } | null {
  const dom = host?.querySelector(".cm-editor");
  const view = dom ? EditorView.findFromDOM(dom as HTMLElement) : null;
  const a = view?.coordsAtPos(from, 1);
  const b = view?.coordsAtPos(to, -1) ?? a;
  if (!a || !b) return null;
  return { left: Math.min(a.left, b.left), right: Math.max(a.right, b.right), top: Math.min(a.top, b.top), bottom: Math.max(a.bottom, b.bottom) };
}

interface Open {
  target: LinkTarget;
  /** The text the range held when the editor opened, to refuse writing over a changed text. */
  original: string;
  box: LinkPopoverBox | null;
}

export interface LinkEditorHandle {
  /** Opens the editor for the current selection; false without an editor. */
  open(): boolean;
  close(): void;
  element: ReactNode;
}

export function useLinkEditor(actions: () => EditorActions | null, host: RefObject<HTMLElement | null>, fine: boolean): LinkEditorHandle {
  const [open, setOpen] = useState<Open | null>(null);
  const openRef = useRef(open);
  openRef.current = open;
  const start = useCallback((): boolean => {
    const a = actions();
    const state = a?.getEditorState();
    if (!a || !state) return false;
    const { from, to } = state.selection.main;
    const doc = state.doc.toString();
    const target = linkTargetAt(doc, from, to, inCodeOf(state));
    const sel = fine ? selectionBox(host.current, target.from, target.to) : null;
    const box = sel ? linkPopoverBox(sel, { width: window.innerWidth, height: window.innerHeight }) : null;
    setOpen({ target, original: doc.slice(target.from, target.to), box });
    return true;
  }, [actions, host, fine]);
  const close = useCallback(() => setOpen(null), []);
  const finish = (write: ((t: LinkTarget) => string) | null) => {
    const current = openRef.current;
    setOpen(null);
    const a = actions();
    if (!a) return;
    const state = a.getEditorState();
    if (write && current && state && state.doc.sliceString(current.target.from, current.target.to) === current.original) {
      const insert = write(current.target);
      a.applyEdit({ changes: [{ from: current.target.from, to: current.target.to, insert }], selection: { anchor: current.target.from + insert.length } });
    }
    a.focus();
  };
  const element = open ? (
    <LinkForm
      key={`${open.target.from}:${open.target.to}`}
      target={open.target}
      box={open.box}
      onDone={(text, url) => finish(() => markdownLinkOf(text, url) ?? "")}
      onRemove={() => finish((t) => t.rawText)}
      onCancel={() => finish(null)}
    />
  ) : null;
  return { open: start, close, element };
}

function LinkForm(props: { target: LinkTarget; box: LinkPopoverBox | null; onDone(text: string, url: string): void; onRemove(): void; onCancel(): void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(props.target.text);
  const [url, setUrl] = useState(props.target.url);
  const root = useRef<HTMLFormElement>(null);
  const textField = useRef<HTMLInputElement>(null);
  const urlField = useRef<HTMLInputElement>(null);
  const cancel = useRef(props.onCancel);
  cancel.current = props.onCancel;
  useEffect(() => {
    if (props.target.editing) {
      urlField.current?.focus();
      urlField.current?.select();
    } else textField.current?.focus();
    const away = (e: Event) => !root.current?.contains(e.target as Node) && cancel.current();
    document.addEventListener("mousedown", away, true);
    document.addEventListener("touchstart", away, true);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("touchstart", away, true);
    };
  }, [props.target.editing]);
  const blank = url.trim().replace(/^<|>$/g, "").trim() === "";
  const { box } = props;
  const place = box
    ? { className: "fixed z-50 rounded-lg border border-border bg-popover p-3 shadow-lg", style: { left: box.left, top: box.top, width: box.width, transform: box.flipped ? "translateY(-100%)" : undefined } }
    : { className: "fixed inset-x-0 bottom-0 z-50 rounded-t-xl border-t border-border bg-popover p-4 shadow-lg", style: {} };
  const title = t(props.target.editing ? "editor.edit-link" : "editor.insert-link");
  return createPortal(
    <form
      ref={root}
      role="dialog"
      aria-label={title}
      data-testid="link-editor"
      data-layout={box ? "popover" : "sheet"}
      className={`${place.className} flex flex-col gap-2 text-sm`}
      style={place.style}
      onSubmit={(e) => {
        e.preventDefault();
        if (!blank) props.onDone(text, url);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          props.onCancel();
        }
      }}
    >
      <div className="font-medium">{title}</div>
      <input ref={textField} className="rounded-md border border-border bg-background px-2 py-1" data-testid="link-editor-text" placeholder={t("editor.link-text")} aria-label={t("editor.link-text")} value={text} onChange={(e) => setText(e.target.value)} />
      <input ref={urlField} className="rounded-md border border-border bg-background px-2 py-1" data-testid="link-editor-url" placeholder={t("editor.link-url")} aria-label={t("editor.link-url")} value={url} onChange={(e) => setUrl(e.target.value)} />
      <div className="flex items-center gap-2">
        {props.target.editing && (
          <button type="button" className="rounded-md px-2 py-1 text-destructive hover:bg-secondary" data-testid="link-editor-remove" onClick={props.onRemove}>
            {t("editor.remove-link")}
          </button>
        )}
        <span className="flex-1" />
        <button type="button" className="rounded-md px-2 py-1 hover:bg-secondary" data-testid="link-editor-cancel" onClick={props.onCancel}>
          {t("common.cancel")}
        </button>
        <button type="submit" className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50" data-testid="link-editor-done" disabled={blank}>
          {t("common.done")}
        </button>
      </div>
    </form>,
    document.body,
  );
}

/** Whether the dialog may take this address: an http(s) address that parses. */
export function isWebAddress(raw: string): boolean {
  const s = raw.trim();
  if (!/^https?:\/\/\S+$/i.test(s)) return false;
  try {
    new URL(s);
    return true;
  } catch {
    return false;
  }
}

/** Inserts a block at the caret on lines of its own: back over line breaks, a blank line before, a break after. */
export function insertBlockAtCaret(a: EditorActions, block: string): void {
  const text = a.getContent();
  let at = a.getCursorPosition();
  while (at > 0 && text[at - 1] === "\n") at--;
  a.setCursorPosition(at);
  a.insertText(block, at > 0 ? "\n\n" : "", "\n");
}

export function useVideoLinkDialog(actions: () => EditorActions | null): { open(): void; close(): void; element: ReactNode } {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [url, setUrl] = useState("");
  const close = useCallback(() => setOpen(false), []);
  const finish = (confirmed: boolean) => {
    setOpen(false);
    const a = actions();
    if (!a) return;
    if (confirmed && isWebAddress(url)) insertBlockAtCaret(a, `[${t("editor.video-link-text")}](${url.trim()})`);
    a.focus();
  };
  const element = open ? (
    <Dialog open onClose={() => finish(false)} closeOnEscape width={420} labelledBy="video-link-title" testId="video-link-dialog">
      <form
        className="flex flex-col gap-2 p-4 text-sm"
        onSubmit={(e) => {
          e.preventDefault();
          if (isWebAddress(url)) finish(true);
        }}
      >
        <h2 id="video-link-title" className="font-medium">
          {t("editor.insert-video-link")}
        </h2>
        <p className="text-xs text-muted-foreground">{t("editor.video-link-hint")}</p>
        <input autoFocus className="rounded-md border border-border bg-background px-2 py-1" aria-label={t("editor.video-link-url")} placeholder={t("editor.video-link-placeholder")} data-testid="video-link-url" value={url} onChange={(e) => setUrl(e.target.value)} />
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1 hover:bg-secondary" onClick={() => finish(false)}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50" data-testid="video-link-confirm" disabled={!isWebAddress(url)}>
            {t("common.confirm")}
          </button>
        </div>
      </form>
    </Dialog>
  ) : null;
  return {
    open: () => {
      setUrl("");
      setOpen(true);
    },
    close,
    element,
  };
}
