// What a workspace tells the lists and cards inside it: which memo its object pane shows and how to open
// one there. Outside a workspace the context is null and cards behave as on any page.
import { createContext, useContext } from "react";
import type { LocalFile } from "../attachments/types";

/** A new memo from the new-memo menus: its first text, its files, where the caret starts, the template it came from. */
export interface ComposeRequest {
  seed?: string;
  localFiles?: LocalFile[];
  caret?: number;
  template?: { id: string; name: string };
  voice?: boolean;
  /** A blank request takes the user's default template. */
  applyDefault?: boolean;
}

export interface PaneContextValue {
  /** "list": the list pane of the workspace; "object": the object pane itself. */
  scope: "list" | "object";
  paneMemoName: string | null;
  split: boolean;
  desk: boolean;
  openInPane(name: string, hl?: string, opts?: { clearFilters?: boolean }): void;
  /** Opens the memo and asks the pane to edit it. */
  openInPaneEditing(name: string, opts?: { voice?: boolean; caret?: number; template?: unknown }): void;
  /** Creates a memo and opens it for editing; answers its name, nothing when it failed or one is running. */
  compose?(request: ComposeRequest): Promise<string | undefined>;
  openDesk(name: string): void;
  /** Opens the memo and remembers where the click was, so a second press there edits it. */
  openFromCard(name: string, x: number, y: number): void;
  /** Places in the object pane's header where its main editor shows its save status and its undo and redo. */
  slots?: PaneSlots;
}

export interface PaneSlots {
  status: HTMLElement | null;
  history: HTMLElement | null;
}

export const PaneContext = createContext<PaneContextValue | null>(null);

export const usePane = () => useContext(PaneContext);
