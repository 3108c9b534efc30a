// Line icons of the templates: one per built-in, one shared by the user's own.
import type { SVGProps } from "react";

function Icon({ paths, ...rest }: { paths: string[] } & Omit<SVGProps<SVGSVGElement>, "d">) {
  return (
    <svg viewBox="0 0 24 24" width={16} height={16} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden {...rest}>
      {paths.map((p) => (
        <path key={p} d={p} />
      ))}
    </svg>
  );
}

const PATHS: Record<string, string[]> = {
  aar: ["M4 12a8 8 0 1 0 3-6.2", "M4 4v4h4", "M12 8v4l3 2"],
  "ten-ten-ten": ["M12 3v18", "M5 8h14", "M5 8l-2 6h4z", "M19 8l-2 6h4z"],
  wbs: ["M12 4v5", "M6 13v-2h12v2", "M4 13h4v6H4z", "M10 13h4v6h-4z", "M16 13h4v6h-4z", "M9 4h6v5H9z"],
  meeting: ["M8 10a3 3 0 1 0 0-6a3 3 0 1 0 0 6", "M16 10a3 3 0 1 0 0-6a3 3 0 1 0 0 6", "M3 20c0-3 2-5 5-5s5 2 5 5", "M11 20c0-3 2-5 5-5s5 2 5 5"],
  reading: ["M4 5h6a2 2 0 0 1 2 2v12a2 2 0 0 0-2-2H4z", "M20 5h-6a2 2 0 0 0-2 2v12a2 2 0 0 1 2-2h6z"],
  mine: ["M5 4h14v16H5z", "M8 8h8", "M8 12h8", "M8 16h5"],
  sparkle: ["M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z", "M19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z"],
  grip: ["M9 6h.01", "M15 6h.01", "M9 12h.01", "M15 12h.01", "M9 18h.01", "M15 18h.01"],
  pen: ["M4 20h4L19 9l-4-4L4 16z", "M13 7l4 4"],
  trash: ["M4 7h16", "M10 11v6", "M14 11v6", "M6 7l1 13h10l1-13", "M9 7V4h6v3"],
  check: ["M5 12l5 5l9-10"],
};

export function TemplateIcon({ id, ...rest }: { id: string } & SVGProps<SVGSVGElement>) {
  return <Icon paths={PATHS[id] ?? PATHS.mine!} {...rest} />;
}
