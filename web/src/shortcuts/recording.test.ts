import { describe, expect, it } from "vitest";
import { resolveEffective } from "./combo";
import { recordingStep } from "./recording";

const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean; composing: boolean }> = {}) => ({
  key: k,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
  isComposing: !!mods.composing,
});

describe("a key press while a key button records", () => {
  const defaults = resolveEffective([], false);
  const boldMoved = resolveEffective([{ id: "editor.bold", keyCombo: "mod+j" }], false);

  it.each([
    ["Ctrl+Shift+= records mod+= without Shift", "editor.bold", key("+", { ctrl: true, shift: true }), defaults, { kind: "write", combo: "mod+=" }],
    ["a free combination is written", "editor.bold", key("j", { ctrl: true, alt: true }), defaults, { kind: "write", combo: "alt+mod+j" }],
    ["Escape cancels", "editor.bold", key("Escape"), boldMoved, { kind: "cancel" }],
    ["Backspace writes the default back over an override", "editor.bold", key("Backspace"), boldMoved, { kind: "write", combo: "mod+b" }],
    ["Delete on a row at its default changes nothing", "editor.bold", key("Delete"), defaults, { kind: "cancel" }],
    ["F5 is refused", "editor.bold", key("F5", { ctrl: true }), defaults, { kind: "stay", message: "shortcuts.key-not-allowed" }],
    ["F11 is refused", "editor.bold", key("F11"), defaults, { kind: "stay", message: "shortcuts.key-not-allowed" }],
    ["a bare Tab is refused", "editor.bold", key("Tab", { shift: true }), defaults, { kind: "stay", message: "shortcuts.key-not-allowed" }],
    ["a letter alone needs a modifier", "editor.bold", key("k"), defaults, { kind: "stay", message: "shortcuts.need-modifier" }],
    ["a lone modifier shows nothing", "editor.bold", key("Shift", { shift: true }), defaults, { kind: "stay", message: "" }],
    ["nothing while an input method composes", "editor.bold", key("a", { ctrl: true, composing: true }), defaults, { kind: "stay", message: "" }],
  ] as const)("%s", (_name, id, event, effective, expected) => {
    expect(recordingStep(id, event, effective, false)).toEqual(expected);
  });

  it("reports a conflict within the scope only", () => {
    const step = recordingStep("editor.bold", key("i", { ctrl: true }), defaults, false);
    expect(step).toMatchObject({ kind: "conflict", other: { id: "editor.italic" } });
    expect(recordingStep("global.new-memo", key("i", { ctrl: true }), defaults, false)).toEqual({ kind: "write", combo: "mod+i" });
    // The moved row no longer holds its old keys.
    expect(recordingStep("editor.italic", key("b", { ctrl: true }), boldMoved, false)).toEqual({ kind: "write", combo: "mod+b" });
  });
});
