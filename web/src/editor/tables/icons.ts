// The line icons of the table widget, its menus and strips (24 units, stroke 1.8).

import { lineIcon } from "../lineIcon";

const PATHS: Record<string, string> = {
  "arrow-up": "M12 19V5M5 12l7-7 7 7",
  "arrow-down": "M12 5v14M19 12l-7 7-7-7",
  "arrow-left": "M19 12H5M12 19l-7-7 7-7",
  "arrow-right": "M5 12h14M12 5l7 7-7 7",
  bin: "M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6M10 11v6M14 11v6",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  plus: "M12 5v14M5 12h14",
  "align-left": "M4 6h16M4 12h10M4 18h13",
  "align-center": "M4 6h16M7 12h10M5 18h14",
  "align-right": "M4 6h16M10 12h10M7 18h13",
};

const DOTS: Record<string, [number, number][]> = {
  "grip-row": [
    [9, 6],
    [15, 6],
    [9, 12],
    [15, 12],
    [9, 18],
    [15, 18],
  ],
  "grip-col": [
    [6, 9],
    [12, 9],
    [18, 9],
    [6, 15],
    [12, 15],
    [18, 15],
  ],
};

const NS = "http://www.w3.org/2000/svg";

export function icon(name: string, cls = "cm-md-table-icon"): SVGSVGElement {
  const dots = DOTS[name];
  const svg = lineIcon(dots ? "" : (PATHS[name] ?? ""), cls);
  for (const [cx, cy] of dots ?? []) {
    const c = document.createElementNS(NS, "circle");
    c.setAttribute("cx", String(cx));
    c.setAttribute("cy", String(cy));
    c.setAttribute("r", "1.3");
    c.setAttribute("fill", "currentColor");
    c.setAttribute("stroke", "none");
    svg.appendChild(c);
  }
  return svg;
}
