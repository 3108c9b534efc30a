// The one memo editor every page writes with: a new memo (send mode), an existing memo (send or autosave) or a
// comment. ComposerController holds the editing state and the saving logic; this component draws its view
// and binds it to the editor surface, the draft store, the page's registries and the message toasts.

import { Suspense, lazy, useCallback, useContext, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { usePane } from "../memo/paneContext";
import { useTranslation } from "react-i18next";
import { QueryClientContext, type QueryClient } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { presentError } from "../api/errors";
import { useAuth, useInstance } from "../api/session";
import { MemoEditorHost, createEditorActionsProxy, type EditorActions } from "../editor/host";
import { EditorSuggestions } from "../editor/suggest/EditorSuggestions";
import { useCachedTagNames } from "../editor/suggest/tags";
import { FORMAT_COMMAND_IDS, formatCommandForShortcut, runFormatCommand } from "../editor/commands";
import { showErrorMessage, toast } from "../frame/toast";
import { Dialog } from "../frame/layout/Dialog";
import { applyTagsTo, polishIn, recommendTagsInto, type PolishRun } from "./ai/composerAi";
import { firstTextLine } from "../format/titles";
import { isEditableFocus, useKeyboardShortcuts, matchesCombo } from "../shortcuts";
import { createMemoWithMirror, getLocalStoreUser, isOfflineMode, listMemosSource, memoKeys, updateMemoWithMirror, USER_STATS_KEY } from "../store";
import { persistDrafts } from "./drafts/persistence";
import { registerFlushHandler, registerTextSource } from "./drafts/registry";
import { draftStore } from "./drafts/store";
import { editorRegistry, getPaneEditor, setPaneEditor } from "./editorRegistry";
import { restoreVoiceMarkers } from "./voiceMarker";
import { taskCaret, takePendingTaskFocus } from "./taskFocus";
import { createTitleResolver, followTitleLink, linkTargetOf, oneAtATime, type OpenLinkOptions } from "./links";
import { LinkLabelQueries, useLinkList } from "./linkLabels";
import { LinkSuggestions } from "./LinkSuggestions";
import { LinkCards } from "../editor/links/LinkCards";
import { saveRemoteImage } from "./attachments/saveRemoteImage";
import { fetchWebPicture } from "./attachments/webImage";
import type { WikiLinkLabels } from "../editor/links/labels";
import { ComposerController, type ComposerConfig, type ComposerMessages, type InvalidateTarget } from "./save/controller";
import { mapMemoToEditorState } from "./save/savePipeline";
import { memoService } from "./save/pageMemoService";
import { editorActions } from "./state/reducer";
import { useComposerAttachments } from "./attachments/useComposerAttachments";
import { useAttachmentPickers } from "./attachments/AttachmentPickers";
import { ComposerTray } from "./attachments/ComposerTray";
import { EditorMediaSlots } from "../editor/slots/EditorMediaSlots";
import { VoiceSummarySlots } from "../voice/summary/VoiceSummarySlots";
import { voiceAnchorInputOf } from "../voice/voiceNote";
import { RoutedEmbedSlots } from "../editor/slots/EditorEmbedSlots";
import { useInRouterContext } from "react-router";
import { LengthLimitStrip } from "./LengthLimitStrip";
import { useScanText } from "./scan/ScanTextItem";
import { ComposerToolbar } from "./toolbar/ComposerToolbar";
import { useLinkEditor, useVideoLinkDialog } from "./toolbar/LinkEditor";
import { layoutClasses } from "./toolbar/layout";
import { readToolbarHidden, setToolbarHidden, useLayoutInputs, useToolbarHidden } from "./toolbar/preference";
import { useEditorContextMenu } from "./menu/useEditorContextMenu";
import { isDesktopOrWeb } from "../platform/platform";
import { ClipEditorSlots, useClipArticle } from "../clip/ClipHeader";
import { clipBylineUnfolded, type ClipHeaderConfig } from "../editor/aids/clipHeader";
import { useOnline } from "../frame/hooks";
import { useVoiceEdit } from "./voiceEdit/useVoiceEdit";
import { VoiceRecordingIndicator, voiceEditTray } from "./voiceEdit/VoiceEditTray";
import { TemplateAskStrip } from "../templates/TemplateFill";
import { useDictation } from "../voice/dictation";

export interface MemoComposerProps {
  cacheKey?: string;
  memoName?: string;
  parentMemoName?: string;
  commentAnchor?: string;
  sessionKey?: string | number;
  autoFocus?: boolean;
  /** A spoken command starts recording once, right after mounting; the editor is then not focused. */
  autoStartVoiceEdit?: boolean;
  /** With autoFocus: the editor takes the focus back when a toolbar press left it nowhere. */
  recoverFocusOnBlur?: boolean;
  placeholder?: string;
  className?: string;
  fullHeight?: boolean;
  readerPreview?: boolean;
  initialContent?: string;
  /** Where the caret goes when the composer takes focus after opening. */
  initialCaret?: number;
  initialTemplate?: { id: string; name: string };
  /** The memo as the host already has it: shown at once while the memo loads. */
  memoSnapshot?: Memo;
  onConfirm?: (memoName: string) => void;
  onCancel?: () => void;
  onDirtyChange?: (dirty: boolean) => void;
  toolbar?: "full" | "compose" | "doc";
  toolbarLeading?: ReactNode;
  autosaveOnly?: boolean;
  editorActionsRef?: { current: EditorActions | null };
  /** Opens a memo link (memo id, {anchor} or {created: true}). */
  onOpenLinkedMemo?: (id: string, opts: OpenLinkOptions) => void;
  onFocusChange?: (focused: boolean) => void;
  /** Pictures, videos and recordings taken in land in the text as markers (default true). */
  inlineImages?: boolean;
  /** Attachments the host shows elsewhere, left out of the tray. */
  hideAttachmentNames?: readonly string[];
  /** The composer is the main editor of the desktop object pane: its control object serves the pane's buttons. */
  paneEditor?: boolean;
}

// The desk's selection assists load with the first desk, not with every composer.
const AssistPopover = lazy(() => import("./desk/AssistPopover").then((m) => ({ default: m.AssistPopover })));

const SAVE_SHORTCUT = "editor.save";
const FIND_SHORTCUT = "editor.find";
const TOOLBAR_SHORTCUT = "editor.toggle-toolbar";

/** Hooks that throw outside their provider (pages mounted on their own, tests) give undefined instead. */
function useOptional<T>(hook: () => T): T | undefined {
  try {
    return hook();
  } catch {
    return undefined;
  }
}

function visibilityOf(name: string | undefined): Visibility | undefined {
  if (name === "PUBLIC") return Visibility.PUBLIC;
  if (name === "PROTECTED") return Visibility.PROTECTED;
  if (name === "PRIVATE") return Visibility.PRIVATE;
  return undefined;
}

export function MemoComposer(props: MemoComposerProps) {
  const { t } = useTranslation();
  const queryClient = useContext(QueryClientContext) as QueryClient | undefined;
  const auth = useOptional(useAuth);
  const instance = useOptional(useInstance);
  const userPrefix = auth?.currentUser?.name ?? getLocalStoreUser() ?? "";
  const limit = Number(instance?.memoRelatedSetting?.contentLengthLimit ?? 0) || undefined;
  const defaultVisibility = visibilityOf(String((auth?.userGeneralSetting as { memoVisibility?: string } | undefined)?.memoVisibility ?? ""));
  const rootRef = useRef<HTMLDivElement>(null);
  const proxy = useMemo(() => createEditorActionsProxy(), []);
  // Handed to the editor host, which attaches its control object to this proxy.
  const hostActionsRef = useMemo(() => ({ current: proxy as EditorActions | null }), [proxy]);
  const attached = useCallback(() => (proxy.target() ? proxy : null), [proxy]);
  const subscribeEditor = useCallback((listener: Parameters<EditorActions["subscribe"]>[0]) => proxy.subscribe(listener), [proxy]);
  const variant = props.toolbar ?? "full";
  const layoutInputs = useLayoutInputs();
  const layout = layoutClasses(layoutInputs.fine, layoutInputs.width, variant);
  const toolbarHidden = useToolbarHidden(layout.fine);
  // The object pane's editor at the writing desk shows the paper's outline and offers the assists.
  const pane = usePane();
  const desk = !!props.paneEditor && pane?.scope === "object" && pane.desk;
  // The object pane's main editor saves on its own, as does a composer asked to; its undo and redo sit in the pane's header.
  const paneMain = !!props.paneEditor && pane?.scope === "object" && !!props.memoName && !props.parentMemoName;
  const autosave = !!props.autosaveOnly || paneMain;

  const config: ComposerConfig = {
    memoName: props.memoName,
    parentMemoName: props.parentMemoName,
    commentAnchor: props.commentAnchor,
    cacheKey: props.cacheKey,
    template: props.initialTemplate,
    autosave,
    userPrefix: () => userPrefix,
    contentLengthLimit: () => limit,
    onConfirm: props.onConfirm,
    onCancel: props.onCancel,
    onDirtyChange: props.onDirtyChange,
  };

  const messages = useMemo<ComposerMessages>(() => {
    const shown = new Set<string>();
    // One toast per memo for the repeating autosave messages.
    const once = (id: string, show: () => void) => {
      if (shown.has(id)) return;
      shown.add(id);
      show();
      setTimeout(() => shown.delete(id), 3000);
    };
    return {
      error: (key, params) => {
        const text = t(key, params);
        if (key === "memo.not-found-title" || key === "editor.content-too-long") once(`${key}-${props.memoName ?? ""}`, () => toast.error(text));
        else toast.error(text);
      },
      success: (key) => toast.success(t(key)),
      warn: (key, action) =>
        toast(t(key), { duration: action ? 10_000 : undefined, action: action ? { label: t(action.labelKey), onClick: action.run } : undefined }),
      failure: (error, context, fallbackKey) => presentError(error, (text) => toast.error(text), { context, fallbackMessage: fallbackKey }),
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t, props.memoName]);

  const invalidate = useCallback(
    (target: InvalidateTarget) => {
      if (!queryClient) return;
      const key =
        target.kind === "lists"
          ? memoKeys.lists()
          : target.kind === "stats"
            ? USER_STATS_KEY
            : target.kind === "detail"
              ? memoKeys.detail(target.name)
              : target.kind === "backlinks"
                ? [...memoKeys.all, "backlinks"]
                : memoKeys.comments(target.name);
      void queryClient.invalidateQueries({ queryKey: key });
    },
    [queryClient],
  );

  const controllerRef = useRef<ComposerController | null>(null);
  if (!controllerRef.current) {
    controllerRef.current = new ComposerController(config, {
      service: memoService,
      drafts: draftStore,
      messages,
      invalidate,
      editorText: () => attached()?.getContent(),
    });
  }
  const controller = controllerRef.current;
  // The only state React reads; typing changes none of it.
  const view = useSyncExternalStore(controller.subscribe, controller.getView);
  const attachments = useSyncExternalStore(controller.subscribe, () => controller.peekState().metadata.attachments);
  const inRouter = useInRouterContext();
  // The chips before the paragraphs that came from the memo's recording.
  const voiceAnchors = useMemo(() => (props.memoName ? voiceAnchorInputOf(view.content, attachments) : null), [props.memoName, view.content, attachments]);
  useLayoutEffect(() => controller.updateConfig(config));

  // A new session starts from the default state (the editor host swaps its own state in the same commit).
  const lastSession = useRef(props.sessionKey);
  useLayoutEffect(() => {
    if (lastSession.current === props.sessionKey) return;
    lastSession.current = props.sessionKey;
    controller.dispatch(editorActions.beginSession());
  }, [controller, props.sessionKey]);

  const intake = useComposerAttachments({
    controller,
    editor: attached,
    root: rootRef,
    memoName: props.memoName,
    sessionKey: props.sessionKey,
    inlineImages: props.inlineImages ?? true,
    mounted: () => controller.mounted,
  });

  // Keystrokes only tell the controller that the editor is ahead; the text itself is read when needed.
  // The editor showing the composer's own text is no typing: taking it later could bring back a text the state
  // has moved past (the card's text shown while the memo loaded).
  useEffect(() => proxy.subscribe((e) => e.docChanged && !e.outside && controller.editorChanged()), [proxy, controller]);
  // Leaving: the editor's last keystrokes are taken before the host lets the editor go (layout clean-ups
  // run parent first).
  useLayoutEffect(() => () => controller.takeEditorText(), [controller]);

  // Opening, and again for every new session.
  const voiceAutoStarted = useRef(false);
  useEffect(() => {
    controller.mounted = true;
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    let stale = false;
    void controller
      .initialize({
        initialContent: props.initialContent,
        defaultVisibility,
        snapshot: props.memoSnapshot && props.memoSnapshot.name === props.memoName ? mapMemoToEditorState(props.memoSnapshot) : undefined,
      })
      .then(() => {
        if (stale) return;
        const now = controller.current;
        if (props.memoName && !props.parentMemoName && props.toolbar !== "compose" && !now.ui.isLoading.loading) {
          const text = restoreVoiceMarkers(props.memoName, now.content, now.metadata.attachments);
          if (text !== null) controller.dispatch(editorActions.updateContent(text));
        }
        if (props.autoStartVoiceEdit && !voiceAutoStarted.current) {
          voiceAutoStarted.current = true;
          voiceRef.current.start();
          return;
        }
        if (!props.autoFocus) return;
        focusTimer = setTimeout(() => {
          const a = attached();
          // the user went to a field meanwhile: the focus stays there
          if (!a || a.isFocused() || isEditableFocus()) return;
          a.focus();
          const taskAt = taskCaret(a.getContent(), takePendingTaskFocus(props.memoName));
          if (taskAt !== null) {
            a.setCursorPosition(taskAt);
            a.scrollToCursor();
          } else if (props.initialCaret !== undefined) {
            a.setCursorPosition(Math.max(0, Math.min(props.initialCaret, a.getContent().length)));
            a.scrollToCursor();
          }
        }, 100);
      });
    return () => {
      stale = true;
      clearTimeout(focusTimer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.sessionKey, props.memoName]);

  // Leaving: save what is there. Autosave composers stay on the quit handshake's list while mounted, so the
  // quit waits for the last edit to be saved, not only drafted.
  useEffect(() => {
    const unregister = autosave && props.memoName ? registerFlushHandler(() => controller.flushForHost().catch(() => undefined)) : () => {};
    return () => {
      unregister();
      void controller.unmount();
    };
  }, [controller, autosave, props.memoName]);

  // The draft store follows the controller; a flush (quit, hidden page) first takes the editor's newest text.
  useEffect(() => persistDrafts(controller), [controller]);
  useEffect(() => registerTextSource(() => controller.takeEditorText()), [controller]);

  // The AI assists act on the editor; a running polish is aborted by the next one and on unmount.
  const tRef = useRef(t);
  tRef.current = t;
  const polishRun = useRef<PolishRun | null>(null);
  const ai = useMemo(
    () => ({
      recommendTags: async () => {
        const a = attached();
        if (a) await recommendTagsInto(a, tRef.current);
      },
      polish: () => {
        const a = attached();
        if (!a) return;
        polishRun.current?.abort();
        polishRun.current = polishIn(a, tRef.current);
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [proxy],
  );
  useEffect(() => () => polishRun.current?.abort(), []);

  const saveImage = () =>
    saveRemoteImage({
      editor: attached,
      fetchPicture: (address) => fetchWebPicture(address),
      upload: async (file) => {
        const [attachment] = await (await import("../attachments")).uploadFiles([{ file, previewUrl: "" }]);
        return attachment!;
      },
      addAttachment: (attachment) => controller.dispatch(editorActions.addAttachment(attachment)),
      fail: (key) => toast.error(tRef.current(key)),
    }).catch((e: unknown) => presentError(e, (text) => toast.error(text), { context: "Failed to save the remote image" }));

  const contextMenu = useEditorContextMenu({ actions: attached, memoName: props.memoName, saveRemoteImage: () => void saveImage() });

  const registryId = props.cacheKey ?? props.memoName ?? "memo-editor";
  useEffect(
    () =>
      editorRegistry.register({
        id: registryId,
        memoName: props.memoName,
        editFormat: (run) => {
          const a = attached();
          if (a) run(a);
        },
        flushForHost: () => controller.flushForHost(),
        ai: {
          recommendTags: () => void ai.recommendTags(),
          polish: () => ai.polish(),
          applyTags: (tags) => {
            const a = attached();
            return a ? applyTagsTo(a, tags, tRef.current) : false;
          },
        },
        saveRemoteImage: () => void saveImage(),
        view: {
          sourceMode: () => attached()?.getSourceMode() ?? false,
          canToggleSourceMode: () => attached()?.canToggleSourceMode() ?? false,
          toggleSourceMode: () => attached()?.toggleSourceMode(),
        },
      }),
    [registryId, props.memoName, controller],
  );

  // The object pane's buttons act on the saved memo edited there (not on a comment).
  const inPane = !!props.paneEditor && !!props.memoName && !props.parentMemoName;
  useEffect(() => {
    if (!inPane) return;
    setPaneEditor(proxy);
    return () => {
      if (getPaneEditor() === proxy) setPaneEditor(null);
    };
  }, [inPane, proxy]);

  // The host hands its control object through the proxy; hosts outside see the same proxy.
  useEffect(() => {
    if (props.editorActionsRef) props.editorActionsRef.current = proxy;
    return () => {
      if (props.editorActionsRef) props.editorActionsRef.current = null;
    };
  }, [proxy, props.editorActionsRef]);

  // A composer that resets itself after sending drops the spoken command with the text.
  const send = () => {
    void controller.submit().then((ok) => {
      if (ok && !linkPropsRef.current.onConfirm) voiceRef.current?.discard();
    });
  };

  const { effective } = useKeyboardShortcuts();
  useEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    const onKey = (e: KeyboardEvent) => {
      const hit = (id: string) => !!effective[id] && matchesCombo(effective[id], e);
      if (hit(SAVE_SHORTCUT)) {
        if ((e.target as HTMLElement | null)?.closest?.("td, th, [data-table-cell]")) return;
        e.preventDefault();
        e.stopPropagation();
        send();
        return;
      }
      if (hit(TOOLBAR_SHORTCUT)) {
        e.preventDefault();
        setToolbarHidden(!readToolbarHidden());
        return;
      }
      if (hit(FIND_SHORTCUT)) {
        e.preventDefault();
        attached()?.openSearch();
        return;
      }
      for (const id of Object.keys(effective)) {
        if (!id.startsWith("editor.") || !hit(id)) continue;
        const command = formatCommandForShortcut(id);
        const a = attached();
        if (!command || !FORMAT_COMMAND_IDS.includes(command) || !a) continue;
        if (runFormatCommand(a, command, { showError: showErrorMessage })) {
          e.preventDefault();
          e.stopPropagation();
        }
        return;
      }
    };
    el.addEventListener("keydown", onKey, true);
    return () => el.removeEventListener("keydown", onKey, true);
  }, [effective, controller]);

  // Link rewrites land in the editor (caret kept where it can be) and in the composer's state.
  const getLinkedText = () => attached()?.getContent() ?? controller.current.content;
  const setLinkedText = (text: string) => {
    const a = attached();
    if (a) {
      const caret = a.getCursorPosition();
      a.setContent(text);
      a.setCursorPosition(Math.min(caret, text.length));
    }
    controller.dispatch(a ? editorActions.updateContentFromEditor(text) : editorActions.updateContent(text));
  };
  const createLinkedMemo = async (content: string) => (await createMemoWithMirror(create(MemoSchema, { content, visibility: defaultVisibility ?? Visibility.PRIVATE }))).name;

  // Clicks on links, taken before the editor sees them so that a plain click does not move the caret.
  const [choice, setChoice] = useState<{ title: string; memos: Memo[]; resolve: (m: Memo | null) => void } | null>(null);
  const pick = (memo: Memo | null) => {
    choice?.resolve(memo);
    setChoice(null);
  };
  const linkPropsRef = useRef(props);
  linkPropsRef.current = props;
  const followTitle = useMemo(
    () =>
      oneAtATime((title: string) => {
        const resolve = createTitleResolver({
          listMemos: (request) => listMemosSource(request),
          userName: () => userPrefix,
          choose: (title, memos) => new Promise<Memo | null>((resolve) => setChoice({ title, memos, resolve })),
          searchFailed: () => toast.error(t("editor.link-load-failed")),
        });
        return followTitleLink(title, {
          resolve,
          createMemo: (content, visibility) => createMemoWithMirror(create(MemoSchema, { content, visibility })),
          defaultVisibility: () => defaultVisibility,
          memoName: linkPropsRef.current.memoName,
          getText: getLinkedText,
          setText: setLinkedText,
          invalidateLists: () => invalidate({ kind: "lists" }),
          open: (id, opts) => linkPropsRef.current.onOpenLinkedMemo?.(id, opts),
          failed: (key) => toast.error(t(key)),
        });
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, userPrefix, defaultVisibility, invalidate, controller],
  );
  useEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    const onPointer = (e: MouseEvent) => {
      if (e.button !== 0 || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
      const target = linkTargetOf(e.target as Element | null, el);
      if (!target) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type !== "mousedown") return;
      if (target.kind === "memo") linkPropsRef.current.onOpenLinkedMemo?.(target.id, target.anchor ? { anchor: target.anchor } : {});
      else void followTitle(target.title);
    };
    el.addEventListener("mousedown", onPointer, true);
    el.addEventListener("click", onPointer, true);
    return () => {
      el.removeEventListener("mousedown", onPointer, true);
      el.removeEventListener("click", onPointer, true);
    };
  }, [followTitle]);

  // Spoken commands act on the editor's text through the same road as typing.
  const voice = useVoiceEdit({
    getContent: getLinkedText,
    setContent: (text) => {
      const a = attached();
      if (a) a.setContent(text);
      controller.dispatch(a ? editorActions.updateContentFromEditor(text) : editorActions.updateContent(text));
    },
    currentPinned: () => (props.memoName ? !!queryClient?.getQueryData<Memo>(memoKeys.detail(props.memoName))?.pinned : false),
    onTogglePin: async (pinned) => {
      const name = props.memoName;
      if (!name) throw new Error("an unsaved memo cannot be pinned");
      const memo = await updateMemoWithMirror(create(MemoSchema, { name, pinned }), ["pinned"]);
      queryClient?.setQueryData<Memo>(memoKeys.detail(name), (old) => (old ? { ...old, pinned: memo.pinned } : memo));
      invalidate({ kind: "lists" });
    },
    selectRange: ({ start, end }) => attached()?.setCursorPosition(start, end),
    clearSelection: () => {
      const a = attached();
      if (a) a.setCursorPosition(a.getSelectionRange().end);
    },
    noteKey: String(props.sessionKey ?? props.memoName ?? "draft"),
    addLocalFile: (file) => controller.dispatch(editorActions.setLocalFiles([...controller.current.localFiles, file])),
  });
  const voiceRef = useRef(voice);
  voiceRef.current = voice;
  // A new session cancels a recording and drops any other command state.
  const voiceSession = useRef(props.sessionKey);
  useEffect(() => {
    if (voiceSession.current === props.sessionKey) return;
    voiceSession.current = props.sessionKey;
    voiceRef.current.cancel();
  }, [props.sessionKey]);
  // The change of an applied command shows in the editor until the command is dismissed.
  const shownDiffs = voice.phase === "applied" ? voice.appliedDiffs : null;
  useEffect(() => {
    const a = attached();
    if (!a) return;
    if (!shownDiffs || shownDiffs.length === 0) {
      a.showInlineDiff([]);
      return;
    }
    a.showInlineDiff(shownDiffs);
    a.scrollToRange(shownDiffs[0]!.from, shownDiffs[0]!.to);
  }, [shownDiffs, attached]);
  const online = useOnline();
  const offline = !online || isOfflineMode();
  const voiceTray = voiceEditTray(voice, offline, t);
  const dictation = useDictation({ editor: attached, notify: (key) => toast.error(t(key)) });

  const onComposition = useCallback((composing: boolean) => controller.dispatch(editorActions.setComposing(composing)), [controller]);
  const { onFocusChange } = props;
  // A toolbar press keeps the editor's focus; should the focus still drop to nothing within 500 ms of one,
  // an editor that asks for it takes the focus back.
  const lastPress = useRef(0);
  const recover = !!props.recoverFocusOnBlur && !!props.autoFocus;
  const onFocus = useCallback(
    (focused: boolean) => {
      if (focused) editorRegistry.activate(registryId);
      else if (recover && performance.now() - lastPress.current < 500) {
        setTimeout(() => {
          const active = document.activeElement;
          const nowhere = !active || active === document.body || !!(active as HTMLElement).closest?.("[data-sheet-content]");
          if (nowhere) attached()?.focus();
        }, 120);
      }
      onFocusChange?.(focused);
    },
    [registryId, onFocusChange, recover, attached],
  );

  // Memo links show their targets' titles.
  const links = useLinkList(
    () => attached()?.getContent() ?? controller.current.content,
    (onChange) => {
      const stopEditor = proxy.subscribe((e) => e.docChanged && onChange());
      const stopController = controller.subscribe(onChange);
      return () => {
        stopEditor();
        stopController();
      };
    },
  );
  const [linkLabels, setLinkLabels] = useState<WikiLinkLabels | undefined>(undefined);

  const tagNames = useCachedTagNames();
  const { saving, loading, status } = view;
  const pickers = useAttachmentPickers({ onPick: intake.addFiles, anchor: intake.anchorForPicker, release: intake.releaseAnchor });
  const scan = useScanText({
    insert: (text) => proxy.insertText(text),
    attach: (file) =>
      // an address of its own: the preview URL is the file's identity in the list, and the same
      // picture scanned twice is two files
      controller.dispatch(editorActions.setLocalFiles([...controller.current.localFiles, { file, previewUrl: URL.createObjectURL(file) }])),
  });
  const linkEditor = useLinkEditor(attached, rootRef, layout.fine);
  // A clipped article keeps its header in the editor: the model follows the text a little behind typing.
  const clipMemo = props.memoSnapshot && props.memoSnapshot.name === props.memoName ? props.memoSnapshot : undefined;
  const clipText = useDeferredValue(view.content);
  const clip = useClipArticle(clipMemo, clipMemo ? clipText : undefined);
  const clipByline = !!clip && (!!clip.byline || !!clip.publishedAt);
  const clipSummary = clip?.originalSummary ?? "";
  const clipConfig = useMemo<ClipHeaderConfig | null>(
    () => (clip ? { byline: clipByline, summary: clipSummary, fold: !clipBylineUnfolded() } : null),
    [!!clip, clipByline, clipSummary],
  );
  const videoLink = useVideoLinkDialog(attached);
  // Leaving the active state (another editor took it, or this one left the registry) closes the link sheet and
  // the video dialog: they would act on an editor the menus no longer reach.
  const closeLinkEditor = linkEditor.close;
  const closeVideoLink = videoLink.close;
  useEffect(
    () =>
      editorRegistry.subscribe(() => {
        if (editorRegistry.active()?.id === registryId) return;
        closeLinkEditor();
        closeVideoLink();
      }),
    [registryId, closeLinkEditor, closeVideoLink],
  );
  return (
    <div
      ref={rootRef}
      className={[
        "memo-composer flex flex-col gap-2 rounded-lg border border-border bg-card px-3 py-2 text-card-foreground",
        `memo-composer--${variant}`,
        props.fullHeight ? "h-full" : "",
        props.className ?? "",
      ]
        .join(" ")
        .trim()}
      data-testid="memo-composer"
      data-loading={loading ? "true" : undefined}
      data-uploading={view.uploading ? "true" : undefined}
      data-memo={props.memoName}
      onContextMenu={contextMenu.onContextMenu}
    >
      {props.fullHeight && <LengthLimitStrip content={view.content} memoName={props.memoName} limit={limit} />}
      {voice.phase === "recording" && <VoiceRecordingIndicator voice={voice} />}
      {voice.templateAsk && <TemplateAskStrip heading={voice.templateAsk.heading} onSubmit={voice.answerTemplateAsk} onDismiss={voice.dismissTemplateAsk} />}
      <MemoEditorHost
        content={view.content}
        contentVersion={view.contentVersion}
        sessionKey={props.sessionKey}
        onCompositionChange={onComposition}
        onFocusChange={onFocus}
        onCommandError={showErrorMessage}
        actionsRef={hostActionsRef}
        placeholder={props.placeholder}
        autoFocus={false}
        linkEditor={linkEditor.open}
        rich
        readerPreview={props.readerPreview}
        outline={desk}
        wikiLinkLabels={linkLabels}
        voiceAnchors={voiceAnchors}
        clip={clipConfig}
        // typing into the empty box of a memo still loading would be replaced by its text
        readOnly={loading && !!props.memoName && view.content === ""}
        className={`memo-composer__editor min-h-[3.5rem] ${props.fullHeight ? "flex-1 overflow-auto" : "max-h-[60vh] overflow-auto"}`}
      />
      {contextMenu.menu}
      {clip && <ClipEditorSlots host={rootRef} model={clip} />}
      <EditorSuggestions host={rootRef} actions={proxy} tags={tagNames} />
      {desk && (
        <Suspense fallback={null}>
          <AssistPopover actions={proxy} host={rootRef} />
        </Suspense>
      )}
      {queryClient && links.length > 0 && <LinkLabelQueries links={links} onLabels={setLinkLabels} />}
      <EditorMediaSlots
        host={rootRef}
        attachments={attachments}
        editable
        openMemo={props.memoName ? () => linkPropsRef.current.onOpenLinkedMemo?.(props.memoName!.replace(/^memos\//, ""), {}) : undefined}
      />
      {inRouter && queryClient && <RoutedEmbedSlots host={rootRef} editable />}
      <VoiceSummarySlots host={rootRef} />
      <LinkCards
        host={rootRef}
        hostMemoName={props.memoName}
        open={(id, anchor) => linkPropsRef.current.onOpenLinkedMemo?.(id, anchor ? { anchor } : {})}
        getText={getLinkedText}
        setText={setLinkedText}
        createMemo={createLinkedMemo}
      />
      {queryClient && <LinkSuggestions host={rootRef} actions={proxy} client={queryClient} userName={userPrefix} memoName={props.memoName} />}
      {choice && (
        <Dialog open onClose={() => pick(null)} closeOnEscape width={360} labelledBy="composer-link-choice" testId="composer-link-choice">
          <div className="flex flex-col gap-1 p-4">
            <h2 id="composer-link-choice" className="text-sm font-medium">
              {t("editor.link-target-title")}
            </h2>
            <p className="mb-2 text-xs text-muted-foreground">{t("editor.link-target-desc", { count: choice.memos.length, title: choice.title })}</p>
            {choice.memos.map((m) => (
              <button key={m.name} type="button" data-memo={m.name} className="truncate rounded-md px-2 py-1 text-left text-sm hover:bg-secondary" onClick={() => pick(m)}>
                {firstTextLine(m.content) || t("editor.doc-untitled")}
              </button>
            ))}
            <button type="button" className="mt-2 self-end rounded-md px-3 py-1 text-sm hover:bg-secondary" onClick={() => pick(null)}>
              {t("common.cancel")}
            </button>
          </div>
        </Dialog>
      )}
      <ComposerTray controller={controller} inlineImages={props.inlineImages ?? true} hideAttachmentNames={props.hideAttachmentNames} />
      {intake.dragging && (
        <div className="memo-composer__drop pointer-events-none rounded-md border border-dashed border-primary p-2 text-center text-sm text-muted-foreground" data-testid="composer-drop">
          {t("editor.drop-file-here")}
        </div>
      )}
      {pickers.inputs}
      {isDesktopOrWeb && scan.input}
      {linkEditor.element}
      {videoLink.element}
      <ComposerToolbar
        variant={variant}
        layout={layout}
        actions={attached}
        subscribe={subscribeEditor}
        effective={effective}
        saving={saving}
        loading={loading}
        uploading={view.uploading}
        autosave={autosave}
        status={status}
        onSend={send}
        onCancel={props.onCancel}
        leading={props.toolbarLeading}
        ai={variant !== "compose" ? { polish: ai.polish, recommendTags: () => void ai.recommendTags() } : undefined}
        pickers={pickers}
        scan={isDesktopOrWeb ? scan : undefined}
        saveImage={() => void saveImage()}
        linkEditor={() => void linkEditor.open()}
        videoLink={videoLink.open}
        paneMainWithoutDesk={inPane && !desk}
        paneSlots={paneMain && variant === "doc" ? pane?.slots : undefined}
        hidden={toolbarHidden}
        setHidden={setToolbarHidden}
        onPress={() => (lastPress.current = performance.now())}
        voice={{ start: voice.start, disabled: saving || voice.phase === "resolving", tray: voiceTray }}
        dictation={{ recording: dictation.isRecording, toggle: dictation.toggle }}
      />
    </div>
  );
}
