// A small menu panel that the keyboard can drive (see menuKeys.ts).

import { useRef, type CSSProperties, type ReactNode } from "react";
import { useMenuKeys } from "./menuKeys";

export function KeyMenu(props: { label: string; className: string; style?: CSSProperties; testId?: string; onClose(): void; children: ReactNode }) {
  const menu = useRef<HTMLDivElement>(null);
  useMenuKeys(menu, props.onClose);
  return (
    <div ref={menu} role="menu" aria-label={props.label} data-testid={props.testId} className={props.className} style={props.style}>
      {props.children}
    </div>
  );
}
