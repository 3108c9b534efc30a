// The page's own native window (through the shell's window service) and note windows.
import { currentWindowLabel, inShell, invoke, listen } from "./bridge";
import { noteWindowMode } from "./platform";

/** Opens the memo in a window of its own: a note window in the shell, a new tab in a browser. */
export async function openNoteWindow(name: string): Promise<void> {
  const uid = name.replace(/^memos\//, "");
  if (!uid) return;
  if (noteWindowMode === "native") {
    try {
      await invoke("open_note_window", { name: `memos/${uid}` });
    } catch (e) {
      console.warn("[native] openNoteWindow failed", e);
    }
    return;
  }
  if (noteWindowMode === "browser") window.open(`${window.location.origin}/memos/${encodeURIComponent(uid)}`, "_blank", "noopener,noreferrer");
}

/** Whether a memo can be opened in its own window from here (never from inside a note window). */
export function canOpenNoteWindow(): boolean {
  if (noteWindowMode === "none") return false;
  return !(inShell() && currentWindowLabel().startsWith("note-window-"));
}

const windowCommand = <T = null>(cmd: string, args: Record<string, unknown> = {}) => invoke<T>(`plugin:window|${cmd}`, args);

/** What a page may do to its own window. */
export const ownWindow = {
  close: () => windowCommand("close"),
  hide: () => windowCommand("hide"),
  minimize: () => windowCommand("minimize"),
  toggleMaximize: () => windowCommand("toggle_maximize"),
  isMaximized: () => windowCommand<boolean>("is_maximized"),
  isVisible: () => windowCommand<boolean>("is_visible"),
  setAlwaysOnTop: (value: boolean) => windowCommand("set_always_on_top", { value }),
  startDragging: () => windowCommand("start_dragging"),
  /** The native window gained (true) or lost (false) the focus. */
  onFocusChanged: (handler: (focused: boolean) => void) => listen("window-focus-changed", (p) => handler(p === true)),
  onResized: (handler: () => void) => listen("window-resized", () => handler()),
};

export const noteWindowCommands = {
  reveal: () => invoke("reveal_note_window"),
  close: () => invoke("close_note_window"),
  updateTitle: (title: string) => invoke("update_note_window_title", { title }),
};
