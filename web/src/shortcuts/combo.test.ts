import { describe, expect, it } from "vitest";
import {
  combosEqual,
  comboLabel,
  findConflict,
  matchesCombo,
  recordCombo,
  resolveEffective,
  type ComboKeyEvent,
} from "./combo";
import { findShortcut, isApplePlatform, SHORTCUT_REGISTRY, shortcutKeyFor } from "./registry";

function ev(key: string, mods: Partial<ComboKeyEvent> = {}): ComboKeyEvent {
  return { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods };
}

describe("registry", () => {
  it("has 48 unique ids with shortcuts.<id> labels", () => {
    const ids = SHORTCUT_REGISTRY.map((d) => d.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.length).toBe(48);
    for (const d of SHORTCUT_REGISTRY) expect(d.labelKey).toBe(`shortcuts.${d.id}`);
  });

  it("picks the non-Apple default only off Apple platforms", () => {
    const hl = findShortcut("editor.highlight")!;
    expect(shortcutKeyFor(hl, false)).toBe("alt+mod+h");
    expect(shortcutKeyFor(hl, true)).toBe("ctrl+mod+h");
    expect(shortcutKeyFor(findShortcut("editor.bold")!, false)).toBe("mod+b");
  });

  it.each([
    ["MacIntel", true],
    ["iPhone", true],
    ["iPad", true],
    ["Linux x86_64", false],
    ["Win32", false],
  ])("platform %s is Apple: %s", (p, apple) => {
    expect(isApplePlatform(p)).toBe(apple);
  });

  // Every default must be reachable by some key press under the matching rules, on both platforms,
  // and no two rows of one scope may share a combination.
  it.each([true, false])("every default can fire and is unique within its scope (apple=%s)", (apple) => {
    const eff = resolveEffective([], apple);
    for (const def of SHORTCUT_REGISTRY) {
      const combo = eff[def.id];
      const recorded = pressFor(combo, apple);
      expect(recorded && matchesCombo(combo, recorded, apple), `${def.id} ${combo}`).toBe(true);
      expect(findConflict(def.id, combo, eff), `${def.id} ${combo}`).toBeUndefined();
    }
  });
});

/** The key event a user would produce for a combination (US layout), or undefined when none can. */
function pressFor(combo: string, apple: boolean): ComboKeyEvent | undefined {
  const tokens = combo.split("+");
  const key = tokens[tokens.length - 1];
  if (tokens.includes("ctrl") && !apple) return undefined;
  const keyValue: Record<string, string> = {
    enter: "Enter",
    slash: "/",
    backslash: "\\",
    comma: ",",
    period: ".",
  };
  const shifted: Record<string, string> = { "7": "&", "8": "*", "9": "(", "0": ")", slash: "?" };
  const shift = tokens.includes("shift");
  let k = keyValue[key] ?? key;
  if (shift) k = shifted[key] ?? k.toUpperCase();
  return ev(k, {
    metaKey: apple && tokens.includes("mod"),
    ctrlKey: apple ? tokens.includes("ctrl") : tokens.includes("mod"),
    altKey: tokens.includes("alt"),
    shiftKey: shift,
  });
}

describe("combosEqual", () => {
  it.each([
    ["mod+shift+n", "shift+mod+n", true],
    ["n+shift+mod", "mod+shift+n", true],
    ["mod+b", "b+mod", true],
    ["mod+shift+n", "mod+n", false],
    ["mod+b", "ctrl+b", false],
  ])("%s vs %s", (a, b, eq) => expect(combosEqual(a, b)).toBe(eq));
});

describe("matchesCombo", () => {
  const cases: [string, string, ComboKeyEvent, boolean, boolean][] = [
    ["mod+= with Command", "mod+=", ev("=", { metaKey: true }), true, true],
    ["mod+= with Command-Shift (plus)", "mod+=", ev("+", { metaKey: true, shiftKey: true }), true, true],
    ["mod+shift+n not for Command-N", "mod+shift+n", ev("n", { metaKey: true }), true, false],
    ["mod+shift+n for Ctrl-Shift-N on Linux", "mod+shift+n", ev("N", { ctrlKey: true, shiftKey: true }), false, true],
    ["mod is Control off Apple", "mod+b", ev("b", { ctrlKey: true }), false, true],
    ["Command is not mod off Apple", "mod+b", ev("b", { metaKey: true }), false, false],
    ["Control is not mod on Apple", "mod+b", ev("b", { ctrlKey: true }), true, false],
    ["ctrl+mod+h on macOS", "ctrl+mod+h", ev("h", { ctrlKey: true, metaKey: true }), true, true],
    ["ctrl never held off Apple", "ctrl+alt+t", ev("t", { ctrlKey: true, altKey: true }), false, false],
    ["alt+mod+h on Linux", "alt+mod+h", ev("h", { ctrlKey: true, altKey: true }), false, true],
    ["extra alt refuses", "mod+b", ev("b", { ctrlKey: true, altKey: true }), false, false],
    ["shifted digit", "shift+mod+7", ev("&", { ctrlKey: true, shiftKey: true }), false, true],
    ["shift+slash is ?", "shift+slash", ev("?", { shiftKey: true }), false, true],
    ["mod+enter", "mod+enter", ev("Enter", { ctrlKey: true }), false, true],
    ["mod+backslash", "mod+backslash", ev("\\", { ctrlKey: true }), false, true],
    ["composing", "mod+b", ev("b", { ctrlKey: true, isComposing: true }), false, false],
    ["IME keyCode 229", "mod+b", ev("b", { ctrlKey: true, keyCode: 229 }), false, false],
    ["bare modifier", "mod+b", ev("Control", { ctrlKey: true }), false, false],
    ["function key", "mod+f5", ev("F5", { ctrlKey: true }), false, false],
    ["capital letter", "mod+b", ev("B", { ctrlKey: true }), false, true],
  ];
  it.each(cases)("%s", (_name, combo, e, apple, expected) => {
    expect(matchesCombo(combo, e, apple)).toBe(expected);
  });
});

describe("recordCombo", () => {
  const cases: [string, ComboKeyEvent, boolean, string | undefined][] = [
    ["Command-Shift-= drops shift", ev("+", { metaKey: true, shiftKey: true }), true, "mod+="],
    ["Command-Shift-/ order", ev("?", { metaKey: true, shiftKey: true }), true, "shift+mod+slash"],
    ["Control-Command-Option-H order on Mac", ev("h", { metaKey: true, ctrlKey: true, altKey: true }), true, "ctrl+alt+mod+h"],
    ["Ctrl-Alt-H on Linux", ev("h", { ctrlKey: true, altKey: true }), false, "alt+mod+h"],
    ["shift alone", ev("Shift", { shiftKey: true }), true, undefined],
    ["no modifier", ev("b"), false, undefined],
    ["F5", ev("F5", { ctrlKey: true }), false, undefined],
    ["F11", ev("F11"), false, undefined],
    ["F2 is not bindable", ev("F2", { ctrlKey: true }), false, undefined],
    ["bare Tab", ev("Tab"), false, undefined],
    ["Shift-Tab", ev("Tab", { shiftKey: true }), false, undefined],
    ["Ctrl-Tab", ev("Tab", { ctrlKey: true }), false, "mod+tab"],
    ["composing", ev("b", { ctrlKey: true, isComposing: true }), false, undefined],
  ];
  it.each(cases)("%s", (_name, e, apple, expected) => {
    expect(recordCombo(e, apple)).toBe(expected);
  });

  it("records what then matches the same press", () => {
    const e = ev("K", { ctrlKey: true, shiftKey: true });
    const combo = recordCombo(e, false)!;
    expect(combo).toBe("shift+mod+k");
    expect(matchesCombo(combo, e, false)).toBe(true);
  });
});

describe("comboLabel", () => {
  it.each([
    ["mod+shift+l", true, ["⌘", "⇧", "L"]],
    ["mod+shift+l", false, ["Ctrl", "Shift", "L"]],
    ["ctrl+mod+h", true, ["⌃", "⌘", "H"]],
    ["mod+=", true, ["⌘", "+"]],
    ["mod+enter", false, ["Ctrl", "Enter"]],
    ["mod+escape", true, ["⌘", "⎋"]],
    ["mod+comma", false, ["Ctrl", ","]],
    ["mod+backslash", false, ["Ctrl", "\\"]],
    ["alt+arrowup", false, ["Alt", "↑"]],
    ["shift+space", true, ["⇧", "Space"]],
  ] as const)("%s (apple=%s)", (combo, apple, label) => {
    expect(comboLabel(combo, apple)).toEqual(label);
  });
});

describe("resolveEffective and findConflict", () => {
  it("applies overrides of known ids only", () => {
    const eff = resolveEffective(
      [
        { id: "editor.bold", keyCombo: "alt+mod+b" },
        { id: "no.such", keyCombo: "mod+q" },
      ],
      false,
    );
    expect(eff["editor.bold"]).toBe("alt+mod+b");
    expect(eff["editor.italic"]).toBe("mod+i");
    expect(eff["no.such"]).toBeUndefined();
  });

  it("reports conflicts within one scope only", () => {
    const eff = resolveEffective([], false);
    expect(findConflict("editor.bold", "i+mod", eff)?.id).toBe("editor.italic");
    expect(findConflict("global.new-memo", "mod+i", eff)).toBeUndefined();
  });
});
