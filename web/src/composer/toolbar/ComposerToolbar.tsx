// The composer's toolbar: formatting and insert items laid out per pointer and width (the "More" menu of a
// mouse layout with the items' shortcuts, the touch order, the phone bar with its format grid), the
// block-type and list pickers of the document variant, and Cancel and Send. Presses never take the focus
// from the editor.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { createPortal } from "react-dom";
import { Spinner } from "../../frame/Spinner";
import { fenceBlock, runFormatCommand, runToolbarBold, toolbarState, wrapToggle, type ToolbarState } from "../../editor/commands";
import type { EditorActions, EditorChangeListener } from "../../editor/host/types";
import { showErrorMessage } from "../../frame/toast";
import { isApplePlatform } from "../../shortcuts/registry";
import { itemIcon } from "./icons";
import { Popup } from "./Popup";
import { AiMenu } from "../ai/AiMenu";
import type { AttachmentPickerHandle } from "../attachments/AttachmentPickers";
import type { ScanText } from "../scan/ScanTextItem";
import type { SaveStatus } from "../save/controller";
import type { PaneSlots } from "../../memo/paneContext";
import { BLOCK_TYPES, BLOCK_TYPE_LABELS, blockTypeAt, convertBlockType, type BlockType } from "./blockType";
import { ColorPicker, applyColor } from "./ColorSwatches";
import { FormatGrid } from "./FormatGrid";
import { HIDE_TOOLBAR_ITEM, separatorBefore, sortForTouch, splitOverflow, type LayoutClasses, type ToolbarItem, type ToolbarVariant } from "./layout";

export interface ComposerToolbarProps {
  variant: ToolbarVariant;
  layout: LayoutClasses;
  actions: () => EditorActions | null;
  subscribe(listener: EditorChangeListener): () => void;
  effective: Record<string, string>;
  saving: boolean;
  loading: boolean;
  uploading: boolean;
  autosave: boolean;
  status: SaveStatus;
  onSend(): void;
  onCancel?: () => void;
  leading?: ReactNode;
  ai?: { polish(): void; recommendTags(): void };
  pickers: AttachmentPickerHandle;
  scan?: ScanText;
  saveImage(): void;
  linkEditor?: () => void;
  videoLink?: () => void;
  outline?: () => void;
  /** The desktop pane's main editor with the compose desk closed: no find item with a mouse. */
  paneMainWithoutDesk?: boolean;
  /** The object pane's header places, when this is its main editor: the save status, and with a mouse undo and redo. */
  paneSlots?: PaneSlots;
  hidden: boolean;
  setHidden(hidden: boolean): void;
  onDismissKeyboard?: () => void;
  /** A press on the bar (the composer keeps the editor's focus through it). */
  onPress(): void;
  /** The spoken command: its button, and the tray that takes the bar's place while a command runs. */
  voice?: { start(): void; disabled: boolean; tray: ReactNode | null };
  /** Dictation into the editor, offered by the format grid. */
  dictation?: { recording: boolean; toggle(): void };
}

interface Snapshot {
  format: ToolbarState;
  undo: number;
  redo: number;
  canProperties: boolean;
  properties: boolean;
  block: BlockType | null;
}

const EMPTY: Snapshot = {
  format: { bold: false, todo: false, list: false, orderedList: false, heading: false, quote: false, imageLink: false },
  undo: 0,
  redo: 0,
  canProperties: false,
  properties: false,
  block: "paragraph",
};

function snapshotOf(a: EditorActions | null): Snapshot {
  const state = a?.getEditorState();
  if (!a || !state) return EMPTY;
  const caret = state.selection.main.head;
  const depth = a.historyDepth();
  return {
    format: toolbarState(state.doc.toString(), caret),
    undo: depth.undo,
    redo: depth.redo,
    canProperties: a.canToggleProperties(),
    properties: a.getPropertiesVisible(),
    block: blockTypeAt(state.doc, caret),
  };
}

/** The editor's state as the bar shows it, followed through the editor's change notifications. */
function useEditorSnapshot(actions: () => EditorActions | null, subscribe: (l: EditorChangeListener) => () => void): Snapshot {
  const [snap, setSnap] = useState<Snapshot>(() => snapshotOf(actions()));
  useEffect(() => {
    setSnap(snapshotOf(actions()));
    return subscribe(() => setSnap(snapshotOf(actions())));
  }, [actions, subscribe]);
  return snap;
}

/** A small menu that opens from a bar button (pickers, submenus). */
function BarMenu(props: { id: string; label: string; active?: boolean; disabled?: boolean; button?: ReactNode; children: (close: () => void) => ReactNode; testId?: string }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const close = useMemo(() => () => setOpen(false), []);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        data-toolbar-item={props.id}
        data-testid={props.testId}
        aria-label={props.label}
        title={props.label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-pressed={props.active || undefined}
        disabled={props.disabled}
        className={`flex h-8 min-w-8 items-center justify-center gap-1 rounded-md px-1.5 text-sm hover:bg-secondary disabled:opacity-40 ${props.active ? "bg-secondary text-foreground" : "text-muted-foreground"}`}
        onClick={() => setOpen((o) => !o)}
      >
        {props.button ?? itemIcon(props.id)}
      </button>
      {open && (
        <Popup anchor={anchor} onClose={close} className="min-w-44">
          {props.children(close)}
        </Popup>
      )}
    </>
  );
}

function MenuRow(props: { id: string; label: string; shortcut?: string; mark?: string; checked?: boolean; disabled?: boolean; onChoose(): void }) {
  return (
    <button
      type="button"
      role={props.checked === undefined ? "menuitem" : "menuitemradio"}
      aria-checked={props.checked}
      data-toolbar-item={props.id}
      disabled={props.disabled}
      className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-secondary disabled:opacity-40"
      onClick={props.onChoose}
    >
      {props.mark !== undefined ? <span className="w-6 text-xs font-semibold text-muted-foreground">{props.mark}</span> : itemIcon(props.id)}
      <span className="flex-1">{props.label}</span>
      {props.shortcut && (
        <kbd className="text-xs text-muted-foreground" data-testid="toolbar-shortcut">
          {props.shortcut}
        </kbd>
      )}
    </button>
  );
}

const BLOCK_MARKS: Partial<Record<BlockType, string>> = { paragraph: "T", h1: "H1", h2: "H2", h3: "H3", h4: "H4", quote: "❝", code: "{}", bullet: "•", ordered: "1.", todo: "☐" };

export function ComposerToolbar(props: ComposerToolbarProps) {
  const { t } = useTranslation();
  const { layout, variant } = props;
  const snap = useEditorSnapshot(props.actions, props.subscribe);
  const [gridOpen, setGridOpen] = useState(false);
  const apple = isApplePlatform();

  const withEditor = (run: (a: EditorActions) => void) => () => {
    const a = props.actions();
    if (a) run(a);
  };
  const command = (id: string) => withEditor((a) => runFormatCommand(a, id, { showError: showErrorMessage }));
  const wrapWith = (mark: string) =>
    withEditor((a) => {
      const state = a.getEditorState();
      if (!state) return;
      const { from, to } = state.selection.main;
      a.applyEdit(wrapToggle({ doc: state.doc, from, to }, mark, mark));
    });
  const fence = (mark: string) =>
    withEditor((a) => {
      const state = a.getEditorState();
      if (!state) return;
      const { from, to } = state.selection.main;
      a.applyEdit(fenceBlock({ doc: state.doc, from, to }, mark));
    });
  const setBlock = (type: BlockType) =>
    withEditor((a) => {
      const state = a.getEditorState();
      if (state) {
        const { from, to } = state.selection.main;
        const edit = convertBlockType({ doc: state.doc, from, to }, type);
        if (edit) a.applyEdit(edit);
      }
      a.focus();
    });
  // none -> 1 -> 2 -> 3 -> none
  const cycleHeading = withEditor((a) => {
    const state = a.getEditorState();
    const level = state ? Number(/^h(\d)$/.exec(blockTypeAt(state.doc, state.selection.main.head) ?? "")?.[1] ?? 0) : 0;
    runFormatCommand(a, level >= 3 ? `editor.heading${level}` : `editor.heading${level + 1}`);
  });

  const doc = variant === "doc";
  const fine = layout.fine;
  const items: ToolbarItem[] = [];
  const add = (item: ToolbarItem | false | undefined) => item && items.push(item);
  add(!(doc && fine) && { id: "heading", label: t("editor.format-heading"), active: snap.format.heading, onClick: cycleHeading });
  add({ id: "todo", label: t("editor.format-todo"), active: snap.format.todo, onClick: command("editor.todo") });
  add(!(doc && fine) && { id: "list", label: t("editor.format-list"), active: snap.format.list, onClick: command("editor.bullet-list") });
  add(!(doc && fine) && { id: "ordered", label: t("editor.format-ordered-list"), active: snap.format.orderedList, onClick: command("editor.ordered-list") });
  add({ id: "quote", label: t("editor.format-quote"), active: snap.format.quote, onClick: command("editor.quote") });
  add({ id: "indent", label: t("editor.format-indent"), onClick: withEditor((a) => a.indent()) });
  add({ id: "outdent", label: t("editor.format-outdent"), onClick: withEditor((a) => a.outdent()) });
  add(
    doc &&
      fine && {
        id: "list-type",
        label: t("editor.format-list"),
        active: snap.format.list || snap.format.orderedList,
        render: () => (
          <BarMenu key="list-type" id="list-type" label={t("editor.format-list")} active={snap.format.list || snap.format.orderedList} testId="toolbar-list-picker">
            {(close) =>
              (
                [
                  ["ordered", "editor.block-ordered", "1. ", "editor.ordered-list", snap.format.orderedList],
                  ["bullet", "editor.block-bullet", "- ", "editor.bullet-list", snap.format.list],
                ] as const
              ).map(([id, key, mark, cmd, on]) => (
                <MenuRow
                  key={id}
                  id={`list-${id}`}
                  label={t(key)}
                  mark={mark}
                  checked={on}
                  onChoose={() => {
                    close();
                    command(cmd)();
                    props.actions()?.focus();
                  }}
                />
              ))
            }
          </BarMenu>
        ),
      },
  );
  add({ id: "bold", label: t("editor.format-bold"), active: snap.format.bold, onClick: withEditor((a) => runToolbarBold(a)) });
  add({ id: "italic", label: t("editor.format-italic"), onClick: command("editor.italic") });
  add({ id: "underline", label: t("editor.format-underline"), onClick: command("editor.underline") });
  add({ id: "strike", label: t("editor.format-strike"), onClick: command("editor.strike") });
  add({ id: "inline-code", label: t("editor.format-inline-code"), onClick: command("editor.inline-code") });
  add({ id: "inline-math", label: t("editor.format-inline-math"), onClick: wrapWith("$") });
  add({
    id: "color",
    label: t("editor.format-text-color"),
    render: () => (
      <BarMenu key="color" id="color" label={t("editor.format-text-color")}>
        {(close) => (
          <ColorPicker
            className="flex flex-col gap-1 p-1"
            onPick={(property, color) => {
              close();
              const a = props.actions();
              if (a) applyColor(a, property, color);
              a?.focus();
            }}
          />
        )}
      </BarMenu>
    ),
  });
  add({ id: "tag", label: t("editor.insert-tag"), onClick: withEditor((a) => a.insertText("#")) });
  add({ id: "link", label: t("tooltip.link-memo"), disabled: props.saving, onClick: command("editor.wiki-link") });
  add(!!props.linkEditor && { id: "insert-link", label: t("editor.insert-link"), onClick: props.linkEditor });
  add({ id: "table", label: t("editor.table.insertTable"), onClick: withEditor((a) => a.openTablePicker()) });
  add({ id: "footnote", label: t("editor.insert-footnote"), onClick: withEditor((a) => a.insertFootnote()) });
  add({ id: "image", label: t("editor.insert-image"), busy: props.uploading, onClick: props.pickers.openPictures });
  add(snap.format.imageLink && { id: "save-image", label: t("editor.save-remote-image"), onClick: props.saveImage });
  add({ id: "file", label: t("editor.insert-file"), onClick: props.pickers.openDocuments });
  add(
    !!props.videoLink && {
      id: "video",
      label: t("editor.insert-video"),
      submenu: [
        { id: "video-upload", label: t("editor.video-upload"), onClick: props.pickers.openVideos },
        { id: "video-link", label: t("editor.insert-video-link"), onClick: props.videoLink },
      ],
    },
  );
  add(
    !!props.ai &&
      !fine && {
        id: "ai",
        label: t("editor.ai"),
        render: () => <AiMenu key="ai" actions={props.actions} onPolish={props.ai!.polish} onRecommendTags={props.ai!.recommendTags} />,
      },
  );
  add({ id: "code", label: t("editor.format-code-block"), onClick: fence("```") });
  add({ id: "block-math", label: t("editor.format-block-math"), onClick: fence("$$") });
  add(!!props.scan && { id: "ocr", label: t(props.scan.loading ? "editor.scan-text-loading" : "editor.scan-text"), busy: props.scan.loading, disabled: props.scan.loading, onClick: props.scan.open });
  add(!(fine && props.paneMainWithoutDesk) && { id: "search", label: t("editor.find"), onClick: withEditor((a) => a.openSearch()) });
  add(snap.canProperties && { id: "properties", label: t(snap.properties ? "editor.hide-properties" : "editor.show-properties"), active: snap.properties, onClick: withEditor((a) => a.toggleProperties()) });
  add(!!props.outline && { id: "outline", label: t("common.outline"), onClick: props.outline });
  const historyHost = doc && fine ? (props.paneSlots?.history ?? null) : null;
  const history: ToolbarItem[] = [
    { id: "undo", label: t("common.undo"), disabled: snap.undo === 0, onClick: withEditor((a) => a.undo()) },
    { id: "redo", label: t("common.redo"), disabled: snap.redo === 0, onClick: withEditor((a) => a.redo()) },
  ];
  if (!historyHost) items.push(...history);

  const byId = new Map(items.map((i) => [i.id, i]));
  const canHide = fine;
  const hideItem: ToolbarItem = { id: HIDE_TOOLBAR_ITEM, label: t("editor.hide-toolbar"), onClick: () => props.setHidden(true) };

  let bar: ToolbarItem[] = items;
  let more: ReturnType<typeof splitOverflow<ToolbarItem>>["more"] = [];
  if (layout.phone) {
    bar = [
      ...["undo", "redo", "tag", "link", "todo"].map((id) => byId.get(id)).filter((i): i is ToolbarItem => !!i),
      { id: "format-grid", label: t(gridOpen ? "editor.keyboard-back" : "editor.format-grid"), active: gridOpen, onClick: () => setGridOpen((o) => !o) },
      { id: "dismiss-keyboard", label: t("editor.dismiss-keyboard"), onClick: props.onDismissKeyboard ?? (() => (document.activeElement as HTMLElement | null)?.blur?.()) },
    ];
  } else if (fine && variant !== "compose") {
    ({ bar, more } = splitOverflow(items, { effective: props.effective, apple, hideItem: canHide ? hideItem : undefined }));
  } else if (layout.touchOrder) {
    bar = sortForTouch(items);
  }

  const afterPress = () => props.actions()?.focus();
  const runItem = (item: ToolbarItem) => {
    item.onClick?.();
  };

  const button = (item: ToolbarItem) => {
    if (item.render) return item.render() as ReactNode;
    if (item.submenu) {
      return (
        <BarMenu key={item.id} id={item.id} label={item.label} disabled={item.disabled}>
          {(close) =>
            item.submenu!.map((s) => (
              <MenuRow
                key={s.id}
                id={s.id}
                label={s.label}
                onChoose={() => {
                  close();
                  runItem(s);
                }}
              />
            ))
          }
        </BarMenu>
      );
    }
    return (
      <button
        key={item.id}
        type="button"
        data-toolbar-item={item.id}
        data-testid={item.id === "ocr" ? "composer-scan-text" : undefined}
        aria-label={item.label}
        title={item.label}
        aria-pressed={item.active === undefined ? undefined : item.active}
        disabled={item.disabled}
        className={`flex h-8 min-w-8 shrink-0 items-center justify-center rounded-md px-1.5 text-sm hover:bg-secondary disabled:opacity-40 ${item.active ? "bg-secondary text-foreground" : "text-muted-foreground"}`}
        onClick={() => runItem(item)}
      >
        {item.busy ? <Spinner size="sm" /> : itemIcon(item.id)}
      </button>
    );
  };

  const scroller = useRef<HTMLDivElement>(null);
  const [fade, setFade] = useState({ left: false, right: false });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setFade({ left: el.scrollLeft > 1, right: el.scrollLeft + el.clientWidth < el.scrollWidth - 1 });
    // a vertical wheel turn scrolls an overflowing bar sideways
    const onWheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY;
    };
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    el.addEventListener("wheel", onWheel, { passive: false });
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener("scroll", measure);
      el.removeEventListener("wheel", onWheel);
      ro?.disconnect();
    };
  }, [props.hidden, layout.phone]);

  const statusHost = doc ? (props.paneSlots?.status ?? null) : null;
  const status = props.autosave && (
    <span className="memo-composer__status text-xs text-muted-foreground" data-testid="composer-status" data-status={props.status}>
      {t(props.status === "saving" ? "editor.saving" : props.status === "unsaved" ? "editor.unsaved" : "common.saved")}
    </span>
  );
  // In the pane's header; presses there keep the editor's focus as on the bar.
  const headerParts = (
    <>
      {statusHost && status && createPortal(status, statusHost)}
      {historyHost && createPortal(<span className="flex items-center" onMouseDown={(e) => e.preventDefault()}>{history.map(button)}</span>, historyHost)}
    </>
  );

  const right = (
    <div className="flex shrink-0 items-center gap-2">
      {headerParts}
      {!statusHost && status}
      {props.voice && !layout.phone && !props.hidden && (
        <button
          type="button"
          data-toolbar-item="voice"
          data-testid="voice-edit-start"
          aria-label={t("voice-edit.start")}
          title={t("voice-edit.start")}
          disabled={props.voice.disabled}
          className="flex h-8 min-w-8 shrink-0 items-center justify-center gap-1 rounded-md px-1.5 text-sm text-muted-foreground hover:bg-secondary disabled:opacity-40"
          onClick={props.voice.start}
        >
          {itemIcon("voice")}
          {!layout.narrow && <span className="text-xs">{t("voice-edit.start")}</span>}
        </button>
      )}
      {!props.autosave && (
        <>
          {props.onCancel && (
            <button type="button" className="memo-composer__cancel rounded-md px-3 py-1 text-sm hover:bg-secondary" onClick={props.onCancel}>
              {t("common.cancel")}
            </button>
          )}
          <SendButton saving={props.saving} disabled={props.saving || props.loading || props.uploading} wide={!layout.narrow} onSend={props.onSend} />
        </>
      )}
    </div>
  );

  // presses keep the editor's focus
  const keepFocus = {
    onMouseDown: (e: React.MouseEvent) => {
      if ((e.target as HTMLElement).closest("input, textarea")) return;
      e.preventDefault();
      props.onPress();
    },
    onTouchStart: () => props.onPress(),
  };

  if (props.voice?.tray) {
    return (
      <div className="memo-composer__bar flex items-center gap-2" role="toolbar" data-layout="voice" {...keepFocus}>
        {props.voice.tray}
      </div>
    );
  }

  if (props.hidden) {
    return (
      <div className="memo-composer__bar flex items-center gap-2" role="toolbar" data-layout="hidden" {...keepFocus}>
        {props.leading}
        <button type="button" data-toolbar-item="show-toolbar" className="rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-secondary" onClick={() => props.setHidden(false)}>
          {t("editor.show-toolbar")}
        </button>
        <span className="flex-1" />
        {right}
      </div>
    );
  }

  const layoutName = layout.phone ? "phone" : fine ? "mouse" : layout.touchOrder ? "touch" : "wide";
  const blockLabel = snap.block ? t(BLOCK_TYPE_LABELS[snap.block]) : t("editor.block-type");
  return (
    <>
      <div className="memo-composer__bar flex items-center gap-2" role="toolbar" data-layout={layoutName} {...keepFocus}>
        {props.leading}
        <div
          ref={scroller}
          className="flex min-w-0 flex-1 items-center gap-0.5 overflow-x-auto [scrollbar-width:none]"
          data-fade-left={fade.left || undefined}
          data-fade-right={fade.right || undefined}
          style={{
            maskImage: fade.left || fade.right ? `linear-gradient(to right, ${fade.left ? "transparent" : "black"}, black 24px, black calc(100% - 24px), ${fade.right ? "transparent" : "black"})` : undefined,
          }}
        >
          {doc && fine && (
            <BarMenu id="block-type" label={blockLabel} testId="toolbar-block-type" button={<span className="px-1 text-xs font-semibold">{snap.block ? BLOCK_MARKS[snap.block] : "T"}</span>}>
              {(close) =>
                BLOCK_TYPES.map((type) => (
                  <MenuRow
                    key={type}
                    id={`block-${type}`}
                    label={t(BLOCK_TYPE_LABELS[type])}
                    mark={BLOCK_MARKS[type]}
                    checked={snap.block === type}
                    onChoose={() => {
                      close();
                      setBlock(type)();
                    }}
                  />
                ))
              }
            </BarMenu>
          )}
          {bar.map((item, i) => {
            const sep = separatorBefore(item.id, i + (doc && fine ? 1 : 0), layout);
            return (
              <span key={item.id} className="flex shrink-0 items-center">
                {sep === "gap" && <span className="w-2.5" aria-hidden="true" />}
                {sep === "line" && <span className="mx-1 h-4 w-px bg-border" aria-hidden="true" data-separator="line" />}
                {button(item)}
              </span>
            );
          })}
          {more.length > 0 && <MoreMenu groups={more} onChoose={(item) => { runItem(item); if (item.id !== HIDE_TOOLBAR_ITEM) afterPress(); }} />}
        </div>
        {right}
      </div>
      {layout.phone && gridOpen && (
        <FormatGrid
          items={byId}
          actions={props.actions}
          dictation={props.dictation}
          onDone={() => {
            setGridOpen(false);
            props.actions()?.focus();
          }}
        />
      )}
    </>
  );
}

function MoreMenu(props: { groups: ReturnType<typeof splitOverflow<ToolbarItem>>["more"]; onChoose(item: ToolbarItem): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [nested, setNested] = useState<string | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const close = useMemo(
    () => () => {
      setOpen(false);
      setNested(null);
    },
    [],
  );
  const choose = (item: ToolbarItem) => {
    close();
    props.onChoose(item);
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        data-toolbar-item="more"
        data-testid="toolbar-more"
        aria-label={t("common.more")}
        title={t("common.more")}
        aria-haspopup="menu"
        aria-expanded={open}
        className="flex h-8 min-w-8 shrink-0 items-center justify-center rounded-md px-1.5 text-sm text-muted-foreground hover:bg-secondary"
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span aria-hidden="true">⋯</span>
      </button>
      {open && (
        <Popup anchor={anchor} onClose={close} className="min-w-56" testId="toolbar-more-menu">
          {props.groups.map((group, g) => (
            <div key={g} role="group">
              {g > 0 && <div role="separator" className="my-1 h-px bg-border" />}
              {group.map(({ item, shortcut }) =>
                item.submenu ? (
                  <div key={item.id}>
                    <MenuRow id={item.id} label={item.label} shortcut="›" disabled={item.disabled} onChoose={() => setNested((n) => (n === item.id ? null : item.id))} />
                    {nested === item.id && (
                      <div role="menu" className="ml-6 border-l border-border pl-1">
                        {item.submenu.map((s) => (
                          <MenuRow key={s.id} id={s.id} label={s.label} onChoose={() => choose(s)} />
                        ))}
                      </div>
                    )}
                  </div>
                ) : (
                  <MenuRow key={item.id} id={item.id} label={item.label} shortcut={shortcut} disabled={item.disabled} onChoose={() => choose(item)} />
                ),
              )}
            </div>
          ))}
        </Popup>
      )}
    </>
  );
}

function SendButton(props: { saving: boolean; disabled: boolean; wide: boolean; onSend(): void }) {
  const { t } = useTranslation();
  const touched = useRef(false);
  const label = t(props.saving ? "editor.saving" : "editor.send");
  return (
    <button
      type="button"
      className="memo-composer__send flex h-8 min-w-8 items-center justify-center gap-1 rounded-full bg-primary px-2.5 text-sm font-medium text-primary-foreground hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50"
      data-testid="composer-send"
      title={label}
      aria-label={label}
      disabled={props.disabled}
      onTouchEnd={(e) => {
        // on touch the save fires here; the click that follows is ignored
        e.preventDefault();
        touched.current = true;
        if (!props.disabled) props.onSend();
      }}
      onClick={() => {
        if (touched.current) {
          touched.current = false;
          return;
        }
        props.onSend();
      }}
    >
      {props.saving ? <Spinner size="sm" /> : <span aria-hidden="true">➤</span>}
      {props.wide && <span>{label}</span>}
    </button>
  );
}
