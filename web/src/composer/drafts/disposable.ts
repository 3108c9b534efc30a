// Memos a composer created empty when it opened; the pane deletes them again when the user leaves them
// empty. Every operation reads the stored list afresh: other windows change it too.

import type { DraftStorage } from "./store";

export const DISPOSABLE_KEY = "quorvale-disposable-card";
export const DISPOSABLE_LIMIT = 20;

export interface DisposableCard {
  username: string;
  name: string;
}

export interface DisposableList {
  add(username: string, name: string): void;
  remove(name: string): void;
  take(name: string): boolean;
  all(): DisposableCard[];
}

export function createDisposableList(storage: () => DraftStorage | null = () => (typeof localStorage === "undefined" ? null : localStorage)): DisposableList {
  function read(): DisposableCard[] {
    let raw: string | null;
    try {
      raw = storage()?.getItem(DISPOSABLE_KEY) ?? null;
    } catch {
      return [];
    }
    if (raw === null) return [];
    try {
      const v = JSON.parse(raw) as unknown;
      if (!Array.isArray(v)) throw new Error("not a list");
      return v.filter(
        (e): e is DisposableCard =>
          !!e && typeof e === "object" && typeof e.username === "string" && !!e.username && typeof e.name === "string" && !!e.name,
      ).map((e) => ({ username: e.username, name: e.name }));
    } catch {
      try {
        storage()?.removeItem(DISPOSABLE_KEY);
      } catch {
        // nothing more to do with a storage that refuses
      }
      return [];
    }
  }

  function write(list: DisposableCard[]): void {
    const s = storage();
    if (!s) return;
    if (list.length === 0) s.removeItem(DISPOSABLE_KEY);
    else s.setItem(DISPOSABLE_KEY, JSON.stringify(list));
  }

  return {
    add(username, name) {
      const list = read().filter((e) => e.name !== name);
      list.push({ username, name });
      write(list.slice(-DISPOSABLE_LIMIT));
    },
    remove(name) {
      const list = read();
      const next = list.filter((e) => e.name !== name);
      if (next.length !== list.length) write(next);
    },
    take(name) {
      const list = read();
      const next = list.filter((e) => e.name !== name);
      if (next.length === list.length) return false;
      write(next);
      return true;
    },
    all: read,
  };
}

export const disposableCards = createDisposableList();
