// The graphs' colours come from the theme's classes, read off hidden probes inside the graph's box (so a
// theme scoped to a part of the page applies too), and again whenever the root's theme or classes change.
import { useEffect, useState } from "react";

export interface GraphColors {
  main: string;
  node: string;
  link: string;
}

export const FALLBACK_COLORS: GraphColors = { main: "#b91c1c", node: "#71717a", link: "#e4e4e7" };

const PROBES: [keyof GraphColors, string][] = [
  ["main", "text-primary"],
  ["node", "text-muted-foreground"],
  ["link", "text-border"],
];

export function readGraphColors(container: HTMLElement): GraphColors {
  const out = { ...FALLBACK_COLORS };
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position:absolute;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none";
  container.appendChild(box);
  try {
    for (const [key, cls] of PROBES) {
      const probe = document.createElement("span");
      probe.className = cls;
      box.appendChild(probe);
      const color = getComputedStyle(probe).color;
      if (color) out[key] = color;
    }
  } finally {
    box.remove();
  }
  return out;
}

const same = (a: GraphColors, b: GraphColors) => a.main === b.main && a.node === b.node && a.link === b.link;

export function useGraphColors(container: HTMLElement | null): GraphColors {
  const [colors, setColors] = useState<GraphColors>(FALLBACK_COLORS);
  useEffect(() => {
    if (!container) return;
    const update = () => {
      const next = readGraphColors(container);
      setColors((prev) => (same(prev, next) ? prev : next));
    };
    update();
    const observer = new MutationObserver(update);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class"] });
    return () => observer.disconnect();
  }, [container]);
  return colors;
}
