// The share card to a PNG: a copy of the card laid out off screen at the export width, drawn through an
// SVG foreignObject (styles inlined, images already loaded reused as data addresses) onto a canvas at the
// export scale, then cut to the card's rounded corners.
import { exportScale, exportWidth, MAX_CANVAS_SIDE } from "./rules";
import { HELD_CLASS } from "../../render/held";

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

/** How a property is copied. */
const enum Kind {
  /** Inherited, or not known not to be: left out when it is the tag's default and the parent's value. */
  Inherited,
  /** Does not inherit: left out when it is the tag's default, whatever the parent has. */
  Own,
  /** Does not inherit and defaults to the text colour: also left out when it is the element's own colour. */
  OwnColour,
  /** A line width: nothing is drawn while its line style is none, else it is always written (it computes to
   *  0 under style none, so the default can match while the style written beside it brings medium back). */
  Line,
  /** A flow-relative twin of a physical property: the same computed value, so copying the physical one is enough. */
  Twin,
  /** Inherited and defaults to the text colour (text fill, stroke, emphasis): left out while it is the element's
   *  colour and its parent's is its parent's colour, so the copy keeps following the colour down the tree. */
  TextColour,
  /** The origin of a transform or a perspective, resolved to pixels: nothing is drawn from it while there is none. */
  Origin,
}

const TWIN =
  /^((margin|padding|inset|scroll-margin|scroll-padding)-(block|inline)-(start|end)|border-(block|inline)-(start|end)-(color|style|width)|border-(start|end)-(start|end)-radius|(min-|max-)?(block|inline)-size|contain-intrinsic-(block|inline)-size|overscroll-behavior-(block|inline)|overflow-(block|inline))$/;
/** Nothing in a still picture depends on these: motion, and what only the pointer, the caret or speech meet. */
const INERT =
  /^(animation-.+|transition-.+|cursor|pointer-events|caret-color|(-webkit-)?user-select|-webkit-user-(modify|drag)|-webkit-touch-callout|-webkit-tap-highlight-color|touch-action|scroll-behavior|speak-as)$/;
const TEXT_COLOUR = /^(-webkit-text-fill-color|-webkit-text-stroke-color|text-emphasis-color)$/;
const ORIGIN = /^(transform-origin|perspective-origin)$/;
const LINE = /^(border-(top|right|bottom|left)-width|outline-width|column-rule-width|row-rule-width)$/;
const OWN_COLOUR = /^(border-(top|right|bottom|left)-color|outline-color|column-rule-color|text-decoration-color)$/;
const OWN =
  /^(background-.+|border-(top|right|bottom|left)-style|border-.+-radius|border-image-.+|(margin|padding)-(top|right|bottom|left)|outline-(style|offset)|box-sizing|box-shadow|opacity|overflow-[xy]|display|position|float|clear|z-index|(min-|max-)?(width|height)|top|right|bottom|left|transform(-origin|-style|-box)?|translate|rotate|scale|perspective(-origin)?|backface-visibility|flex-(basis|direction|grow|shrink|wrap)|order|(align|justify)-(content|self)|align-items|row-gap|column-gap|column-(count|width|fill|span)|column-rule-style|text-decoration-(line|style|thickness)|filter|backdrop-filter|mix-blend-mode|isolation|clip|clip-path|object-fit|object-position|vertical-align|table-layout|unicode-bidi|aspect-ratio|content|counter-(increment|reset|set)|will-change|contain|resize|grid-.+|mask-.+)$/;

interface Longhands {
  /** The properties read and written, with how each is copied. */
  names: string[];
  kinds: Kind[];
  /** For a line width, the index of its line style. */
  lineStyle: number[];
  colour: number;
  /** The properties whose values make an origin matter (all "none" while nothing is transformed). */
  transforms: number[];
  perspective: number;
}

let longhands: Longhands | null = null;

/**
 * The properties the engine computes, listed once: enumerating them costs as much per element as reading their
 * values. Custom properties are left out (computed values come with them already substituted), and so are the
 * flow-relative twins and the inert ones.
 */
function propertyNames(): Longhands {
  if (!longhands) {
    const style = getComputedStyle(document.documentElement);
    const names: string[] = [];
    for (let i = 0; i < style.length; i++) if (!style[i].startsWith("--") && !TWIN.test(style[i]) && !INERT.test(style[i])) names.push(style[i]);
    const kinds = names.map((n) =>
      LINE.test(n)
        ? Kind.Line
        : OWN_COLOUR.test(n)
          ? Kind.OwnColour
          : TEXT_COLOUR.test(n)
            ? Kind.TextColour
            : ORIGIN.test(n)
              ? Kind.Origin
              : OWN.test(n)
                ? Kind.Own
                : Kind.Inherited,
    );
    const lineStyle = names.map((n, i) => (kinds[i] === Kind.Line ? names.indexOf(n.replace(/-width$/, "-style")) : -1));
    const transforms = ["transform", "rotate", "scale", "translate", "offset-path"].map((n) => names.indexOf(n)).filter((i) => i >= 0);
    longhands = { names, kinds, lineStyle, colour: names.indexOf("color"), transforms, perspective: names.indexOf("perspective") };
  }
  return longhands;
}

/** Whether an origin has nothing to place: no transform of any kind, or no perspective. */
function originUnused(l: Longhands, i: number, own: string[]): boolean {
  if (l.names[i] === "perspective-origin") return l.perspective < 0 || own[l.perspective] === "none";
  return l.transforms.every((t) => own[t] === "none");
}

/**
 * Whether an element's value need not be written: the copy gets the same from its tag and its parent. The root
 * (no parent, no tag default) writes everything but the values that follow from others.
 */
function given(l: Longhands, i: number, own: string[], base: string[] | undefined, parent: string[] | null, html: boolean): boolean {
  const value = own[i];
  switch (l.kinds[i]) {
    case Kind.TextColour:
      return value === own[l.colour] && (!parent || parent[i] === parent[l.colour]) && (!base || base[i] === base[l.colour]);
    case Kind.Origin:
      // an SVG element's transform attribute is no style, and its origin is the SVG default, not the box's centre
      if (html) return originUnused(l, i, own);
  }
  if (!base || !parent) return l.kinds[i] === Kind.Line && given(l, i, own, own, own, html);
  switch (l.kinds[i]) {
    case Kind.Line: {
      const line = own[l.lineStyle[i]];
      return line === "none" || line === "hidden";
    }
    case Kind.OwnColour:
      return base[i] === value || (value === own[l.colour] && base[i] === base[l.colour]);
    case Kind.Own:
      return base[i] === value;
    default:
      return base[i] === value && parent[i] === value;
  }
}

const tagKey = (el: Element) => `${el.namespaceURI} ${el.localName}`;

/**
 * The styles an element of each tag below the root gets from the browser alone: one of that tag inside a shadow
 * root whose host resets everything, so no page style reaches it (a host each, so no probe sizes another). All
 * probes go in before any is read, so the page is laid out once for them rather than twice a tag.
 */
function defaultStyles(root: Element, names: string[]): Map<string, string[]> {
  const probes = new Map<string, Element>();
  for (const el of root.querySelectorAll("*")) {
    const key = tagKey(el);
    if (!probes.has(key)) probes.set(key, document.createElementNS(el.namespaceURI, el.localName));
  }
  const hosts = [...probes.values()].map((probe) => {
    const host = document.createElement("div");
    host.style.cssText = "all:initial;position:fixed;left:-100000px;top:0";
    host.attachShadow({ mode: "open" }).appendChild(probe);
    return host;
  });
  document.body.append(...hosts);
  const out = new Map<string, string[]>();
  try {
    for (const [key, probe] of probes) {
      const style = getComputedStyle(probe);
      out.set(key, names.map((n) => style.getPropertyValue(n)));
    }
  } finally {
    for (const host of hosts) host.remove();
  }
  return out;
}

/**
 * Nothing inside a hidden element is drawn, so its copy stays empty, unless something in it has an id another
 * part may point at (an icon sprite's symbols used elsewhere).
 */
function hiddenSubtree(source: Element, display: string): boolean {
  return display === "none" && source instanceof HTMLElement && !source.querySelector("[id]");
}

/**
 * A detached copy of the laid-out element with its computed styles written inline. A value is left out only
 * when the element would get it anyway (see `given`): the browser's default for its tag that is also its
 * parent's value (an inherited value then comes down from the parent, whose own value is kept by the same
 * rule); for a property known not to inherit, its tag's default alone. The root writes everything. Writing every
 * value of every element made the picture's markup many times larger, and slower to build and to load.
 * Only reads of the page happen here; the copy is detached, so nothing is laid out again midway.
 */
function inlineCopy(root: Element): Element {
  const l = propertyNames();
  const { names } = l;
  const defaults = defaultStyles(root, names);
  const walk = (source: Element, parent: string[] | null): Element => {
    const copy = source.cloneNode(false) as Element;
    let own: string[] | null = null;
    if (source instanceof HTMLElement || source instanceof SVGElement) {
      const style = getComputedStyle(source);
      const base = parent ? defaults.get(tagKey(source)) : undefined;
      own = names.map((n) => style.getPropertyValue(n));
      const html = source instanceof HTMLElement;
      let text = "";
      for (let i = 0; i < names.length; i++) {
        if (given(l, i, own, base, parent, html)) continue;
        text += `${names[i]}:${own[i]};`;
      }
      copy.setAttribute("style", text);
      if (hiddenSubtree(source, style.display)) return copy;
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
  return walk(root, null);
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
  /** An @font-face rule with the memo font's data: the picture is an image of its own and sees no page font. */
  fontFaceCss?: string | null;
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

/**
 * Cuts the picture to rounded corners of radius `r`: only the four corner pieces outside the arcs are erased.
 * A rounded clip around the whole draw costs a coverage mask the size of the picture (several hundred ms at
 * 12 megapixels); the corners are all that is outside it.
 */
export function cutCorners(ctx: CanvasRenderingContext2D, w: number, h: number, r: number): void {
  r = Math.min(r, w / 2, h / 2);
  if (!(r > 0)) return;
  ctx.save();
  ctx.globalCompositeOperation = "destination-out";
  ctx.beginPath();
  for (const [x, y, dx, dy] of [
    [0, 0, 1, 1],
    [w, 0, -1, 1],
    [w, h, -1, -1],
    [0, h, 1, -1],
  ]) {
    // the corner point, along one edge to where the arc starts, the arc to the other edge, back to the corner
    ctx.moveTo(x, y);
    ctx.lineTo(x + dx * r, y);
    ctx.arcTo(x, y, x, y + dy * r, r);
    ctx.closePath();
  }
  ctx.fill();
  ctx.restore();
}

const xmlText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;");

export async function renderCardToPng(card: HTMLElement, opts: RenderOptions): Promise<RenderedCard> {
  await heldPartsDrawn(card, IMAGE_WAIT_MS);
  await document.fonts?.ready;
  await imagesLoaded(card, IMAGE_WAIT_MS);
  const width = exportWidth(card.getBoundingClientRect().width, window.innerWidth);
  const holder = document.createElement("div");
  holder.setAttribute("aria-hidden", "true");
  // invisible, not only behind the page: nothing of the tall copy is painted while it settles (its own
  // styles, read for the picture, do not change: opacity does not inherit)
  holder.style.cssText = `position:fixed;left:0;top:0;width:${width}px;z-index:-1;pointer-events:none;opacity:0`;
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
    // The picture keeps the card's own size and the canvas draw scales it (still as vectors). Scaled inside the
    // SVG (a view box), WebKit paints the parts that get a layer of their own (relative positions, opacity) at
    // one to one and out of place, and a title link's text went missing from the picture.
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
      (opts.fontFaceCss ? `<defs><style>${xmlText(opts.fontFaceCss)}</style></defs>` : "") +
      `<foreignObject x="0" y="0" width="${width}" height="${height}">${xhtml}</foreignObject></svg>`;
    const picture = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    const canvas = document.createElement("canvas");
    canvas.width = pixelWidth;
    canvas.height = pixelHeight;
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(picture, 0, 0, pixelWidth, pixelHeight);
    cutCorners(ctx, pixelWidth, pixelHeight, (opts.radius * pixelWidth) / width);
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
