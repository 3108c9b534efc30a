// Test page: a card of a given height turned into a PNG by the share renderer.
import { renderCardToPng } from "../../../src/memo/share/rasterise";

declare global {
  interface Window {
    ready: boolean;
    renderCard: (height: number) => Promise<{ width: number; height: number; scale: number; pixels: [number, number]; corner: number[]; middle: number[] }>;
  }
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
  const img = new Image();
  img.src = png.dataUrl;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(img, 0, 0);
  const corner = Array.from(ctx.getImageData(0, 0, 1, 1).data);
  const middle = Array.from(ctx.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data);
  return { width: png.width, height: png.height, scale: png.scale, pixels: [img.naturalWidth, img.naturalHeight], corner, middle };
};
window.ready = true;
