// Widgets for images and attachment lines. Cards are empty slots with data attributes; the host fills them
// with its players and cards. Plain Markdown images draw themselves.

import { Facet } from "@codemirror/state";
import { WidgetType, type EditorView } from "@codemirror/view";
import { attachImageGestures } from "./imageGestures";

/** Resolves an image or attachment address for display (adds credentials, maps local files). */
export interface MediaAddressResolver {
  resolveImage(src: string): Promise<string> | string;
  resolveAttachmentImage?(name: string): Promise<string | null>;
}
export const mediaResolverFacet = Facet.define<MediaAddressResolver, MediaAddressResolver | null>({
  combine: (v) => (v.length ? v[v.length - 1] : null),
});

const naturalSizes = new Map<string, { w: number; h: number }>();

export class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly title: string,
    readonly block: boolean,
    readonly failedText: string,
    readonly lazy: boolean,
    readonly unavailable: boolean,
  ) {
    super();
  }
  override eq(o: ImageWidget): boolean {
    return (
      o.src === this.src &&
      o.alt === this.alt &&
      o.title === this.title &&
      o.block === this.block &&
      o.failedText === this.failedText &&
      o.lazy === this.lazy &&
      o.unavailable === this.unavailable
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = this.block ? "cm-md-markdown-image cm-md-markdown-image-block" : "cm-md-markdown-image";
    wrap.contentEditable = "false";
    const fail = () => {
      wrap.replaceChildren();
      wrap.classList.add("cm-md-markdown-image-failed");
      wrap.setAttribute("role", "status");
      wrap.textContent = this.failedText || this.alt;
    };
    if (this.unavailable) {
      fail();
      return wrap;
    }
    const img = document.createElement("img");
    // Memo text is outside input: its pictures learn nothing of where they are shown, as in the reading view.
    img.referrerPolicy = "no-referrer";
    img.alt = this.alt;
    if (this.title) img.title = this.title;
    img.decoding = "async";
    img.draggable = false;
    if (this.lazy) img.loading = "lazy";
    const size = naturalSizes.get(this.src);
    if (size) {
      img.width = size.w;
      img.height = size.h;
    }
    img.addEventListener("error", fail);
    img.addEventListener("load", () => {
      if (img.naturalWidth > 0 && img.naturalHeight > 0) {
        naturalSizes.set(this.src, { w: img.naturalWidth, h: img.naturalHeight });
      }
      view.requestMeasure();
    });
    wrap.appendChild(img);
    const resolver = view.state.facet(mediaResolverFacet);
    const assign = (url: string) => {
      if (/^(?:https?:|blob:|data:image\/|\/|\.{0,2}\/)/i.test(url) || !/^[a-z][a-z0-9+.-]*:/i.test(url)) img.src = url;
      else fail();
    };
    if (resolver) {
      Promise.resolve(resolver.resolveImage(this.src)).then(assign, fail);
    } else assign(this.src);
    return wrap;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export class InlineImageWidget extends WidgetType {
  constructor(
    readonly name: string,
    readonly width: number | undefined,
    readonly failedText: string,
    readonly viewInAttachments: string,
    readonly occurrence: number,
  ) {
    super();
  }
  override eq(o: InlineImageWidget): boolean {
    return (
      o.name === this.name &&
      o.width === this.width &&
      o.failedText === this.failedText &&
      o.viewInAttachments === this.viewInAttachments &&
      o.occurrence === this.occurrence
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = "cm-md-inline-image";
    wrap.contentEditable = "false";
    wrap.dataset.imageName = this.name;
    wrap.dataset.imageOccurrence = String(this.occurrence);
    if (this.width === undefined || this.width >= 100) wrap.classList.add("cm-md-inline-image-full");
    else wrap.style.width = `${this.width}%`;
    const box = document.createElement("span");
    box.className = "cm-md-inline-image-box cm-md-inline-image-loading";
    const img = document.createElement("img");
    img.referrerPolicy = "no-referrer";
    img.alt = "";
    img.draggable = false;
    img.addEventListener("contextmenu", (e) => e.preventDefault());
    box.appendChild(img);
    wrap.appendChild(box);
    const handle = attachImageGestures(view, wrap, box, this.name, this.occurrence, this.width);
    const fail = () => {
      handle.remove();
      box.classList.remove("cm-md-inline-image-loading");
      box.classList.add("cm-md-inline-image-failed");
      img.remove();
      const btn = document.createElement("button");
      btn.type = "button";
      btn.textContent = `${this.failedText} · ${this.viewInAttachments}`;
      btn.addEventListener("mousedown", (e) => e.preventDefault());
      btn.addEventListener("click", () =>
        wrap.dispatchEvent(new CustomEvent("quorvale-scroll-to-attachments", { bubbles: true })),
      );
      box.appendChild(btn);
    };
    img.addEventListener("error", fail);
    img.addEventListener("load", () => {
      box.classList.remove("cm-md-inline-image-loading");
      view.requestMeasure();
    });
    const resolver = view.state.facet(mediaResolverFacet);
    if (resolver?.resolveAttachmentImage) {
      resolver.resolveAttachmentImage(this.name).then((url) => (url ? (img.src = url) : fail()), fail);
    }
    return wrap;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

type SlotData = Record<string, string>;

/** An empty card that the host fills; its slot key identifies it across redraws. */
export class SlotWidget extends WidgetType {
  constructor(
    readonly className: string,
    readonly data: SlotData,
  ) {
    super();
  }
  override eq(o: SlotWidget): boolean {
    if (o.className !== this.className) return false;
    const a = Object.keys(this.data);
    return a.length === Object.keys(o.data).length && a.every((k) => o.data[k] === this.data[k]);
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = this.className;
    el.contentEditable = "false";
    for (const [k, v] of Object.entries(this.data)) el.dataset[k] = v;
    return el;
  }
  override get estimatedHeight(): number {
    return 48;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class EmptyWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = "cm-md-empty-widget";
    return el;
  }
}
