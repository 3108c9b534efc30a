// The bars of a recording. Pressing and dragging seeks to the pointer's ratio across the bars.

import { useLayoutEffect, useRef, useState } from "react";
import { barCount, barHeights } from "./waveform";

export function WaveformBars({
  peaks,
  height,
  placeholder,
  progress,
  onSeek,
}: {
  peaks: number[] | null;
  height: number;
  placeholder: number;
  progress: number;
  onSeek: (ratio: number) => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.getBoundingClientRect().width);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const bars = barHeights(peaks, barCount(width, placeholder));
  const played = Math.round(Math.min(1, Math.max(0, progress)) * bars.length);
  const ratioAt = (clientX: number) => {
    const r = ref.current!.getBoundingClientRect();
    return r.width > 0 ? Math.min(1, Math.max(0, (clientX - r.left) / r.width)) : 0;
  };
  return (
    <div
      ref={ref}
      className="qv-wave"
      data-audio-wave=""
      data-bars={bars.length}
      data-played={played}
      style={{ height }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        onSeek(ratioAt(e.clientX));
      }}
      onPointerMove={(e) => {
        if (e.currentTarget.hasPointerCapture?.(e.pointerId)) onSeek(ratioAt(e.clientX));
      }}
    >
      {bars.map((h, i) => (
        <span key={i} className={i < played ? "qv-wave-bar is-played" : "qv-wave-bar"} style={{ height: `${h * 100}%` }} />
      ))}
    </div>
  );
}
