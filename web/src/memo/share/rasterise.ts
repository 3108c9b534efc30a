// The share card to a PNG: a copy of the card laid out off screen at the export width, drawn through an
// SVG foreignObject (styles inlined, images already loaded reused as data addresses) onto a canvas at the
// export scale, then cut to the card's rounded corners.
import { exportScale, exportWidth, MAX_CANVAS_SIDE } from "./rules";
import { HELD_CLASS } from "../../render/pipeline";

export const IMAGE_WAIT_MS = 12_000;

function imagesLoaded(root: HTMLElement, timeoutMs: number): Promise<void> {
  const pending = Array.from(root.querySelectorAll("img")).filter((img) => !img.complete);
  if (pending.length === 0) return Promise.resolve();
  const all = Promise.all(pending.map((img) => new Promise<void>((resolve) => ((img.onload = img.onerror = () => resolve()), undefined))));
  return Promise.race([all.then(() => undefined), new Promise<void>((r) => setTimeout(r, timeoutMs))]);
}

const settle = () =>
  Promise.race([new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))), new Promise<void>((r) => setTimeout(r, 300))]);

/** An image already on screen as a data address (none when it cannot be read back). */
function imageData(img: HTMLImageElement): string | null {
  if (!img.complete || img.naturalWidth === 0) return null;
  try {
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    c.getContext("2d")!.drawImage(img, 0, 0);
    return c.toDataURL("image/png");
  } catch {
    return null;
  }
}

type Styles = Map<string, string>;

// Line widths compute to 0 while their style is none, so the default can match the value while the style
// written beside it would bring the initial width (medium) back.
const DEPENDENT = /^(border-.*width|outline-width|column-rule-width|row-rule-width)$/;

/**
 * The styles an element of a tag gets from the browser alone: one of that tag inside a shadow root whose host
 * resets everything, so no page style reaches it.
 */
function defaultStylesFor(sandbox: ShadowRoot, cache: Map<string, Styles>, el: Element): Styles {
  const key = `${el.namespaceURI} ${el.localName}`;
  let styles = cache.get(key);
  if (!styles) {
    const probe = document.createElementNS(el.namespaceURI, el.localName);
    sandbox.appendChild(probe);
    const style = getComputedStyle(probe);
    styles = new Map();
    for (let i = 0; i < style.length; i++) styles.set(style[i], style.getPropertyValue(style[i]));
    probe.remove();
    cache.set(key, styles);
  }
  return styles;
}

/**
 * A detached copy of the laid-out element with its computed styles written inline. A value is left out only
 * when the element would get it anyway: the browser's default for its tag that is also its parent's value
 * (an inherited value then comes down from the parent, whose own value is kept by the same rule; a value that
 * does not inherit is the default). The root writes everything. Writing every value of every element made
 * the picture's markup many times larger, and slower to build and to load. Line widths are always written.
 */
function inlineCopy(root: Element): Element {
  const host = document.createElement("div");
  host.style.cssText = "all:initial;position:fixed;left:-100000px;top:0";
  const sandbox = host.attachShadow({ mode: "open" });
  document.body.appendChild(host);
  const defaults = new Map<string, Styles>();
  const walk = (source: Element, parent: Styles | null): Element => {
    const copy = source.cloneNode(false) as Element;
    let own: Styles | null = null;
    if (source instanceof HTMLElement || source instanceof SVGElement) {
      const style = getComputedStyle(source);
      const base = parent ? defaultStylesFor(sandbox, defaults, source) : null;
      own = new Map();
      let text = "";
      for (let i = 0; i < style.length; i++) {
        const prop = style[i];
        const value = style.getPropertyValue(prop);
        own.set(prop, value);
        if (base && parent && base.get(prop) === value && parent.get(prop) === value && !DEPENDENT.test(prop)) continue;
        text += `${prop}:${value};`;
      }
      copy.setAttribute("style", text);
    }
    if (source instanceof HTMLImageElement) {
      const data = imageData(source);
      if (data) copy.setAttribute("src", data);
      copy.removeAttribute("srcset");
      copy.removeAttribute("loading");
    }
    for (let child = source.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.ELEMENT_NODE) copy.appendChild(walk(child as Element, own));
      else if (child.nodeType === Node.TEXT_NODE) copy.appendChild(child.cloneNode());
    }
    return copy;
  };
  try {
    return walk(root, null);
  } finally {
    host.remove();
  }
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("Share export produced empty image"));
    img.src = src;
  });
}

export interface RenderOptions {
  /** The theme's card background (CSS) and corner radius in CSS pixels. */
  cardBackground: string;
  radius: number;
}

export interface RenderedCard {
  dataUrl: string;
  width: number;
  height: number;
  scale: number;
}

/** Waits (up to `ms`) until no formula or raw HTML of the card stands hidden waiting for its part of the renderer. */
async function heldPartsDrawn(card: HTMLElement, ms: number): Promise<void> {
  const end = performance.now() + ms;
  while (card.querySelector(`.${HELD_CLASS}`) && performance.now() < end) await new Promise((r) => requestAnimationFrame(r));
}

export async function renderCardToPng(card: HTMLElement, opts: RenderOptions): Promise<RenderedCard> {
  await heldPartsDrawn(card, IMAGE_WAIT_MS);
  await document.fonts?.ready;
  await imagesLoaded(card, IMAGE_WAIT_MS);
  const width = exportWidth(card.getBoundingClientRect().width, window.innerWidth);
  const holder = document.createElement("div");
  holder.setAttribute("aria-hidden", "true");
  holder.style.cssText = `position:fixed;left:0;top:0;width:${width}px;z-index:-1;pointer-events:none;opacity:1`;
  const copy = card.cloneNode(true) as HTMLElement;
  copy.style.width = `${width}px`;
  copy.style.background = opts.cardBackground;
  copy.style.borderRadius = `${opts.radius}px`;
  holder.appendChild(copy);
  // keep the theme's variables: the copy sits where the card's mount was
  const mount = card.closest("[data-theme]");
  const wrapper = mount ? (mount.cloneNode(false) as HTMLElement) : document.createElement("div");
  wrapper.appendChild(holder);
  document.body.appendChild(wrapper);
  try {
    await imagesLoaded(copy, IMAGE_WAIT_MS);
    await settle();
    const rect = copy.getBoundingClientRect();
    if (rect.width < 1 || rect.height < 1) throw new Error("Share card is not visible for export");
    const height = Math.ceil(rect.height);
    const scale = exportScale(width, height, window.innerWidth, window.devicePixelRatio);
    const pixelWidth = Math.min(MAX_CANVAS_SIDE, Math.round(width * scale));
    const pixelHeight = Math.min(MAX_CANVAS_SIDE, Math.round(height * scale));
    const inlined = inlineCopy(copy);
    (inlined as HTMLElement).style.margin = "0";
    const xhtml = new XMLSerializer().serializeToString(inlined);
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${pixelWidth}" height="${pixelHeight}" viewBox="0 0 ${width} ${height}">` +
      `<foreignObject x="0" y="0" width="${width}" height="${height}">${xhtml}</foreignObject></svg>`;
    const picture = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    const canvas = document.createElement("canvas");
    canvas.width = pixelWidth;
    canvas.height = pixelHeight;
    const ctx = canvas.getContext("2d")!;
    const r = (opts.radius * pixelWidth) / width;
    ctx.beginPath();
    ctx.roundRect(0, 0, pixelWidth, pixelHeight, r);
    ctx.clip();
    ctx.drawImage(picture, 0, 0, pixelWidth, pixelHeight);
    const dataUrl = canvas.toDataURL("image/png");
    if (dataUrl.length < 500) throw new Error("Share export produced empty image");
    return { dataUrl, width, height, scale };
  } finally {
    wrapper.remove();
  }
}

export function dataUrlBytes(dataUrl: string): Uint8Array<ArrayBuffer> {
  const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
