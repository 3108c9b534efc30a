// Services of other subsystems that the frame calls. Each subsystem installs its implementation at
// start-up with `provideNeighbours`; until one does, the frame gets the neutral behaviour below
// (nothing to sync, nothing to flush, no app lock configured, no update known).
import type { ComponentType, ReactNode } from "react";

export interface SyncServices {
  /** The user whose rows the local store reads and writes; null clears it. */
  setSyncUser(userName: string | null): void;
  ensureDeviceId(userName: string): Promise<void>;
  startTriggers(userName: string): void;
  stopTriggers(): void;
  /** Answers whether anything changed. */
  initialSync(userName: string): Promise<boolean>;
  requestSync(delayMs: number): void;
  /** Whether a sync cycle may run now (online and idle). */
  canSyncNow(): boolean;
  syncNow(): void;
  /** Was the sync user asked for before it was set (the lists must reload)? */
  takeUserAskedEarly(): boolean;
  invalidateMemoLists(): void;
  /** Sends the memo's unsent local edits now and waits; answers whether none are left unsent. */
  pushMemo(name: string): Promise<boolean>;
  /** Whether the first download into the local mirror runs now, and a way to hear when that changes. */
  initialSyncRunning(): boolean;
  subscribeInitialSync(listener: () => void): () => void;
}

export interface EditorServices {
  /** Writes every registered editor and draft; resolves within the timeout whatever happens. */
  flushAll(timeoutMs: number): Promise<void>;
  /** The memo editor used by the in-page quick-memo dialog. */
  QuickMemoEditor?: ComponentType<QuickMemoEditorProps>;
}

export interface QuickMemoEditorProps {
  cacheKey: string;
  initialContent: string;
  placeholder: string;
  autoStartVoice: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export interface AppLockServices {
  /** "unconfigured", "locked" or "unlocked" once hydrated; null before. */
  status(): "unconfigured" | "locked" | "unlocked" | null;
  subscribe(listener: () => void): () => void;
  lockNow(): void;
  clearStoredRecord(): Promise<void>;
}

export interface AppUpdateServices {
  status(): "idle" | "checking" | "available" | "downloading" | "ready" | "error";
  subscribe(listener: () => void): () => void;
  /** Opens the update dialog when an update is known, else checks now; answers false when none was found. */
  openOrCheck(): Promise<boolean>;
}

export interface ReviewServices {
  prefetchReviewCard(): void;
  hasWalkSession(): boolean;
  prefetchWalkIndex(): Promise<void>;
}

export interface DeskSummary {
  draftUid: string;
  sourceTitle: string;
}

export interface WorkspaceServices {
  /** The writing desk's draft in progress, if any. */
  deskSummary(): DeskSummary | null;
  subscribeDesk(listener: () => void): () => void;
}

export interface InboxServices {
  unreadCount(): number;
  subscribe(listener: () => void): () => void;
  /** Archives every unread message. */
  markAllRead(): Promise<void>;
}

/** Components of other parts shown inside the frame; absent ones leave their place empty. */
export interface FrameSlots {
  TagTree?: ComponentType<{ readOnly: boolean }>;
  UpdateCard?: ComponentType;
  LockScreen?: ComponentType;
  /** The lock screen of note windows and the quick-memo window. */
  WindowLockScreen?: ComponentType;
  SelectionDock?: ComponentType;
  WorkspaceHost?: ComponentType<{ children: ReactNode }>;
  SettingsSection?: ComponentType<{ section: string; scrollTarget?: string }>;
  InboxContent?: ComponentType<{ filter: "all" | "unread" }>;
  ImagePreview?: ComponentType;
  MenuActionListener?: ComponentType;
  /** Dialogs that menus outside an editor open (save as template). */
  MenuDialogs?: ComponentType;
}

export interface Neighbours {
  sync: SyncServices;
  editor: EditorServices;
  appLock: AppLockServices;
  appUpdate: AppUpdateServices;
  review: ReviewServices;
  workspace: WorkspaceServices;
  inbox: InboxServices;
  slots: FrameSlots;
}

const noopSubscribe = () => () => {};

export const neighbours: Neighbours = {
  sync: {
    setSyncUser() {},
    async ensureDeviceId() {},
    startTriggers() {},
    stopTriggers() {},
    async initialSync() {
      return false;
    },
    requestSync() {},
    canSyncNow: () => false,
    syncNow() {},
    takeUserAskedEarly: () => false,
    invalidateMemoLists() {},
    // Without the sync engine every write goes to the server directly.
    async pushMemo() {
      return true;
    },
    initialSyncRunning: () => false,
    subscribeInitialSync: noopSubscribe,
  },
  editor: {
    async flushAll() {},
  },
  appLock: {
    status: () => "unconfigured",
    subscribe: noopSubscribe,
    lockNow() {},
    async clearStoredRecord() {},
  },
  appUpdate: {
    status: () => "idle",
    subscribe: noopSubscribe,
    async openOrCheck() {
      return false;
    },
  },
  review: {
    prefetchReviewCard() {},
    hasWalkSession: () => false,
    async prefetchWalkIndex() {},
  },
  workspace: {
    deskSummary: () => null,
    subscribeDesk: noopSubscribe,
  },
  inbox: {
    unreadCount: () => 0,
    subscribe: noopSubscribe,
    async markAllRead() {},
  },
  slots: {},
};

export function provideNeighbours(patch: { [K in keyof Neighbours]?: Partial<Neighbours[K]> }): void {
  for (const key of Object.keys(patch) as (keyof Neighbours)[]) {
    Object.assign(neighbours[key], patch[key]);
  }
}
