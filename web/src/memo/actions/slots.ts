// Entries other capabilities add to the memo action menu. Each named slot is filled once, by the page's
// composition root (web/src/frame/boot/wiring.ts); an empty slot leaves its entries out of the menu.
import type { Memo } from "@quorvale/proto";

export interface SlotContext {
  /** The memo cannot be changed by this user, or is in the bin, or is a comment. */
  readonly: boolean;
  /** Where the menu sits. */
  hostPage: HostPage;
  t: (key: string, options?: Record<string, unknown>) => string;
}

export type HostPage = "list" | "archive" | "detail" | "pane" | "review";

export interface SlotEntry {
  /** Unique within the menu. */
  id: string;
  label: string;
  run(memo: Memo): void | Promise<void>;
}

/**
 * ai: the AI tools' entries (tag recommendation, article, Luhmann card) for editable memos;
 * template: "save as template"; scan: text recognition into the memo; share: the share dialog.
 */
export type MenuSlotName = "ai" | "template" | "scan" | "share";

export type MenuSlot = (memo: Memo, ctx: SlotContext) => SlotEntry[];

const slots: Partial<Record<MenuSlotName, MenuSlot>> = {};

export function provideMemoMenuSlots(fill: Partial<Record<MenuSlotName, MenuSlot>>): void {
  Object.assign(slots, fill);
}

/** The entries of one slot for this memo; a failing slot offers nothing rather than breaking the menu. */
export function slotEntries(name: MenuSlotName, memo: Memo, ctx: SlotContext): SlotEntry[] {
  const slot = slots[name];
  if (!slot) return [];
  try {
    return slot(memo, ctx);
  } catch (e) {
    console.error(`memo menu slot ${name} failed`, e);
    return [];
  }
}
