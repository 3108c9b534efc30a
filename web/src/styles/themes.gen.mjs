// Writes themes.css: one block of theme variables per CSS key, derived from a few base colours.
// Run from the repository root: node web/src/styles/themes.gen.mjs > web/src/styles/themes.css
const base = {
  default: { bg: [245, 247, 250], fg: [14, 13, 12], primary: [185, 33, 34], card: [255, 255, 255], tint: [236, 240, 246] },
  "default-dark": { bg: [6, 7, 10], fg: [233, 235, 239], primary: [226, 73, 66], card: [16, 18, 23], tint: [26, 29, 36] },
  paper: { bg: [245, 237, 228], fg: [46, 46, 46], primary: [150, 77, 9], card: [251, 246, 240], tint: [236, 225, 211] },
  "paper-dark": { bg: [23, 20, 17], fg: [236, 228, 216], primary: [214, 142, 74], card: [33, 29, 25], tint: [45, 39, 33] },
  "forest-moss": { bg: [247, 247, 245], fg: [46, 46, 46], primary: [31, 116, 79], card: [255, 255, 253], tint: [232, 239, 233] },
  "forest-moss-dark": { bg: [10, 14, 12], fg: [225, 233, 228], primary: [88, 182, 134], card: [19, 25, 22], tint: [29, 38, 33] },
  "ink-paper": { bg: [243, 241, 237], fg: [30, 29, 27], primary: [72, 92, 114], card: [250, 249, 246], tint: [229, 226, 220] },
  "ink-paper-dark": { bg: [10, 9, 7], fg: [234, 231, 227], primary: [156, 173, 191], card: [20, 19, 17], tint: [33, 31, 28] },
  "twilight-lavender": { bg: [247, 246, 249], fg: [46, 46, 46], primary: [101, 104, 182], card: [255, 255, 255], tint: [235, 233, 245] },
  "twilight-lavender-dark": { bg: [14, 13, 22], fg: [231, 229, 241], primary: [152, 155, 232], card: [23, 22, 34], tint: [35, 33, 50] },
};

const LIST_COLORS = {
  cinnabar: [200, 55, 45],
  amber: [215, 150, 30],
  lime: [120, 170, 40],
  moss: [85, 125, 60],
  mint: [45, 160, 125],
  teal: [30, 135, 145],
  sky: [50, 140, 210],
  indigo: [75, 90, 190],
  violet: [130, 90, 200],
  rose: [210, 80, 130],
  clay: [170, 105, 75],
  slate: [100, 112, 128],
};

const mix = (a, b, t) => a.map((v, i) => Math.round(v * (1 - t) + b[i] * t));
const rgb = (c) => `rgb(${c.join(" ")})`;
const rgba = (c, a) => `rgb(${c.join(" ")} / ${a})`;
const trip = (c) => c.join(" ");
const lum = (c) => (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;

function block(key, b) {
  const dark = key.endsWith("-dark");
  const white = [255, 255, 255];
  const onPrimary = lum(b.primary) > 0.6 ? [12, 12, 14] : white;
  const muted = mix(b.bg, b.fg, dark ? 0.09 : 0.05);
  const mutedFg = mix(b.fg, b.bg, 0.45);
  const border = mix(b.bg, b.fg, dark ? 0.16 : 0.11);
  const input = mix(b.bg, b.fg, dark ? 0.2 : 0.15);
  const secondary = mix(b.bg, b.fg, dark ? 0.12 : 0.07);
  const accent = mix(b.bg, b.primary, dark ? 0.18 : 0.1);
  const accentFg = dark ? mix(b.primary, white, 0.35) : mix(b.primary, [0, 0, 0], 0.3);
  const destructive = dark ? [239, 83, 80] : [211, 47, 47];
  const nav = b.tint;
  const sidebarAccent = mix(nav, b.fg, dark ? 0.1 : 0.06);
  const popover = dark ? mix(b.card, white, 0.03) : b.card;
  const shadowColor = dark ? "0 0 0" : mix(b.fg, [0, 0, 0], 0.5).join(" ");
  const sa = dark ? 0.5 : 0.08;
  const v = {
    "--background": rgb(b.bg),
    "--foreground": rgb(b.fg),
    "--card": rgb(b.card),
    "--card-foreground": rgb(b.fg),
    "--nav-surface": rgb(nav),
    "--popover": rgb(popover),
    "--popover-foreground": rgb(b.fg),
    "--primary": rgb(b.primary),
    "--primary-foreground": rgb(onPrimary),
    "--secondary": rgb(secondary),
    "--secondary-foreground": rgb(b.fg),
    "--muted": rgb(muted),
    "--muted-foreground": rgb(mutedFg),
    "--accent": rgb(accent),
    "--accent-foreground": rgb(accentFg),
    "--destructive": rgb(destructive),
    "--destructive-foreground": rgb(white),
    "--border": rgb(border),
    "--input": rgb(input),
    "--ring": rgb(b.primary),
    "--overlay-bg": rgb(popover),
    "--overlay-backdrop": dark ? "rgb(0 0 0 / 0.6)" : "rgb(15 15 20 / 0.32)",
    "--overlay-shadow-lg": `0 12px 32px -8px rgb(${shadowColor} / ${dark ? 0.6 : 0.18})`,
    "--overlay-shadow-xl": `0 24px 56px -12px rgb(${shadowColor} / ${dark ? 0.7 : 0.24})`,
    "--gradient-primary": `linear-gradient(135deg, ${rgb(b.primary)}, ${rgb(mix(b.primary, white, 0.25))})`,
    "--gradient-accent": `linear-gradient(135deg, ${rgb(accent)}, ${rgb(mix(accent, b.bg, 0.5))})`,
    "--gradient-subtle": `linear-gradient(180deg, ${rgb(b.bg)}, ${rgb(muted)})`,
    "--gradient-warm-bg": `linear-gradient(180deg, ${rgb(mix(b.bg, [255, 214, 170], dark ? 0.03 : 0.08))}, ${rgb(b.bg)})`,
    "--chart-1": rgb(b.primary),
    "--chart-2": rgb(mix(b.primary, [40, 120, 200], 0.6)),
    "--chart-3": rgb(mix(b.primary, [50, 160, 100], 0.6)),
    "--chart-4": rgb(mix(b.primary, [220, 170, 40], 0.6)),
    "--chart-5": rgb(mix(b.primary, [140, 90, 200], 0.6)),
    "--sidebar": rgb(nav),
    "--sidebar-foreground": rgb(b.fg),
    "--sidebar-primary": rgb(b.primary),
    "--sidebar-primary-foreground": rgb(onPrimary),
    "--sidebar-accent": rgb(sidebarAccent),
    "--sidebar-accent-foreground": rgb(b.fg),
    "--sidebar-border": rgb(mix(nav, b.fg, dark ? 0.14 : 0.09)),
    "--sidebar-ring": rgb(b.primary),
    "--shadow-rgb": shadowColor,
    "--shadow-strength": String(sa),
    "--shadow-glow": `0 0 0 4px ${rgba(b.primary, 0.18)}`,
    "--shadow-primary": `0 6px 16px -6px ${rgba(b.primary, 0.55)}`,
    "--shadow-accent": `0 6px 16px -6px ${rgba(accent, 0.7)}`,
    "--primary-rgb": trip(b.primary),
    "--card-rgb": trip(b.card),
    "--border-rgb": trip(border),
    "--destructive-rgb": trip(destructive),
    "--foreground-rgb": trip(b.fg),
    "--muted-foreground-rgb": trip(mutedFg),
    "--primary-foreground-rgb": trip(onPrimary),
    "--accent-rgb": trip(accent),
    "--background-rgb": trip(b.bg),
    "--muted-rgb": trip(muted),
    "--nav-surface-rgb": trip(nav),
    "--secondary-rgb": trip(secondary),
    "--sidebar-accent-rgb": trip(sidebarAccent),
    "--ring-rgb": trip(b.primary),
  };
  // Solid stand-ins for colour mixes: primary over background at 6, 10, 16, 24 %; foreground over
  // background at 4, 8, 12, 20 %; primary over card at 10 %.
  const cmfb = [
    mix(b.bg, b.primary, 0.06), mix(b.bg, b.primary, 0.1), mix(b.bg, b.primary, 0.16), mix(b.bg, b.primary, 0.24),
    mix(b.bg, b.fg, 0.04), mix(b.bg, b.fg, 0.08), mix(b.bg, b.fg, 0.12), mix(b.bg, b.fg, 0.2),
    mix(b.card, b.primary, 0.1),
  ];
  cmfb.forEach((c, i) => (v[`--cmfb-${i}`] = rgb(c)));
  // Todo lists, priorities, overdue dates and the five steps of the completion heat map.
  for (const [name, c] of Object.entries(LIST_COLORS)) v[`--list-${name}`] = rgb(dark ? mix(c, white, 0.22) : c);
  const priorities = { high: [220, 53, 69], medium: [232, 140, 20], low: [45, 120, 220], lowest: [130, 136, 146] };
  for (const [name, c] of Object.entries(priorities)) v[`--todo-priority-${name}`] = rgb(dark ? mix(c, white, 0.2) : c);
  v["--todo-overdue"] = rgb(destructive);
  const heatFrom = mix(b.bg, b.fg, dark ? 0.1 : 0.06);
  [0, 0.25, 0.45, 0.7, 1].forEach((t, i) => (v[`--todo-heat-${i}`] = rgb(i === 0 ? heatFrom : mix(heatFrom, b.primary, t))));
  // The focus screen, dark in every theme: deep ink, the lifted ink at its top, the accent of its clock.
  const ink = mix([8, 10, 12], b.primary, 0.1);
  v["--focus-ink"] = rgb(ink);
  v["--focus-ink-lifted"] = rgb(mix(ink, b.primary, 0.3));
  v["--focus-accent"] = rgb(mix(b.primary, white, dark ? 0.15 : 0.3));
  const sel = key === "default"
    ? `:root,\n[data-theme="default"],\n[data-preview-theme="default"]`
    : `[data-theme="${key}"],\n[data-preview-theme="${key}"]`;
  return `${sel} {\n${body(v)}\n}\n`;
}

const body = (v) => Object.entries(v).map(([k, val]) => `  ${k}: ${val};`).join("\n");

// What every theme shares. The shadows take their colour and strength from the theme in force: the block
// also applies on every theme element, so a shadow is worked out there and not inherited from the root.
const shadow = (geometry, f) => `${geometry} rgb(var(--shadow-rgb) / calc(var(--shadow-strength) * ${f}))`;
const shared = {
  "--font-display": "var(--font-sans)",
  "--font-sans": 'ui-sans-serif, system-ui, -apple-system, "PingFang SC", "Noto Sans CJK SC", "Microsoft YaHei", sans-serif',
  "--font-serif": '"Songti SC", "Noto Serif CJK SC", ui-serif, Georgia, serif',
  "--font-mono": 'ui-monospace, "SF Mono", "DejaVu Sans Mono", "Noto Sans Mono CJK SC", monospace',
  "--radius": "0.625rem",
  "--tracking-normal": "0em",
  "--spacing": "0.25rem",
  "--shadow-2xs": shadow("0 1px", 0.6),
  "--shadow-xs": shadow("0 1px 2px 0", 1),
  "--shadow-sm": `${shadow("0 1px 3px 0", 1.2)}, ${shadow("0 1px 2px -1px", 1.2)}`,
  "--shadow": shadow("0 2px 6px -1px", 1.3),
  "--shadow-md": shadow("0 4px 10px -2px", 1.4),
  "--shadow-lg": shadow("0 10px 20px -4px", 1.6),
  "--shadow-xl": shadow("0 18px 32px -8px", 1.8),
  "--shadow-2xl": shadow("0 28px 56px -12px", 2.4),
};

const out = ["/* Generated by themes.gen.mjs; edit the generator, not this file. */\n"];
out.push(`:root,\n[data-theme],\n[data-preview-theme] {\n${body(shared)}\n}\n`);
for (const [k, b] of Object.entries(base)) out.push(block(k, b));
process.stdout.write(out.join("\n"));
