// The share PNG benchmark's page in the shell's web view: a 540 px wide card about 10,000 px tall, rendered by
// the app's renderer (`renderCardToPng`) and by a bare rasteriser on the same element (its markup and the
// page's style sheet in an SVG foreignObject, drawn once at the same pixel size and encoded as PNG).
import { renderCardToPng } from "../../../web/src/memo/share/rasterise";
import { exportScale } from "../../../web/src/memo/share/rules";

declare global {
  interface Window {
    bench: Record<string, (...args: any[]) => Promise<unknown>>;
  }
}

const CSS = `
.card { width: 540px; box-sizing: border-box; padding: 32px; font: 17px/1.7 "Noto Sans CJK SC", system-ui, sans-serif; color: #222; background: #fbfaf7; }
.card h2 { font-size: 24px; margin: 24px 0 8px; }
.card p { margin: 0 0 14px; }
.card .tag { display: inline-block; padding: 2px 8px; margin-right: 6px; border-radius: 10px; background: #eee; font-size: 13px; }
.card blockquote { margin: 0 0 14px; padding-left: 12px; border-left: 3px solid #c33; color: #555; }
`;

function makeCard(height: number): HTMLElement {
  const style = document.createElement("style");
  style.textContent = CSS;
  document.head.appendChild(style);
  const card = document.createElement("div");
  card.className = "card";
  document.body.appendChild(card);
  for (let i = 0; card.getBoundingClientRect().height < height; i++) {
    const h = document.createElement("h2");
    h.textContent = `Section ${i}`;
    const p = document.createElement("p");
    p.textContent = `A paragraph of the memo, section ${i}: words that wrap over several lines of the card, with some 中文 text 在这里 as well, so the layout has real lines to break.`;
    const q = document.createElement("blockquote");
    q.textContent = `A quoted line ${i}.`;
    const tags = document.createElement("p");
    for (const t of ["notes", `s${i}`]) {
      const s = document.createElement("span");
      s.className = "tag";
      s.textContent = `#${t}`;
      tags.appendChild(s);
    }
    card.append(h, p, q, tags);
  }
  return card;
}

function load(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("the picture did not load"));
    img.src = src;
  });
}

/** The bare rasteriser: markup and style sheet as they are, one draw, one encode. */
async function bare(card: HTMLElement): Promise<{ dataUrl: string; width: number; height: number }> {
  const rect = card.getBoundingClientRect();
  const width = Math.round(rect.width);
  const height = Math.ceil(rect.height);
  const scale = exportScale(width, height, window.innerWidth, window.devicePixelRatio);
  const pw = Math.round(width * scale);
  const ph = Math.round(height * scale);
  const xhtml = new XMLSerializer().serializeToString(card);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${pw}" height="${ph}" viewBox="0 0 ${width} ${height}">` +
    `<foreignObject x="0" y="0" width="${width}" height="${height}"><div xmlns="http://www.w3.org/1999/xhtml"><style>${CSS}</style>${xhtml}</div></foreignObject></svg>`;
  const picture = await load(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  const canvas = document.createElement("canvas");
  canvas.width = pw;
  canvas.height = ph;
  canvas.getContext("2d")!.drawImage(picture, 0, 0, pw, ph);
  return { dataUrl: canvas.toDataURL("image/png"), width: pw, height: ph };
}

let card: HTMLElement | null = null;

window.bench = {
  async setup(height: number) {
    card = makeCard(height);
    return { width: card.getBoundingClientRect().width, height: card.getBoundingClientRect().height };
  },
  async ours() {
    const t0 = performance.now();
    const r = await renderCardToPng(card!, { cardBackground: "#fbfaf7", radius: 16 });
    const ms = performance.now() - t0;
    return { ms, width: Math.round(r.width * r.scale), height: Math.round(r.height * r.scale), bytes: r.dataUrl.length };
  },
  async bare() {
    const t0 = performance.now();
    const r = await bare(card!);
    const ms = performance.now() - t0;
    return { ms, width: r.width, height: r.height, bytes: r.dataUrl.length };
  },
};
document.getElementById("status")!.textContent = "ready";
