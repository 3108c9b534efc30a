// Widgets and cached decorations of the live preview.

import { Decoration, WidgetType, type EditorView } from "@codemirror/view";
import { renderTex } from "./tex";

const markCache = new Map<string, Decoration>();
/** A mark decoration for a class list; one object per class list so equal decorations compare cheaply. */
export function markClass(cls: string): Decoration {
  let d = markCache.get(cls);
  if (!d) markCache.set(cls, (d = Decoration.mark({ class: cls })));
  return d;
}

const lineCache = new Map<string, Decoration>();
export function lineClass(cls: string): Decoration {
  let d = lineCache.get(cls);
  if (!d) lineCache.set(cls, (d = Decoration.line({ class: cls })));
  return d;
}

const lineStyleCache = new Map<string, Decoration>();
export function lineWithStyle(cls: string, style: string): Decoration {
  const key = cls + "\u0000" + style;
  let d = lineStyleCache.get(key);
  if (!d) lineStyleCache.set(key, (d = Decoration.line({ class: cls, attributes: { style } })));
  return d;
}

export const hidden = Decoration.replace({});

export class HeadingBadgeWidget extends WidgetType {
  constructor(readonly level: number) {
    super();
  }
  override eq(other: HeadingBadgeWidget): boolean {
    return other.level === this.level;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = "cm-md-hmark cm-md-hbadge";
    el.textContent = `H${this.level}`;
    return el;
  }
}

const headingBadges = [1, 2, 3, 4, 5, 6].map((l) => Decoration.replace({ widget: new HeadingBadgeWidget(l) }));
export function headingBadge(level: number): Decoration {
  return headingBadges[level - 1];
}

class RuleWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("hr");
    el.className = "cm-md-hr";
    return el;
  }
}
export const ruleReplace = Decoration.replace({ widget: new RuleWidget() });

export class CheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }
  override eq(other: CheckboxWidget): boolean {
    return other.checked === this.checked;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = this.checked ? "cm-md-checkbox checked" : "cm-md-checkbox";
    el.setAttribute("aria-hidden", "true");
    const box = document.createElement("span");
    box.className = "cm-md-checkbox-box";
    if (this.checked) {
      const glyph = document.createElement("span");
      glyph.className = "cm-md-checkbox-glyph";
      glyph.textContent = "✓";
      box.appendChild(glyph);
    }
    el.appendChild(box);
    return el;
  }
  // Clicks reach the editor, which toggles the task.
  override ignoreEvent(): boolean {
    return false;
  }
}
const checkboxes = [false, true].map((c) => Decoration.replace({ widget: new CheckboxWidget(c) }));
export function checkbox(checked: boolean): Decoration {
  return checkboxes[checked ? 1 : 0];
}

class CodeLabelWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: CodeLabelWidget): boolean {
    return other.text === this.text;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = "cm-md-code-lang";
    el.textContent = this.text;
    return el;
  }
}
export const plainTextLabel = Decoration.widget({ widget: new CodeLabelWidget("text"), side: 1 });

const COPY_ICON =
  '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><rect x="9" y="9" width="13" height="13" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/></svg>';
const CHECK_ICON =
  '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg>';

/** Writes text to the clipboard: the async clipboard in a secure context, else a hidden text area and copy. */
export async function copyText(text: string): Promise<boolean> {
  if (window.isSecureContext && navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // fall through to the plain copy
    }
  }
  const ta = document.createElement("textarea");
  ta.value = text;
  ta.setAttribute("readonly", "");
  ta.style.position = "fixed";
  ta.style.opacity = "0";
  document.body.appendChild(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  ta.remove();
  return ok;
}

/**
 * A copy button that shows `copied` for 2 s after a success. `getText` reads the text at click time, so the
 * widget can stay in place while the block changes.
 */
export function makeCopyButton(
  className: string,
  labels: { copy: string; copied: string },
  getText: () => string | null,
): HTMLElement {
  const btn = document.createElement("button");
  btn.type = "button";
  btn.className = className;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const show = (done: boolean) => {
    const text = done ? labels.copied : labels.copy;
    btn.innerHTML = done ? CHECK_ICON : COPY_ICON;
    const span = document.createElement("span");
    span.textContent = text;
    btn.appendChild(span);
    btn.setAttribute("aria-label", text);
    btn.title = text;
  };
  show(false);
  // Keep the focus (and the caret) where it is.
  btn.addEventListener("mousedown", (e) => e.preventDefault());
  btn.addEventListener("click", (e) => {
    e.preventDefault();
    e.stopPropagation();
    const text = getText();
    if (text === null) return;
    void copyText(text).then((ok) => {
      if (!ok) return;
      show(true);
      clearTimeout(timer);
      timer = setTimeout(() => show(false), 2000);
    });
  });
  return btn;
}

/** The copy button of a fenced block; it finds its block from its own position when clicked. */
export class CodeCopyWidget extends WidgetType {
  constructor(
    readonly copy: string,
    readonly copied: string,
  ) {
    super();
  }
  override eq(other: CodeCopyWidget): boolean {
    return other.copy === this.copy && other.copied === this.copied;
  }
  toDOM(view: EditorView): HTMLElement {
    const el: HTMLElement = makeCopyButton("cm-md-code-copy", { copy: this.copy, copied: this.copied }, () =>
      codeBlockContentAt(view, view.posAtDOM(el)),
    );
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

/** The lines between the opening and closing fence of the fenced block whose opening line holds `pos`. */
export function codeBlockContentAt(view: EditorView, pos: number): string | null {
  const doc = view.state.doc;
  const open = doc.lineAt(pos);
  const m = /^( {0,3})(`{3,}|~{3,})/.exec(open.text);
  if (!m) return null;
  const fence = m[2];
  const lines: string[] = [];
  for (let n = open.number + 1; n <= doc.lines; n++) {
    const text = doc.line(n).text;
    const close = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(text);
    if (close && close[1][0] === fence[0] && close[1].length >= fence.length) break;
    lines.push(text);
  }
  return lines.join("\n");
}

export class InlineMathWidget extends WidgetType {
  constructor(readonly tex: string) {
    super();
  }
  override eq(other: InlineMathWidget): boolean {
    return other.tex === this.tex;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = "cm-md-inline-math";
    el.innerHTML = renderTex(this.tex, false);
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}
