// The mind map in its sheet: boxes and curves laid out left to right, folding branches, zoom and fit, and
// the copy as a PNG (to the clipboard, else saved as a file). Labels are text nodes only.

import { useLayoutEffect, useMemo, useRef, useState, type JSX } from "react";
import { useTranslation } from "react-i18next";
import type { MindMap } from "../../format";
import { toast } from "../../frame/toast";
import { saveBytes } from "../../memo/download";
import { inShell } from "../../platform/bridge";
import { canvasMeasure, layoutMindmap, mindmapPng, type MindLayout } from "./mindmapLayout";

const ZOOM_STEP = 1.2;
const clampZoom = (z: number) => Math.min(3, Math.max(0.3, z));

/** Copies the picture: the clipboard where the page may write images, else a saved "mindmap.png". */
async function copyPicture(layout: MindLayout, t: (k: string) => string): Promise<void> {
  let blob: Blob;
  try {
    blob = await mindmapPng(layout);
  } catch (e) {
    console.error("[voice-ai] mind map not drawn:", e);
    toast.error(t("voice-ai.mindmap-copy-failed"));
    return;
  }
  const canClipboard = !inShell() && typeof ClipboardItem !== "undefined" && !!navigator.clipboard?.write;
  if (canClipboard) {
    try {
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      toast.success(t("voice-ai.mindmap-copied"));
      return;
    } catch {
      // refused: saved as a file below
    }
  }
  try {
    const result = await saveBytes(new Uint8Array(await blob.arrayBuffer()), "mindmap.png");
    if (result !== "cancelled") toast(t("voice-ai.mindmap-copy-failed-download"));
  } catch (e) {
    console.error("[voice-ai] mind map not saved:", e);
    toast.error(t("voice-ai.mindmap-copy-failed"));
  }
}

export function MindmapView({ map, onRegenerate }: { map: MindMap; onRegenerate?: () => void }): JSX.Element {
  const { t } = useTranslation();
  const [folded, setFolded] = useState<ReadonlySet<number>>(() => new Set());
  const [zoom, setZoom] = useState(1);
  const box = useRef<HTMLDivElement>(null);
  const measure = useMemo(() => canvasMeasure(), []);
  const layout = useMemo(() => layoutMindmap(map, measure, folded), [map, measure, folded]);
  const fit = () => {
    const el = box.current;
    if (!el) return;
    setZoom(clampZoom(Math.min((el.clientWidth - 16) / (layout.width + 32), (el.clientHeight - 16) / (layout.height + 32), 1.5)));
  };
  // Opened fitted.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(fit, [map]);
  const toggle = (i: number) =>
    setFolded((f) => {
      const next = new Set(f);
      if (next.has(i)) next.delete(i);
      else next.add(i);
      return next;
    });
  const tool = "rounded-md px-2 py-1 text-xs hover:bg-secondary";
  return (
    <div className="flex flex-col gap-2" data-testid="voice-mindmap">
      <div className="flex flex-wrap gap-1">
        <button type="button" className={tool} onClick={() => setZoom((z) => clampZoom(z * ZOOM_STEP))}>
          {t("voice-ai.mindmap-zoom-in")}
        </button>
        <button type="button" className={tool} onClick={() => setZoom((z) => clampZoom(z / ZOOM_STEP))}>
          {t("voice-ai.mindmap-zoom-out")}
        </button>
        <button type="button" className={tool} onClick={fit}>
          {t("voice-ai.mindmap-fit")}
        </button>
        {onRegenerate && (
          <button type="button" className={tool} onClick={onRegenerate}>
            {t("voice-ai.mindmap-regenerate")}
          </button>
        )}
        <button type="button" className={tool} onClick={() => void copyPicture(layout, t)}>
          {t("voice-ai.mindmap-copy")}
        </button>
      </div>
      <div
        ref={box}
        className="relative h-80 overflow-auto rounded-md border border-border"
        style={{ backgroundImage: "radial-gradient(circle, rgba(0,0,0,0.14) 1px, transparent 1.2px)", backgroundSize: "16px 16px" }}
      >
        <div style={{ width: (layout.width + 32) * zoom, height: (layout.height + 32) * zoom }}>
          <div className="relative origin-top-left" style={{ transform: `scale(${zoom})`, width: layout.width + 32, height: layout.height + 32, padding: 16 }}>
            <svg className="absolute left-4 top-4 overflow-visible" width={layout.width} height={layout.height} aria-hidden="true">
              {layout.edges.map((e) => (
                <path key={`${e.from}-${e.to}`} d={e.d} fill="none" stroke="var(--primary, #6366f1)" strokeOpacity={0.5} strokeWidth={1.5} />
              ))}
            </svg>
            {layout.nodes.map((n) => {
              const style = { left: n.x + 16, top: n.y + 16, width: n.w, height: n.h };
              const cls = `absolute flex items-center truncate rounded-lg border px-3 ${
                n.kind === "root"
                  ? "border-transparent bg-[var(--primary,#6366f1)] text-white"
                  : n.kind === "branch"
                    ? "border-[var(--primary,#6366f1)] bg-[var(--card,white)]"
                    : "border-border bg-[var(--card,white)]"
              }`;
              const font = n.kind === "child" ? { fontSize: 12, fontWeight: 400 } : { fontSize: 12.5, fontWeight: 600 };
              return n.kind === "branch" ? (
                <button
                  key={n.id}
                  type="button"
                  className={cls}
                  style={{ ...style, ...font }}
                  data-mind-node={n.kind}
                  aria-expanded={!n.folded}
                  title={n.text}
                  onClick={() => toggle(n.branch!)}
                >
                  {n.text}
                  {n.folded && <span className="ml-1 opacity-60">+{map.branches[n.branch!]!.children.length}</span>}
                </button>
              ) : (
                <div key={n.id} className={cls} style={{ ...style, ...font }} data-mind-node={n.kind} title={n.text}>
                  {n.text}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}
