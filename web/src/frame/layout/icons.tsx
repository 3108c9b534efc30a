// Line icons of the frame (24-unit grid, stroke drawn in the current colour).
import type { SVGProps } from "react";

function Icon({ paths, ...rest }: { paths: string[] } & Omit<SVGProps<SVGSVGElement>, "d">) {
  return (
    <svg viewBox="0 0 24 24" width={18} height={18} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden {...rest}>
      {paths.map((p) => (
        <path key={p} d={p} />
      ))}
    </svg>
  );
}

type P = SVGProps<SVGSVGElement>;
export const NotesIcon = (p: P) => <Icon paths={["M5 4h10l4 4v12H5z", "M15 4v4h4", "M8 12h8", "M8 16h6"]} {...p} />;
export const ReviewIcon = (p: P) => <Icon paths={["M4 7h11l-3-3", "M20 17H9l3 3", "M20 7v4", "M4 17v-4"]} {...p} />;
export const WalkIcon = (p: P) => <Icon paths={["M5 19c2-6 5-3 7-8s5-4 7-6", "M5 19h.01", "M19 5h.01"]} {...p} />;
export const InsightIcon = (p: P) => <Icon paths={["M12 3v3", "M12 18v3", "M3 12h3", "M18 12h3", "M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8"]} {...p} />;
export const TodoIcon = (p: P) => <Icon paths={["M4 4h16v16H4z", "M8 12l3 3l5-6"]} {...p} />;
export const AttachmentIcon = (p: P) => <Icon paths={["M20 11l-8.5 8.5a5 5 0 0 1-7-7L13 4a3.3 3.3 0 0 1 4.7 4.7L9.2 17.2a1.7 1.7 0 0 1-2.4-2.4L14.5 7"]} {...p} />;
export const GearIcon = (p: P) => <Icon paths={["M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6", "M19 12a7 7 0 0 0-.1-1.2l2-1.6l-2-3.4l-2.4 1a7 7 0 0 0-2-1.2L14 3h-4l-.5 2.6a7 7 0 0 0-2 1.2l-2.4-1l-2 3.4l2 1.6A7 7 0 0 0 5 12a7 7 0 0 0 .1 1.2l-2 1.6l2 3.4l2.4-1a7 7 0 0 0 2 1.2L10 21h4l.5-2.6a7 7 0 0 0 2-1.2l2.4 1l2-3.4l-2-1.6A7 7 0 0 0 19 12"]} {...p} />;
export const ChevronLeftIcon = (p: P) => <Icon paths={["M15 6l-6 6l6 6"]} {...p} />;
export const ChevronRightIcon = (p: P) => <Icon paths={["M9 6l6 6l-6 6"]} {...p} />;
export const CloseIcon = (p: P) => <Icon paths={["M6 6l12 12", "M18 6L6 18"]} {...p} />;
export const PenIcon = (p: P) => <Icon paths={["M4 20h4L19 9l-4-4L4 16z", "M13 7l4 4"]} {...p} />;
