// Sends the page's menu model to the shell: the first at once, later ones 120 ms after the last
// change, never one equal to the model sent last.

import type { MenuNode } from "./builder";

export const MENU_SEND_DELAY_MS = 120;

export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((v, i) => deepEqual(v, bb[i]));
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  return (
    ka.length === kb.length &&
    ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && deepEqual((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
  );
}

export class MenuSender {
  private lastSent: MenuNode[] | null = null;
  private pending: MenuNode[] | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly sendToShell: (menus: MenuNode[]) => Promise<unknown>) {}

  update(menus: MenuNode[]): void {
    if (this.lastSent === null && this.timer === null) {
      this.send(menus);
      return;
    }
    this.pending = menus;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const next = this.pending;
      this.pending = null;
      if (next) this.send(next);
    }, MENU_SEND_DELAY_MS);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
  }

  private send(menus: MenuNode[]): void {
    if (this.lastSent !== null && deepEqual(menus, this.lastSent)) return;
    this.lastSent = menus;
    this.sendToShell(menus).catch((e: unknown) => console.error("[app-menu] sync_app_menu failed:", e));
  }
}
