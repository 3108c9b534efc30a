// The control object over one editor view.

import { isolateHistory, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import { openSearchPanel } from "@codemirror/search";
import { EditorSelection, Transaction, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { audioMarker, imageMarker } from "../../format/markers";
import { listIndent, listOutdent, paragraphIndent } from "../keys";
import { memoText } from "../state";
import type { ToggleMemoryCell } from "../commands/block";
import type { TextEdit } from "../commands/edit";
import {
  markerPlacement,
  markerRenames,
  overlapsSelection,
  plainOccurrences,
  trailingMarkerChange,
  type Occurrence,
} from "../commands/markers";
import {
  anchorPosition,
  clearAnchorsEffect,
  dictationField,
  hideCardEffect,
  releaseAnchorEffect,
  setAnchorEffect,
  setDictationEffect,
  setInlineDiffEffect,
  showCardEffect,
  outsideWrite,
  wholeContentChange,
} from "./fields";
import { scrollRangeInHost } from "./scroll";
import { openTablePicker, tableControllerOf } from "../tables";
import { insertFootnoteAtCaret, propertiesToggle } from "../aids/docPanels";
import type { EditorActions, EditorChangeEvent, EditorChangeListener, ToggleControl } from "./types";

/** What the host component lends the control object. */
export interface ActionsHost {
  sourceModeControl?: () => ToggleControl | undefined;
  propertiesControl?: () => ToggleControl | undefined;
  linkEditor?: () => (() => boolean) | undefined;
  /** The host's own view of an input-method composition. */
  isInIME?: () => boolean;
}

export const LINK_CLICK_GRACE_MS = 400;

interface LinkCompletionShare {
  pendingAlias: string | null;
  suppressUntil: number;
}
const linkShares = new WeakMap<EditorView, LinkCompletionShare>();

function shareOf(view: EditorView): LinkCompletionShare {
  let s = linkShares.get(view);
  if (!s) linkShares.set(view, (s = { pendingAlias: null, suppressUntil: 0 }));
  return s;
}

/** The title the wiki-link command wrapped, for the link completion to use as alias. */
export function pendingLinkAlias(view: EditorView): string | null {
  return linkShares.get(view)?.pendingAlias ?? null;
}

export function clearPendingLinkAlias(view: EditorView): void {
  const s = linkShares.get(view);
  if (s) s.pendingAlias = null;
}

/** Whether clicks in the editor should leave the link suggestions open (just after the wiki-link command). */
export function linkClicksSuppressed(view: EditorView, now = performance.now()): boolean {
  return (linkShares.get(view)?.suppressUntil ?? 0) > now;
}

export interface EditorController extends EditorActions {
  /** Called by the host on every view update. */
  handleUpdate(docChanged: boolean, selectionOrFocus: boolean, outside?: boolean): void;
  /** Called by the host after compositionend (on a zero-delay timer). */
  runDeferred(): void;
  destroy(): void;
}

const clampTo = (n: number, len: number) => Math.max(0, Math.min(len, Math.trunc(Number.isFinite(n) ? n : 0)));

export function createEditorActions(view: EditorView, host: ActionsHost = {}): EditorController {
  const listeners = new Set<EditorChangeListener>();
  const memory: ToggleMemoryCell = { current: null };
  const deferred: Array<() => void> = [];
  let destroyed = false;
  // The text the dictation range held when it was shown (the selection the words replace).
  let dictationReplaced = "";

  const len = () => view.state.doc.length;
  const clamp = (n: number) => clampTo(n, len());
  const notify = (event: EditorChangeEvent) => {
    for (const l of [...listeners]) {
      try {
        l(event);
      } catch (err) {
        console.error(err);
      }
    }
  };
  const composing = () => view.composing || view.compositionStarted || !!host.isInIME?.();
  const runOrDefer = (fn: () => void) => {
    if (composing()) deferred.push(fn);
    else fn();
  };
  const selection = () => view.state.selection.main;
  const silently = (spec: TransactionSpec) =>
    view.dispatch({ ...spec, annotations: [Transaction.addToHistory.of(false), ...[spec.annotations ?? []].flat()] });

  /** Applies occurrences outside the history unless one lies under a selection range. */
  const silentReplace = (occ: Occurrence[]): number => {
    if (!occ.length) return 0;
    const ranges = view.state.selection.ranges;
    for (const o of occ) {
      for (const r of ranges) if (overlapsSelection(o.from, o.to, { start: r.from, end: r.to })) return 0;
    }
    silently({ changes: occ.map((o) => ({ from: o.from, to: o.to, insert: o.insert })) });
    return occ.length;
  };

  const placeMarkers = (target: number, markers: string[]): boolean => {
    const plan = markerPlacement(view.state.doc.toString(), target, markers);
    if (!plan) return false;
    view.dispatch({
      changes: plan.change,
      selection: { anchor: plan.caret },
      userEvent: "input",
      scrollIntoView: true,
    });
    return true;
  };
  const atAnchor = (id: string, markers: string[]): boolean => {
    const pos = anchorPosition(view.state, id);
    if (pos === null || !markers.some((m) => m)) return false;
    const plan = markerPlacement(view.state.doc.toString(), pos, markers)!;
    view.dispatch({
      changes: plan.change,
      selection: { anchor: plan.caret },
      effects: releaseAnchorEffect.of(id),
      userEvent: "input",
      scrollIntoView: true,
    });
    return true;
  };

  const control = (get?: () => ToggleControl | undefined) => get?.();
  // The host may take the properties toggle over; else the panels of this editor answer it.
  const ownProperties = propertiesToggle(() => (destroyed ? null : view));
  const properties = () => control(host.propertiesControl) ?? ownProperties;

  const actions: EditorController = {
    focus: () => view.focus(),
    scrollToCursor: () => view.dispatch({ effects: EditorView.scrollIntoView(selection().head, { y: "nearest" }) }),
    scrollToRange: (from, to) => scrollRangeInHost(view, clamp(from), clamp(to)),
    insertText: (text, prefix = "", suffix = "") => {
      const { from, to } = selection();
      const body = text || view.state.sliceDoc(from, to);
      view.dispatch({
        changes: { from, to, insert: prefix + body + suffix },
        selection: { anchor: from + prefix.length + body.length },
        userEvent: "input",
        scrollIntoView: true,
      });
      view.focus();
    },
    removeText: (from, length) => {
      const a = clamp(from);
      const b = clamp(a + Math.max(0, Math.trunc(length)));
      view.dispatch({ changes: { from: a, to: b }, selection: { anchor: a }, userEvent: "delete", scrollIntoView: true });
      view.focus();
    },
    setContent: (text, opts) => {
      const doc = String(text ?? "").replace(/\r\n?/g, "\n");
      view.dispatch({
        changes: { from: 0, to: len(), insert: doc },
        selection: { anchor: doc.length },
        annotations: [
          wholeContentChange.of(true),
          ...(opts?.history === false ? [Transaction.addToHistory.of(false)] : []),
          ...(opts?.outside ? [outsideWrite.of(true)] : []),
        ],
      });
    },
    replaceTextSilently: (find, replace) => silentReplace(plainOccurrences(view.state.doc.toString(), find, replace)),
    replaceMarkerSilently: (oldName, newName) => silentReplace(markerRenames(view.state.doc.toString(), oldName, newName)),
    upsertTrailingMarker: (prefix, text) => {
      const plan = trailingMarkerChange(view.state.doc.toString(), prefix, text);
      if (!plan) return memoText(view.state);
      if (plan.lineRange) {
        for (const r of view.state.selection.ranges) {
          if (r.from <= plan.lineRange.to && r.to >= plan.lineRange.from) return memoText(view.state);
        }
      }
      silently({ changes: plan.change });
      return memoText(view.state);
    },
    getContent: () => memoText(view.state),
    focusInlineImage: (name, side) => {
      const doc = view.state.doc;
      const needle = `<!--img:${name}`;
      for (let n = 1; n <= doc.lines; n++) {
        const line = doc.line(n);
        const at = line.text.indexOf(needle);
        if (at < 0 || !/^[\s>]|^-->/.test(line.text.slice(at + needle.length) || " ")) continue;
        const pos = side === "before" ? line.from : line.to;
        view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
        view.focus();
        return true;
      }
      return false;
    },
    anchorInlineImage: (id) => view.dispatch({ effects: setAnchorEffect.of({ id, pos: selection().head }) }),
    anchorInlineImageAtPoint: (id, x, y) => {
      const pos = view.posAtCoords({ x, y });
      if (pos === null) return false;
      view.dispatch({ effects: setAnchorEffect.of({ id, pos }) });
      return true;
    },
    releaseInlineImageAnchor: (id) => view.dispatch({ effects: releaseAnchorEffect.of(id) }),
    clearInlineImageAnchors: () => view.dispatch({ effects: clearAnchorsEffect.of(null) }),
    insertInlineImagesAtAnchor: (id, names) => atAnchor(id, names.map((n) => imageMarker(n))),
    appendInlineImages: (names) => void placeMarkers(len(), names.map((n) => imageMarker(n))),
    insertInlineMarkersAtAnchor: (id, markers) => atAnchor(id, markers),
    appendInlineMarkers: (markers) => void placeMarkers(len(), markers),
    insertInlineAudiosAtAnchor: (id, names) => atAnchor(id, names.map((n) => audioMarker(n))),
    appendInlineAudios: (names) => void placeMarkers(len(), names.map((n) => audioMarker(n))),
    showPendingUploadCard: (id, anchorId, info) => {
      const anchored = anchorId ? anchorPosition(view.state, anchorId) : null;
      const pos = anchored ?? selection().head;
      view.dispatch({
        effects: showCardEffect.of({ id, pos, label: info.label, filename: info.filename, previewUrl: info.previewUrl }),
      });
    },
    hidePendingUploadCard: (id) => view.dispatch({ effects: hideCardEffect.of(id) }),
    getSelectedContent: () => {
      const { from, to } = selection();
      return view.state.sliceDoc(from, to);
    },
    getCursorPosition: () => selection().from,
    getPositionAtClientY: (y) => {
      const rect = view.contentDOM.getBoundingClientRect();
      return view.posAtCoords({ x: rect.left + 1, y });
    },
    getVisibleCaretPosition: () => {
      if (!view.hasFocus) return null;
      const head = selection().head;
      const box = view.coordsAtPos(head);
      if (!box) return null;
      const scroller = scrollParent(view.dom) ?? view.scrollDOM;
      const r = scroller.getBoundingClientRect();
      const top = Math.max(r.top, 0);
      const bottom = Math.min(r.bottom, window.innerHeight);
      return box.top >= top && box.bottom <= bottom ? head : null;
    },
    setCursorPosition: (from, to) => {
      const a = clamp(from);
      const b = to === undefined ? a : clamp(to);
      view.dispatch({ selection: EditorSelection.single(a, b) });
    },
    getCursorLineNumber: () => view.state.doc.lineAt(selection().head).number - 1,
    getLine: (n) => {
      const doc = view.state.doc;
      return Number.isInteger(n) && n >= 0 && n < doc.lines ? doc.line(n + 1).text : "";
    },
    setLine: (n, text) => {
      const doc = view.state.doc;
      if (!Number.isInteger(n) || n < 0 || n >= doc.lines) return;
      const line = doc.line(n + 1);
      view.dispatch({ changes: { from: line.from, to: line.to, insert: String(text ?? "").replace(/\r\n?/g, "\n") }, userEvent: "input" });
      view.focus();
    },
    isFocused: () => view.hasFocus || (typeof document !== "undefined" && view.dom.contains(document.activeElement)),
    getSelectionRange: () => ({ start: selection().from, end: selection().to }),
    notifyInput: () => notify({ docChanged: true }),
    undo: () => undo(view),
    redo: () => redo(view),
    historyDepth: () => ({ undo: undoDepth(view.state), redo: redoDepth(view.state) }),
    openSearch: () => openSearchPanel(view),
    prepareTableContext: (element) => tableControllerOf(view)?.prepareContext(element),
    getTableContext: () => tableControllerOf(view)?.getContext() ?? null,
    runTableAction: (action) => tableControllerOf(view)?.runActionFromOutside(action) ?? false,
    openTablePicker: () => (view.state.readOnly ? false : openTablePicker(view)),
    insertFootnote: () =>
      runOrDefer(() => {
        if (destroyed) return;
        insertFootnoteAtCaret(view);
        view.focus();
      }),
    indent: () => runOrDefer(() => void (!destroyed && (listIndent(view) || paragraphIndent(view, false)))),
    outdent: () => runOrDefer(() => void (!destroyed && (listOutdent(view) || paragraphIndent(view, true)))),
    openLinkEditor: () => {
      const open = host.linkEditor?.();
      return open ? !!open() : false;
    },
    getSourceMode: () => control(host.sourceModeControl)?.get() ?? false,
    canToggleSourceMode: () => control(host.sourceModeControl)?.canToggle() ?? false,
    setSourceMode: (on) => control(host.sourceModeControl)?.set(on),
    toggleSourceMode: () => {
      const c = control(host.sourceModeControl);
      if (c?.canToggle()) c.set(!c.get());
    },
    getPropertiesVisible: () => properties().get() ?? false,
    canToggleProperties: () => properties().canToggle() ?? false,
    setPropertiesVisible: (on) => properties().set(on),
    toggleProperties: () => {
      const c = properties();
      if (c?.canToggle()) c.set(!c.get());
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    showInlineDiff: (entries) => view.dispatch({ effects: setInlineDiffEffect.of(Array.isArray(entries) ? entries : []) }),
    showDictation: (spec) => {
      dictationReplaced = "";
      if (!spec) return view.dispatch({ effects: setDictationEffect.of(null) });
      const from = clamp(spec.from);
      const to = Math.max(from, clamp(spec.to));
      dictationReplaced = view.state.sliceDoc(from, to);
      view.dispatch({ effects: setDictationEffect.of({ from, to, stopLabel: spec.stopLabel, onStop: spec.onStop }) });
    },
    writeDictation: (text) => {
      const range = view.state.field(dictationField, false);
      if (!range) return;
      const from = clamp(range.from);
      const to = Math.max(from, clamp(range.to));
      const t = String(text ?? "");
      if (view.state.sliceDoc(from, to) === t) {
        view.dispatch({ selection: { anchor: to } });
        return;
      }
      // Interim words stay out of the history; the commit makes the whole dictation one undo step.
      silently({
        changes: { from, to, insert: t },
        selection: { anchor: from + t.length },
        effects: setDictationEffect.of({ ...range, from, to: from + t.length }),
        userEvent: "dictation",
      });
    },
    commitDictation: (text) => {
      const range = view.state.field(dictationField, false);
      if (!range) return;
      const from = clamp(range.from);
      const to = Math.max(from, clamp(range.to));
      // The selection the dictation replaced comes back first (outside the history), so that undoing the
      // commit brings it back in one step.
      const replaced = dictationReplaced;
      dictationReplaced = "";
      if (view.state.sliceDoc(from, to) !== replaced) silently({ changes: { from, to, insert: replaced } });
      const t = String(text ?? "");
      view.dispatch({
        changes: { from, to: from + replaced.length, insert: t },
        selection: { anchor: from + t.length },
        effects: [setDictationEffect.of(null), EditorView.scrollIntoView(from + t.length, { y: "nearest" })],
        annotations: [wholeContentChange.of(true), isolateHistory.of("full")],
        userEvent: "dictation",
      });
    },

    getEditorState: () => view.state,
    applyEdit: (edit: TextEdit) => {
      const sel = edit.selection;
      const cs = view.state.changes(edit.changes.map((c) => ({ from: c.from, to: c.to ?? c.from, insert: c.insert ?? "" })));
      const newLen = cs.newLength;
      view.dispatch({
        changes: cs,
        selection: EditorSelection.single(clampTo(sel.anchor, newLen), clampTo(sel.head ?? sel.anchor, newLen)),
        userEvent: edit.userEvent ?? "input.format",
        scrollIntoView: true,
      });
      view.focus();
    },
    toggleMemory: () => memory,
    beginLinkCompletion: (alias) => {
      const s = shareOf(view);
      if (alias !== undefined) s.pendingAlias = alias;
      s.suppressUntil = performance.now() + LINK_CLICK_GRACE_MS;
    },

    handleUpdate: (docChanged, selectionOrFocus, outside) => {
      if (docChanged) notify(outside ? { docChanged: true, outside: true } : { docChanged: true });
      else if (selectionOrFocus) notify({ docChanged: false });
    },
    runDeferred: () => {
      while (deferred.length && !composing()) deferred.shift()!();
    },
    destroy: () => {
      destroyed = true;
      deferred.length = 0;
      listeners.clear();
    },
  };
  return actions;
}

/** The nearest ancestor that scrolls vertically. */
export function scrollParent(el: Element): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll|overlay)/.test(s.overflowY) && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}
