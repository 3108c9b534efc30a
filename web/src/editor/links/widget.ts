// The element a memo link shows in place of its id: the label's text, a skeleton while the target loads, or
// the struck-through dead form. Presses reach the editor (the composer opens links from them).

import { WidgetType } from "@codemirror/view";
import type { WikiLinkLabel } from "./labels";

export class WikiLinkWidget extends WidgetType {
  constructor(
    readonly uid: string,
    readonly anchor: string,
    readonly alias: string,
    readonly label: WikiLinkLabel,
    readonly deadTitle: string,
  ) {
    super();
  }
  override eq(o: WikiLinkWidget): boolean {
    return (
      o.uid === this.uid &&
      o.anchor === this.anchor &&
      o.alias === this.alias &&
      o.label.text === this.label.text &&
      !!o.label.dead === !!this.label.dead &&
      !!o.label.recoverable === !!this.label.recoverable &&
      !!o.label.loading === !!this.label.loading &&
      o.deadTitle === this.deadTitle
    );
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    const l = this.label;
    if (l.dead) {
      el.className = "cm-md-wikilink cm-md-wikilink-dead";
      el.dataset.memoDeadLink = this.uid;
      el.dataset.memoDeadTitle = l.text;
      if (l.recoverable) el.dataset.memoDeadRecoverable = "1";
      el.title = this.deadTitle;
      el.textContent = l.text;
      return el;
    }
    el.className = l.loading ? "cm-md-wikilink cm-md-wikilink-skel" : "cm-md-wikilink";
    el.dataset.memoLink = this.uid;
    if (this.anchor) el.dataset.memoAnchor = this.anchor;
    if (this.alias) el.dataset.memoAlias = this.alias;
    if (!l.loading) el.textContent = l.text;
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}
