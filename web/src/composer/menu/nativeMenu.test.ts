import { describe, expect, it, vi } from "vitest";
import type { MenuEntry } from "./entries";
import { createGlyphPixels, GLYPH_BYTES } from "./glyphPixels";
import { MENUS_PER_KEY, createNativeMenus, type NativeMenuEntry, type NativeMenuEnv, type NativeMenuService } from "./nativeMenu";

/** A shell that records built menus and answers each popup with what the test scripts. */
function fakeShell() {
  let next = 1;
  const built = new Map<number, NativeMenuEntry[]>();
  const released: number[] = [];
  const answers: Array<(handle: number) => Promise<string | null>> = [];
  const service: NativeMenuService = {
    create: vi.fn(async (entries) => {
      built.set(next, entries);
      return next++;
    }),
    popup: vi.fn(async (handle) => (answers.shift() ?? (async () => null))(handle)),
    release: vi.fn(async (handle) => void released.push(handle)),
  };
  /** The next popup picks the item with this label (null: closed without a pick). */
  const pick = (label: string | null) =>
    answers.push(async (handle) => {
      if (label === null) return null;
      const find = (list: NativeMenuEntry[]): string | null => {
        for (const e of list) {
          if ((e.kind === "item" || e.kind === "check") && e.label === label) return e.id;
          if (e.kind === "submenu") {
            const inner = find(e.entries);
            if (inner) return inner;
          }
        }
        return null;
      };
      return find(built.get(handle)!);
    });
  return { service, built, released, answers, pick };
}

function setup(over: { dark?: () => boolean; glyph?: NativeMenuEnv["glyph"] } = {}) {
  const shell = fakeShell();
  const menus = createNativeMenus({
    service: shell.service,
    windowLabel: () => "main",
    language: () => "en",
    dark: over.dark ?? (() => false),
    glyph: over.glyph ?? (async () => new Uint8Array(GLYPH_BYTES)),
  });
  return { shell, menus };
}

const item = (text: string, onSelect = () => {}, extra: Partial<Extract<MenuEntry, { kind: "item" }>> = {}): MenuEntry => ({ kind: "item", text, onSelect, ...extra });

describe("native menus", () => {
  it("reuses one built menu for the same entries and builds anew when they, the shape or dark mode change", async () => {
    let dark = false;
    const { shell, menus } = setup({ dark: () => dark });
    const show = (entries: MenuEntry[], shape?: string) => menus.show({ id: "editor", entries, x: 1, y: 2, shape });
    await show([item("Undo"), { kind: "separator" }, item("Redo")]);
    await show([item("Undo", () => {}), { kind: "separator" }, item("Redo")]);
    expect(shell.service.create).toHaveBeenCalledTimes(1);
    await show([item("Undo", () => {}, { enabled: false }), { kind: "separator" }, item("Redo")]);
    await show([item("Undo"), { kind: "separator" }, item("Redo")], "table");
    dark = true;
    await show([item("Undo"), { kind: "separator" }, item("Redo")]);
    expect(shell.service.create).toHaveBeenCalledTimes(4);
    expect(shell.service.popup).toHaveBeenLastCalledWith(4, 1, 2);
  });

  it("runs the entry at the chosen path among the entries registered last, only when it is enabled", async () => {
    const { shell, menus } = setup();
    const first = vi.fn();
    const current = vi.fn();
    const off = vi.fn();
    const entries = (run: () => void): MenuEntry[] => [
      item("Off", off, { enabled: false }),
      { kind: "submenu", text: "Search", entries: [item("Google", run)] },
    ];
    shell.pick("Google");
    await menus.show({ id: "editor", entries: entries(first), x: 0, y: 0 });
    expect(first).toHaveBeenCalledTimes(1);
    expect(shell.built.get(1)![1]).toMatchObject({ kind: "submenu", entries: [{ id: 'quorvale-context:["main","editor"]:1.0' }] });

    // An answer for a menu whose entries were registered again runs the new entry at that path.
    menus.show({ id: "editor", entries: entries(current), x: 0, y: 0 });
    expect(menus.dispatch('quorvale-context:["main","editor"]:1.0')).toBe(true);
    expect(current).toHaveBeenCalledTimes(1);
    expect(first).toHaveBeenCalledTimes(1);
    expect(menus.dispatch('quorvale-context:["main","editor"]:0')).toBe(false);
    expect(menus.dispatch('quorvale-context:["main","editor"]:1')).toBe(false);
    expect(menus.dispatch('quorvale-context:["main","other"]:1.0')).toBe(false);
    expect(off).not.toHaveBeenCalled();
  });

  it("keeps 12 menus per key, evicting the least recently used and releasing it only after its popup ends", async () => {
    const { shell, menus } = setup();
    let closeFirst!: (v: string | null) => void;
    shell.answers.push(() => new Promise((resolve) => (closeFirst = resolve)));
    const firstShown = menus.show({ id: "card", entries: [item("m0")], x: 0, y: 0 });
    for (let i = 1; i < MENUS_PER_KEY; i++) await menus.show({ id: "card", entries: [item(`m${i}`)], x: 0, y: 0 });
    // Another key keeps its own twelve.
    await menus.show({ id: "nav", entries: [item("n")], x: 0, y: 0 });
    expect(shell.released).toEqual([]);

    // The 13th evicts m0, which is still up: released only when it closes.
    await menus.show({ id: "card", entries: [item("m12")], x: 0, y: 0 });
    expect(shell.released).toEqual([]);
    closeFirst(null);
    await firstShown;
    expect(shell.released).toEqual([1]);

    // m1 was used again, so m2 goes next.
    await menus.show({ id: "card", entries: [item("m1")], x: 0, y: 0 });
    await menus.show({ id: "card", entries: [item("m13")], x: 0, y: 0 });
    await vi.waitFor(() => expect(shell.released).toEqual([1, 3]));
    expect(shell.service.create).toHaveBeenCalledTimes(MENUS_PER_KEY + 3);
  });

  it("drops and releases a menu whose popup fails, so the next request builds it again", async () => {
    const { shell, menus } = setup();
    shell.answers.push(async () => {
      throw new Error("the menu could not be shown");
    });
    await expect(menus.show({ id: "editor", entries: [item("a")], x: 0, y: 0 })).rejects.toThrow("could not be shown");
    await vi.waitFor(() => expect(shell.released).toEqual([1]));
    await menus.show({ id: "editor", entries: [item("a")], x: 0, y: 0 });
    expect(shell.service.create).toHaveBeenCalledTimes(2);
  });

  it("sends glyph pixels as base64 icons, none for a failed glyph or one only the page draws", async () => {
    const raster = vi.fn(async (svg: string) => {
      if (svg.includes("M6 6l12 12")) throw new Error("no decoder");
      return new Uint8Array(GLYPH_BYTES).fill(svg.includes("#DCDCDC") ? 0xdc : 0x3d);
    });
    const glyph = createGlyphPixels(raster);
    const { shell, menus } = setup({ glyph, dark: () => true });
    const entries: MenuEntry[] = [item("a", () => {}, { glyph: "undo" }), item("b", () => {}, { glyph: "undo" }), item("c", () => {}, { glyph: "close" }), item("d", () => {}, { glyph: "orderedList" })];
    await menus.show({ id: "editor", entries, x: 0, y: 0 });
    await menus.show({ id: "editor", entries: [...entries, item("e", () => {}, { glyph: "close" })], x: 0, y: 0 });
    const icons = shell.built.get(1)!.map((e) => ("icon" in e ? e.icon : undefined));
    expect(atob(icons[0]!)).toHaveLength(GLYPH_BYTES);
    expect(atob(icons[0]!).charCodeAt(0)).toBe(0xdc);
    expect(icons.slice(1)).toEqual([icons[0], undefined, undefined]);
    // Each (glyph, dark) pair is drawn once per page, a failure included.
    expect(raster).toHaveBeenCalledTimes(2);
  });
});
