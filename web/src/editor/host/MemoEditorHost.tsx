// The component that creates a memo editor view, keeps it in step with its props, and hands hosts the
// control object.

import { redoDepth, undoDepth } from "@codemirror/commands";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import { useEffect, useLayoutEffect, useMemo, useRef, type JSX } from "react";
import { useTranslation } from "react-i18next";
import { useShortcut } from "../../shortcuts/hooks";
import { formatCommandForShortcut, runFormatCommand } from "../commands";
import { hiddenAudioFacet, uiLabelsFacet, wikiLinkLabelsFacet } from "../config";
import { embedsFacet } from "../aids/embedLines";
import { voiceAnchorChips, type VoiceAnchorInput } from "../aids/voiceAnchors";
import { clipHeaderFacet, type ClipHeaderConfig } from "../aids/clipHeader";
import { wikiLabelsSignature, type WikiLinkLabels } from "../links/labels";
import { blankStepKeys, memoEditorKeyBindings } from "../keys";
import { buildEditorUiLabels, DEFAULT_EDITOR_LABELS, labelsSignature, type EditorUiLabels } from "../labels";
import { createMemoEditorState, editorCompartments, livePreviewSet, memoText, placeholderExtension, spellcheckExtension } from "../state";
import { createEditorActions, type EditorController } from "./actions";
import { handoverPosition, keepCaretVisible, restorePaneOffset, takeCaretHandover, watchContainerShrink } from "./caret";
import { editorDebug } from "./debug";
import { dictationField, hostFields, outsideWrite, wholeContentChange } from "./fields";
import { dictationAnchor } from "./dictation";
import { inlineDiffMarks } from "./inlineDiff";
import { editorLinkPaste } from "./linkPaste";
import { createEditorActionsProxy, type EditorActionsProxy } from "./proxy";
import type { EditorActions, ToggleControl } from "./types";
import { isNativePickerOpen } from "../../platform/mediaPickers";

export interface MemoEditorHostProps {
  /** Written into the editor when it differs from the editor's text (deferred while an input method composes). */
  content: string;
  /** A change reloads the document from `content`. */
  contentVersion: number;
  /** A new value replaces the whole editor state. */
  sessionKey?: string | number;
  /** Every document change with the new text; hosts that read the text only when they need it leave it out. */
  onChange?: (text: string) => void;
  onCompositionChange?: (composing: boolean) => void;
  onFocusChange?: (focused: boolean) => void;
  /** Shows a formatting command's error message by key (the fallback is the English text). */
  onCommandError?: (key: string, fallback: string) => void;
  /** Files pasted or dropped into the editor. */
  onPasteFiles?: (files: File[]) => void;
  actionsRef?: { current: EditorActions | null };
  placeholder?: string;
  autoFocus?: boolean;
  readerPreview?: boolean;
  rich?: boolean;
  sourceMode?: boolean;
  sourceModeControl?: ToggleControl;
  propertiesControl?: ToggleControl;
  /** Opens the host's link editor; returns false when it has none to show. */
  linkEditor?: () => boolean;
  spellCheck?: boolean;
  voiceSummaryVisible?: boolean;
  outline?: boolean;
  hiddenAudioNames?: readonly string[];
  /** The recording a voice memo came from: chips before the paragraphs that match its speech. */
  voiceAnchors?: VoiceAnchorInput | null;
  /** Memo embed lines are drawn as embeds (board embeds always are). */
  embeds?: boolean;
  uiLabels?: EditorUiLabels;
  /** What each memo link shows (its target's title); every link shows a skeleton until given. */
  wikiLinkLabels?: WikiLinkLabels;
  /** A clipped article: the editor keeps header slots after the first line and folds the byline. */
  clip?: ClipHeaderConfig | null;
  /** Takes no typing (an existing memo whose text has not arrived yet); outside writes still land. */
  readOnly?: boolean;
  className?: string;
}

export const EXTERNAL_WRITEBACK_DROPPED = "editor.external_writeback.dropped";

/** The hidden audio names and the link labels change with the host's props. */
const hiddenAudio = new Compartment();
const embedsSetting = new Compartment();
const wikiLabels = new Compartment();
const voiceAnchorsSetting = new Compartment();

function voiceAnchorsKey(v: VoiceAnchorInput | null | undefined): string {
  return v && v.sentences.length ? JSON.stringify([v.attachmentName, v.sentences, v.marks]) : "";
}
const clipSetting = new Compartment();
const readOnlySetting = new Compartment();

/** Media cards take presses without focusing an unfocused editor. */
const MEDIA_CARD = ".cm-md-inline-image, .cm-pending-upload-widget, [data-media-card]";

function isProxy(a: EditorActions | null | undefined): a is EditorActionsProxy {
  return !!a && typeof (a as Partial<EditorActionsProxy>).attach === "function";
}

export function MemoEditorHost(props: MemoEditorHostProps): JSX.Element {
  editorDebug("render");
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const controllerRef = useRef<EditorController | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const composingRef = useRef(false);
  // An outside write that arrived during a composition: applied afterwards only if the text held still.
  const pendingWriteRef = useRef<{ text: string; base: string } | null>(null);
  const reconfigurePending = useRef(false);
  // Labels follow the language unless the host gives its own; the editor is reconfigured only when a text changed.
  const { t, i18n } = useTranslation();
  const labels = useMemo(
    () => props.uiLabels ?? (i18n.isInitialized ? buildEditorUiLabels((key, values) => t(key, values)) : DEFAULT_EDITOR_LABELS),
    [props.uiLabels, t, i18n.isInitialized, i18n.language],
  );
  const tRef = useRef(t);
  tRef.current = t;
  const labelsRef = useRef(labels);
  labelsRef.current = labels;
  const labelsKey = labelsSignature(labels);
  const proxy = useMemo(() => createEditorActionsProxy(), []);
  const actions: EditorActionsProxy = useMemo(() => {
    const given = props.actionsRef?.current;
    return isProxy(given) ? given : proxy;
    // The ref's proxy is read once; later hosts get ours.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [proxy]);

  useLayoutEffect(() => {
    const ref = props.actionsRef;
    if (!ref) return;
    ref.current = actions;
    return () => {
      if (ref.current === actions) ref.current = null;
    };
  }, [props.actionsRef, actions]);

  // The state is built from the props at mount time; later prop changes reconfigure compartments.
  const buildState = (doc: string, sourceMode: boolean): EditorState => {
    const p = propsRef.current;
    const isInIME = () => composingRef.current;
    const extensions: Extension[] = [
      hostFields,
      inlineDiffMarks,
      dictationAnchor,
      editorLinkPaste,
      blankStepKeys({ isInIME }),
      hiddenAudio.of(hiddenAudioFacet.of(p.hiddenAudioNames ?? [])),
      embedsSetting.of(embedsFacet.of(!!p.embeds)),
      wikiLabels.of(wikiLinkLabelsFacet.of(p.wikiLinkLabels)),
      voiceAnchorsSetting.of(voiceAnchorChips(p.voiceAnchors)),
      clipSetting.of(clipHeaderFacet.of(p.clip ?? null)),
      readOnlySetting.of(EditorState.readOnly.of(!!p.readOnly)),
      EditorView.domEventHandlers({
        compositionstart: () => {
          if (!composingRef.current) {
            composingRef.current = true;
            propsRef.current.onCompositionChange?.(true);
          }
          return false;
        },
        compositionend: () => {
          composingRef.current = false;
          propsRef.current.onCompositionChange?.(false);
          setTimeout(afterComposition, 0);
          return false;
        },
        paste: (e) => takeFiles(e.clipboardData, e),
        drop: (e) => takeFiles(e.dataTransfer, e),
        focusin: () => void editorDebug("focusin"),
        focusout: () => void editorDebug("focusout"),
      }),
      EditorView.updateListener.of(onUpdate),
    ];
    return createMemoEditorState({
      doc,
      rich: p.rich,
      readerPreview: p.readerPreview,
      outline: p.outline,
      voiceSummaryVisible: p.voiceSummaryVisible,
      sourceMode,
      placeholder: p.placeholder,
      spellCheck: p.spellCheck,
      uiLabels: labelsRef.current,
      extraKeymap: memoEditorKeyBindings({ isInIME }),
      extraExtensions: extensions,
    });
  };

  function takeFiles(data: DataTransfer | null, e: Event): boolean {
    const files = data?.files ? Array.from(data.files) : [];
    const handler = propsRef.current.onPasteFiles;
    if (!files.length || !handler) return false;
    e.preventDefault();
    handler(files);
    return true;
  }

  function onUpdate(u: ViewUpdate): void {
    if (u.docChanged) propsRef.current.onChange?.(memoText(u.state));
    // A phone's system picker takes the focus while it covers the page; the editor stays as it was.
    if (u.focusChanged && (u.view.hasFocus || !isNativePickerOpen())) {
      editorDebug(u.view.hasFocus ? "focus" : "blur");
      propsRef.current.onFocusChange?.(u.view.hasFocus);
    }
    if (u.docChanged || (u.selectionSet && u.state.selection.main.empty)) keepCaretVisible(u.view);
    if (u.startState.field(dictationField, false) !== u.state.field(dictationField, false)) {
      // The stop button is drawn first; then the caret and the button are brought into view.
      requestAnimationFrame(() => requestAnimationFrame(() => keepCaretVisible(u.view)));
    }
    const outside = u.docChanged && u.transactions.every((tr) => !tr.docChanged || tr.annotation(outsideWrite) === true);
    controllerRef.current?.handleUpdate(u.docChanged, u.selectionSet || u.focusChanged, outside);
    if (u.docChanged || u.viewportChanged) fillAiNotice(u.view);
  }

  /** The AI-generated notice goes into the slot the editor keeps at the end of a memo marked so. */
  function fillAiNotice(view: EditorView): void {
    const slot = view.dom.querySelector<HTMLElement>(".cm-ai-notice-slot");
    if (!slot || slot.firstChild) return;
    const p = document.createElement("p");
    p.className = "memo-ai-notice";
    p.dataset.testid = "ai-notice";
    p.textContent = `✦ ${tRef.current("ai.notice.generated")}`;
    slot.appendChild(p);
  }

  /** Auto-focus: a rich editor takes the caret from a recorded click on the rendered memo, once. */
  function autoFocus(view: EditorView): void {
    editorDebug("autoFocus", { rich: !!propsRef.current.rich });
    const record = propsRef.current.rich ? takeCaretHandover() : null;
    const pos = record ? handoverPosition(view.state.doc.toString(), record) : null;
    if (pos !== null) view.dispatch({ selection: { anchor: pos } });
    view.focus();
    if (record?.paneOffset !== undefined && pos !== null) restorePaneOffset(view, record.paneOffset);
  }

  function reconfigurePreview(view: EditorView): void {
    reconfigurePending.current = false;
    const p = propsRef.current;
    view.dispatch({
      effects: editorCompartments.livePreview.reconfigure(
        p.sourceMode
          ? []
          : livePreviewSet({ rich: p.rich, readerPreview: p.readerPreview, outline: p.outline, voiceSummaryVisible: p.voiceSummaryVisible }),
      ),
    });
  }

  function afterComposition(): void {
    const view = viewRef.current;
    if (!view || composingRef.current || view.composing) return;
    controllerRef.current?.runDeferred();
    if (reconfigurePending.current) reconfigurePreview(view);
    const pending = pendingWriteRef.current;
    pendingWriteRef.current = null;
    if (!pending) return;
    const current = memoText(view.state);
    if (current === pending.base) {
      if (pending.text !== current) controllerRef.current?.setContent(pending.text);
      return;
    }
    window.dispatchEvent(
      new CustomEvent("mobile-editor-metric", {
        detail: {
          event: EXTERNAL_WRITEBACK_DROPPED,
          payload: { base_len: pending.base.length, next_len: pending.text.length },
          ts: Date.now(),
        },
      }),
    );
  }

  // Mount once; a new session key swaps the whole state in the same view.
  useLayoutEffect(() => {
    const parent = hostRef.current!;
    const view = new EditorView({ state: buildState(propsRef.current.content, !!propsRef.current.sourceMode), parent });
    viewRef.current = view;
    const controller = createEditorActions(view, {
      sourceModeControl: () => propsRef.current.sourceModeControl,
      propertiesControl: () => propsRef.current.propertiesControl,
      linkEditor: () => propsRef.current.linkEditor,
      isInIME: () => composingRef.current,
    });
    controllerRef.current = controller;
    actions.attach(controller);
    const unwatch = watchContainerShrink(view);
    // Cards ignore editor events, so the press is caught on the way down, before the browser focuses.
    const onPress = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (!view.hasFocus && target?.closest?.(MEDIA_CARD)) e.preventDefault();
    };
    parent.addEventListener("mousedown", onPress, true);
    editorDebug("mount", { session: propsRef.current.sessionKey ?? null });
    if (propsRef.current.autoFocus) autoFocus(view);
    fillAiNotice(view);
    return () => {
      editorDebug("unmount");
      unwatch();
      parent.removeEventListener("mousedown", onPress, true);
      actions.attach(null);
      controller.destroy();
      controllerRef.current = null;
      viewRef.current = null;
      view.destroy();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Session and content changes apply in the commit itself, so calls made right after it see the new text.
  const firstSession = useRef(true);
  useLayoutEffect(() => {
    if (firstSession.current) {
      firstSession.current = false;
      return;
    }
    const view = viewRef.current;
    if (!view) return;
    pendingWriteRef.current = null;
    const ctl = propsRef.current.sourceModeControl;
    if (ctl?.get()) ctl.set(false);
    editorDebug("session", { session: propsRef.current.sessionKey ?? null });
    view.setState(buildState(propsRef.current.content, false));
    const memory = controllerRef.current?.toggleMemory();
    if (memory) memory.current = null;
    if (propsRef.current.autoFocus) autoFocus(view);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.sessionKey]);

  // Outside writes of the text.
  const lastVersion = useRef(props.contentVersion);
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const versionChanged = lastVersion.current !== props.contentVersion;
    lastVersion.current = props.contentVersion;
    const current = memoText(view.state);
    const composing = composingRef.current || view.composing;
    if (props.content === current) {
      // The parent echoing the editor's own text mid-composition does not cancel a kept write.
      if (!composing) pendingWriteRef.current = null;
      return;
    }
    if (!versionChanged && composing) {
      pendingWriteRef.current = { text: props.content, base: current };
      return;
    }
    // Until the user's first change, outside writes are the editor opening (the memo loading, a draft coming
    // back): undo must not take the text back to the empty editor before them.
    controllerRef.current?.setContent(props.content, { history: undoDepth(view.state) + redoDepth(view.state) > 0, outside: true });
  }, [props.content, props.contentVersion]);

  // Later prop changes reconfigure the matching parts.
  const previewKey = `${!!props.rich}|${!!props.readerPreview}|${!!props.sourceMode}|${!!props.outline}|${props.voiceSummaryVisible ?? true}`;
  const firstPreview = useRef(true);
  useEffect(() => {
    if (firstPreview.current) {
      firstPreview.current = false;
      return;
    }
    const view = viewRef.current;
    if (!view) return;
    // Swapping the preview layers under an input method would break the composition: wait for its end.
    if (composingRef.current || view.composing) reconfigurePending.current = true;
    else reconfigurePreview(view);
  }, [previewKey]);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: editorCompartments.placeholder.reconfigure(placeholderExtension(props.placeholder)) });
  }, [props.placeholder]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: editorCompartments.labels.reconfigure(uiLabelsFacet.of(labelsRef.current)) });
  }, [labelsKey]);
  useEffect(() => {
    const view = viewRef.current;
    if (view && view.state.facet(embedsFacet) !== !!props.embeds) view.dispatch({ effects: embedsSetting.reconfigure(embedsFacet.of(!!props.embeds)) });
  }, [props.embeds]);

  const hiddenKey = (props.hiddenAudioNames ?? []).join("\n");
  const firstHidden = useRef(true);
  useEffect(() => {
    if (firstHidden.current) {
      firstHidden.current = false;
      return;
    }
    viewRef.current?.dispatch({ effects: hiddenAudio.reconfigure(hiddenAudioFacet.of(propsRef.current.hiddenAudioNames ?? [])) });
  }, [hiddenKey]);
  useEffect(() => {
    const view = viewRef.current;
    if (view && view.state.readOnly !== !!props.readOnly) view.dispatch({ effects: readOnlySetting.reconfigure(EditorState.readOnly.of(!!props.readOnly)) });
  }, [props.readOnly]);
  // A new label value redraws the links only when what they show changed.
  const wikiKey = wikiLabelsSignature(props.wikiLinkLabels);
  const firstWiki = useRef(true);
  useEffect(() => {
    if (firstWiki.current) {
      firstWiki.current = false;
      return;
    }
    viewRef.current?.dispatch({ effects: wikiLabels.reconfigure(wikiLinkLabelsFacet.of(propsRef.current.wikiLinkLabels)) });
  }, [wikiKey]);
  // Hosts build the input on each render; the chips are redone only when it says something new.
  const anchorsKey = voiceAnchorsKey(props.voiceAnchors);
  const firstAnchors = useRef(true);
  useEffect(() => {
    if (firstAnchors.current) {
      firstAnchors.current = false;
      return;
    }
    viewRef.current?.dispatch({ effects: voiceAnchorsSetting.reconfigure(voiceAnchorChips(propsRef.current.voiceAnchors)) });
  }, [anchorsKey]);
  const clipKey = props.clip ? clipKeyOf(props.clip) : "";
  useEffect(() => {
    const view = viewRef.current;
    if (view && clipKey !== (view.state.facet(clipHeaderFacet) ? clipKeyOf(view.state.facet(clipHeaderFacet)!) : ""))
      view.dispatch({ effects: clipSetting.reconfigure(clipHeaderFacet.of(propsRef.current.clip ?? null)) });
  }, [clipKey]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: editorCompartments.spellcheck.reconfigure(spellcheckExtension(!!props.spellCheck)) });
  }, [props.spellCheck]);

  // Shortcuts of the editor surface, bound on the host element.
  const runShortcut = (id: string) => {
    const command = formatCommandForShortcut(id);
    if (command) runFormatCommand(actions, command, { showError: props.onCommandError });
  };
  useShortcut("editor.bold", () => runShortcut("editor.bold"), { target: hostRef });
  useShortcut("editor.italic", () => runShortcut("editor.italic"), { target: hostRef });
  useShortcut("editor.underline", () => runShortcut("editor.underline"), { target: hostRef });
  useShortcut("editor.link", () => runShortcut("editor.link"), { target: hostRef });
  useShortcut("editor.toggle-source", () => actions.toggleSourceMode(), { target: hostRef });

  return <div ref={hostRef} className={props.className} data-memo-editor-host="" />;
}

function clipKeyOf(c: ClipHeaderConfig): string {
  return `${c.byline}|${c.fold}|${c.summary}`;
}

/** Whether a transaction replaced the whole text (setContent, a committed dictation). */
export function isWholeContentChange(update: ViewUpdate): boolean {
  return update.transactions.some((tr) => tr.annotation(wholeContentChange) === true);
}
