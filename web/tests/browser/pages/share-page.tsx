// Test page: a card of a given height turned into a PNG by the share renderer; the share dialog of a memo
// under a stand-in of the shell's bridge that records its calls.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import ShareDialog from "../../../src/memo/share/ShareDialog";
import { renderCardToPng } from "../../../src/memo/share/rasterise";
import { importFontFile, memoFontFaceRule } from "../../../src/frame/typography/fontStore";
import caligraphicFont from "katex/dist/fonts/KaTeX_Caligraphic-Regular.ttf?url";
import { HELD_CLASS } from "../../../src/render/held";
import { Toaster } from "../../../src/frame/toast";
import { i18n, initI18n } from "../../../src/i18n";
import "../../../src/styles/index.css";

declare global {
  interface Window {
    ready: boolean;
    bridgeLog: [string, Record<string, unknown>][];
    closings: number;
    /** The dialog for a memo; the bridge answers WeChat with `wechat` ("refuse", "cancel") and the save dialog with `savePath`. */
    mountDialog: (opts: { wechat: "refuse" | "cancel"; savePath: string | null | { hang: true } }) => void;
    /** Samples, in the picture, a pixel inside the border of each `[data-probe]` element of a styled card. */
    renderStyledCard: () => Promise<Record<string, number[]>>;
    /** A card whose one block stands held (green) until the page draws it (blue) after `ms`; the picture's middle pixel. */
    renderHeldCard: (ms: number) => Promise<number[]>;
    /** A card whose child fills it edge to edge (past the rounded corners), radius 40: pixels at each corner. */
    renderCornerCard: () => Promise<Record<string, number[]>>;
    /** The picture's colour at the centre of each `[data-probe]` element of a card of text fills and transforms. */
    renderFillCard: () => Promise<Record<string, number[]>>;
    /** A card in an imported font, drawn with the embedded face and without: how many sampled pixels differ. */
    renderFontCard: () => Promise<{ rule: string | null; differing: number; systemRule: string | null }>;
    renderCard: (height: number) => Promise<{ width: number; height: number; scale: number; pixels: [number, number]; corner: number[]; middle: number[] }>;
  }
}

/** The picture decoded and drawn on a canvas, for reading its pixels. */
async function drawn(dataUrl: string): Promise<{ img: HTMLImageElement; ctx: CanvasRenderingContext2D }> {
  const img = new Image();
  img.src = dataUrl;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(img, 0, 0);
  return { img, ctx };
}

window.renderCard = async (height) => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const mount = document.createElement("div");
  mount.setAttribute("data-theme", "minimal");
  mount.style.width = "600px";
  const card = document.createElement("article");
  card.className = "share-card";
  card.style.cssText = `height:${height}px;background:#ff0000;color:#000;font:16px sans-serif`;
  card.textContent = "Card text";
  mount.appendChild(card);
  host.appendChild(mount);
  const png = await renderCardToPng(card, { cardBackground: "#00ff00", radius: 12 });
  const { img, ctx } = await drawn(png.dataUrl);
  const corner = Array.from(ctx.getImageData(0, 0, 1, 1).data);
  const middle = Array.from(ctx.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data);
  return { width: png.width, height: png.height, scale: png.scale, pixels: [img.naturalWidth, img.naturalHeight], corner, middle };
};
window.renderFontCard = async () => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const data = await (await fetch(caligraphicFont)).blob();
  const { key } = await importFontFile(new File([data], "Caligraphic.ttf"));
  const card = document.createElement("article");
  card.className = "share-card";
  card.style.cssText = "width:400px;height:120px;background:#fff;color:#000;font-size:80px;line-height:100px;font-family:var(--memo-font-family)";
  card.style.setProperty("--memo-font-family", `"${key}", sans-serif`);
  card.textContent = "ABCD";
  const plain = document.createElement("article");
  plain.style.setProperty("--memo-font-family", "sans-serif");
  host.append(card, plain);
  const rule = await memoFontFaceRule(card);
  const pixels = async (fontFaceCss: string | null) => {
    const png = await renderCardToPng(card, { cardBackground: "#ffffff", radius: 0, fontFaceCss });
    const { img, ctx } = await drawn(png.dataUrl);
    return ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight).data;
  };
  const embedded = await pixels(rule);
  const bare = await pixels(null);
  let differing = 0;
  for (let i = 0; i < embedded.length; i += 4) if (embedded[i] !== bare[i]) differing++;
  return { rule: rule && rule.slice(0, 100), differing, systemRule: await memoFontFaceRule(plain) };
};
window.renderCornerCard = async () => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const card = document.createElement("article");
  card.className = "share-card";
  card.style.cssText = "width:300px;height:200px";
  const fill = document.createElement("div");
  fill.style.cssText = "width:300px;height:200px;background:rgb(0,0,255)";
  card.appendChild(fill);
  host.appendChild(card);
  const png = await renderCardToPng(card, { cardBackground: "#ffffff", radius: 40 });
  const { img, ctx } = await drawn(png.dataUrl);
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  const r = 40 * png.scale;
  const at = (x: number, y: number) => Array.from(ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data);
  const out: Record<string, number[]> = {};
  for (const [name, x, y, dx, dy] of [
    ["top-left", 0, 0, 1, 1],
    ["top-right", w - 1, 0, -1, 1],
    ["bottom-right", w - 1, h - 1, -1, -1],
    ["bottom-left", 0, h - 1, 1, -1],
  ] as const) {
    // the corner itself, just outside the arc on the diagonal (0.29 r in), inside it (0.4 r in), the edge past the arc
    out[`${name} corner`] = at(x, y);
    out[`${name} outside`] = at(x + dx * 0.25 * r, y + dy * 0.25 * r);
    out[`${name} inside`] = at(x + dx * 0.4 * r, y + dy * 0.4 * r);
    out[`${name} edge`] = at(x + dx * 1.05 * r, y);
  }
  return out;
};
window.renderHeldCard = async (ms) => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const card = document.createElement("article");
  card.className = "share-card";
  card.style.cssText = "width:200px;background:#fff;font:16px sans-serif";
  const held = document.createElement("div");
  held.className = HELD_CLASS;
  held.style.cssText = "height:200px;background:rgb(0,255,0)";
  card.appendChild(held);
  host.appendChild(card);
  setTimeout(() => {
    const drawn = document.createElement("div");
    drawn.style.cssText = "height:200px;background:rgb(0,0,255)";
    held.replaceWith(drawn);
  }, ms);
  const png = await renderCardToPng(card, { cardBackground: "#ffffff", radius: 0 });
  const { img, ctx } = await drawn(png.dataUrl);
  return Array.from(ctx.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data);
};

// Values set by the page's style sheet: an inherited colour set back to the default under a coloured parent,
// an inherited colour taken from it, a background that does not inherit, one through a variable of the mount,
// a border colour other than the text's, a flow-relative margin in a right-to-left block; a hidden part (not
// drawn, nothing moved) holding an icon sprite whose symbol is used after it.
const STYLED_CSS = `
.probe-red { color: rgb(255, 0, 0); }
.probe-black { color: rgb(0, 0, 0); }
.probe-box { border: 10px solid; height: 20px; margin: 4px; }
.probe-blue { background: rgb(0, 0, 255); height: 40px; }
.probe-var { background: var(--probe-fill); height: 40px; }
`;

window.renderStyledCard = async () => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const sheet = document.createElement("style");
  sheet.textContent = STYLED_CSS;
  host.appendChild(sheet);
  const mount = document.createElement("div");
  mount.setAttribute("data-theme", "minimal");
  mount.style.width = "600px";
  mount.style.setProperty("--probe-fill", "rgb(255, 0, 255)");
  mount.innerHTML = `<article class="share-card" style="width:540px;font:16px sans-serif;color:rgb(0,0,0)">
    <div class="probe-red"><div class="probe-black probe-box" data-probe="reset"></div></div>
    <div class="probe-red"><div class="probe-box" data-probe="inherited"></div></div>
    <div class="probe-blue" data-probe="background"></div>
    <div class="probe-var" data-probe="variable"></div>
    <div class="probe-red"><div class="probe-box" style="border-color: rgb(0, 128, 0)" data-probe="edge"></div></div>
    <div style="direction: rtl"><div style="margin-inline-start: 100px; width: 100px; height: 20px; background: rgb(0, 255, 255)" data-probe="twin"></div></div>
    <div style="display:none"><div class="probe-blue">hidden</div>
      <svg><symbol id="probe-sprite" viewBox="0 0 10 10"><rect width="10" height="10" fill="rgb(255, 255, 0)" /></symbol></svg></div>
    <div class="probe-box" data-probe="plain"></div>
    <svg data-probe="sprite" width="40" height="40" style="display:block"><use href="#probe-sprite" /></svg>
  </article>`;
  host.appendChild(mount);
  const card = mount.querySelector("article")!;
  const origin = card.getBoundingClientRect();
  const spots = [...card.querySelectorAll<HTMLElement>("[data-probe]")].map((el) => {
    const r = el.getBoundingClientRect();
    return [el.dataset.probe!, r.left - origin.left + 5, r.top - origin.top + 5] as const;
  });
  const png = await renderCardToPng(card, { cardBackground: "#00ff00", radius: 0 });
  const { img, ctx } = await drawn(png.dataUrl);
  return Object.fromEntries(
    spots.map(([name, x, y]) => [name, Array.from(ctx.getImageData(Math.round(x * png.scale), Math.round(y * png.scale), 1, 1).data)]),
  );
};

// Full-block glyphs (a solid square of text colour): the text fill inherited as it was set, one set back to the
// element's own colour under a parent whose fill is not its colour, one following a changed colour; a bar turned
// about its top left corner (placed by its origin).
window.renderFillCard = async () => {
  const host = document.getElementById("host")!;
  host.innerHTML = "";
  const mount = document.createElement("div");
  mount.innerHTML = `<article class="share-card" style="width:300px;font:40px/1 monospace;color:rgb(0,0,0);background:#fff">
    <div style="color:rgb(255,0,0);-webkit-text-fill-color:rgb(0,128,0)">
      <span data-probe="inherited" style="color:rgb(0,0,255)">\u2588</span><span data-probe="own" style="color:rgb(0,0,255);-webkit-text-fill-color:currentcolor">\u2588</span>
    </div>
    <div style="color:rgb(255,0,0)"><span data-probe="follows" style="color:rgb(0,0,255)">\u2588</span></div>
    <div style="height:110px"><div data-probe="origin" style="margin-left:50px;width:100px;height:20px;background:rgb(255,0,255);transform-origin:0 0;transform:rotate(90deg)"></div></div>
  </article>`;
  host.appendChild(mount);
  const card = mount.querySelector("article")!;
  const origin = card.getBoundingClientRect();
  const spots = [...card.querySelectorAll<HTMLElement>("[data-probe]")].map((el) => {
    const r = el.getBoundingClientRect();
    return [el.dataset.probe!, r.left - origin.left + r.width / 2, r.top - origin.top + r.height / 2] as const;
  });
  const png = await renderCardToPng(card, { cardBackground: "#ffffff", radius: 0 });
  const { ctx } = await drawn(png.dataUrl);
  return Object.fromEntries(
    spots.map(([name, x, y]) => [name, Array.from(ctx.getImageData(Math.round(x * png.scale), Math.round(y * png.scale), 1, 1).data)]),
  );
};

let root: Root | null = null;
window.bridgeLog = [];
window.closings = 0;
window.mountDialog = ({ wechat, savePath }) => {
  root?.unmount();
  window.bridgeLog = [];
  window.closings = 0;
  (window as unknown as { __QV_BRIDGE__: unknown }).__QV_BRIDGE__ = {
    invoke(cmd: string, args: Record<string, unknown>) {
      window.bridgeLog.push([cmd, args]);
      if (cmd === "share_image_wechat")
        return Promise.reject(new Error(wechat === "refuse" ? "WeChat share not supported on this platform" : "USER_CANCELLED"));
      if (cmd === "plugin:dialog|save") return typeof savePath === "object" && savePath ? new Promise(() => {}) : Promise.resolve(savePath);
      if (cmd.startsWith("plugin:http|")) return new Promise(() => {});
      return Promise.resolve(null);
    },
  };
  root = createRoot(document.getElementById("dialog")!);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const memo = create(MemoSchema, { name: "memos/a:b", content: "A memo to share\n\nwith a second line #topic", tags: ["topic"] });
  root.render(
    <QueryClientProvider client={client}>
      <ShareDialog memo={memo} open onOpenChange={(open) => void (open || (window.closings += 1))} />
      <Toaster />
    </QueryClientProvider>,
  );
};

initI18n().then(async () => {
  await i18n.changeLanguage("en");
  window.ready = true;
});
