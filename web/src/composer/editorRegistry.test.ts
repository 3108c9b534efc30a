import { afterEach, describe, expect, it, vi } from "vitest";
import type { EditorActions } from "../editor/host";
import {
  activeEditorViewState,
  getActiveEditor,
  getPaneEditor,
  hasEditors,
  notifyEditorsChanged,
  registerEditor,
  setActiveEditor,
  setPaneEditor,
  subscribePaneEditor,
  editorRegistry,
  type RegisteredEditor,
} from "./editorRegistry";

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
  setPaneEditor(null);
});

function entry(id: string, source = false): RegisteredEditor {
  return {
    id,
    editFormat: () => undefined,
    flushForHost: async () => undefined,
    view: { sourceMode: () => source, canToggleSourceMode: () => true, toggleSourceMode: () => undefined },
  };
}

function register(e: RegisteredEditor): () => void {
  const stop = registerEditor(e);
  cleanups.push(stop);
  return stop;
}

describe("editor registry", () => {
  it("keeps the first editor active, follows focus, and falls back to the last entry still registered", () => {
    const a = entry("a");
    const b = entry("b", true);
    register(a);
    const stopB = register(b);
    expect(getActiveEditor()).toBe(a);
    setActiveEditor("b");
    expect(getActiveEditor()).toBe(b);
    expect(activeEditorViewState()).toEqual({ sourceMode: true, canToggleSourceMode: true });
    stopB();
    expect(editorRegistry.active()).toBeNull();
    expect(getActiveEditor()).toBe(a);
  });

  it("replaces an entry in place, and a late unregister of the old one leaves the new one", () => {
    const stopOld = register(entry("x"));
    register(entry("y"));
    const fresh = entry("x");
    register(fresh);
    expect(editorRegistry.all().map((e) => e.id)).toEqual(["x", "y"]);
    stopOld();
    expect(editorRegistry.get("x")).toBe(fresh);
  });

  it("notifies listeners on changes only, in order, and never for an unknown id", () => {
    const calls: string[] = [];
    cleanups.push(editorRegistry.subscribe(() => calls.push("first")));
    cleanups.push(editorRegistry.subscribe(() => calls.push("second")));
    register(entry("p"));
    register(entry("q"));
    calls.length = 0;
    setActiveEditor("nope");
    setActiveEditor("p");
    expect(calls).toEqual([]);
    setActiveEditor("q");
    notifyEditorsChanged();
    expect(calls).toEqual(["first", "second", "first", "second"]);
  });

  it("reports no editors and false flags when empty", () => {
    expect(hasEditors()).toBe(false);
    expect(getActiveEditor()).toBeNull();
    expect(activeEditorViewState()).toEqual({ sourceMode: false, canToggleSourceMode: false });
  });
});

describe("pane editor holder", () => {
  it("stores the control object and notifies only when it changes", () => {
    const control = {} as EditorActions;
    const listener = vi.fn();
    cleanups.push(subscribePaneEditor(listener));
    setPaneEditor(control);
    setPaneEditor(control);
    expect(getPaneEditor()).toBe(control);
    setPaneEditor(undefined);
    expect(getPaneEditor()).toBeNull();
    setPaneEditor(null);
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
