// The cards an editor shows over its memo links: the target's hover preview, and for a dead link the
// popover that restores its memo from the trash or creates one of its title (the links then point at it).

import { useEffect, useMemo, useRef, useState, type JSX, type RefObject } from "react";
import { State } from "@quorvale/proto";
import { retargetMemoLinks } from "../../format/links";
import { DeadLinkPopover, MemoHoverCard, RenderSettingsContext, useMemoData, useRenderSettings, type AnchorRect } from "../../render";
import { createHoverTimer, hoverTargetOf, type HoverTarget } from "./hover";

export interface LinkCardsProps {
  /** The element around the editor; links are looked for inside it. */
  host: RefObject<HTMLElement | null>;
  /** The memo the editor writes, when saved. */
  hostMemoName?: string;
  open(uid: string, anchor?: string): void;
  getText(): string;
  setText(text: string): void;
  /** Creates a memo of this text and answers its name (the dead-link popover's "create"). */
  createMemo?: (content: string) => Promise<string>;
}

interface DeadPress {
  uid: string;
  title: string;
  recoverable: boolean;
  rect: AnchorRect;
}

const rectOf = (el: Element): AnchorRect => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, bottom: r.bottom };
};

export function LinkCards(props: LinkCardsProps): JSX.Element | null {
  const [hovered, setHovered] = useState<HoverTarget | null>(null);
  const [dead, setDead] = useState<DeadPress | null>(null);
  const timer = useMemo(() => createHoverTimer(setHovered), []);
  const propsRef = useRef(props);
  propsRef.current = props;

  const { host } = props;
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const over = (e: MouseEvent) => {
      const target = hoverTargetOf(e.target as Element | null, el);
      if (target) timer.overLink(target);
      else timer.away();
    };
    const press = (e: MouseEvent) => {
      if (e.button !== 0) return;
      const hit = (e.target as Element | null)?.closest?.("[data-memo-dead-link]") as HTMLElement | null | undefined;
      if (!hit || !el.contains(hit)) return;
      e.preventDefault();
      e.stopPropagation();
      timer.scrolled();
      setDead({
        uid: hit.dataset.memoDeadLink ?? "",
        title: hit.dataset.memoDeadTitle ?? "",
        recoverable: hit.dataset.memoDeadRecoverable === "1",
        rect: rectOf(hit),
      });
    };
    el.addEventListener("mouseover", over);
    el.addEventListener("mouseleave", timer.away);
    el.addEventListener("scroll", timer.scrolled, true);
    el.addEventListener("mousedown", press, true);
    return () => {
      el.removeEventListener("mouseover", over);
      el.removeEventListener("mouseleave", timer.away);
      el.removeEventListener("scroll", timer.scrolled, true);
      el.removeEventListener("mousedown", press, true);
      timer.dispose();
    };
  }, [host, timer]);

  return (
    <>
      {hovered && (
        <HoverCard
          target={hovered}
          onEnter={timer.cardEnter}
          onLeave={timer.cardLeave}
          onOpen={() => {
            timer.scrolled();
            propsRef.current.open(hovered.uid, hovered.anchor);
          }}
        />
      )}
      {dead && (
        <DeadCard
          press={dead}
          hostMemoName={props.hostMemoName}
          createMemo={props.createMemo}
          onClose={() => setDead(null)}
          onCreated={(uid) => {
            const { getText, setText } = propsRef.current;
            const before = getText();
            const after = retargetMemoLinks(before, dead.uid, uid);
            if (after !== before) setText(after);
          }}
        />
      )}
    </>
  );
}

/** Nothing while the memo loads, nothing for a memo in the trash. */
function HoverCard(props: { target: HoverTarget; onEnter(): void; onLeave(): void; onOpen(): void }) {
  const query = useMemoData().useMemoDetail(`memos/${props.target.uid}`);
  const memo = query.data;
  if (!memo || query.error || memo.state === State.ARCHIVED) return null;
  return <MemoHoverCard memo={memo} onOpen={props.onOpen} onPointerEnter={props.onEnter} onPointerLeave={props.onLeave} anchorRect={props.target.rect} />;
}

function DeadCard(props: { press: DeadPress; hostMemoName?: string; createMemo?: (content: string) => Promise<string>; onClose(): void; onCreated(uid: string): void }) {
  const settings = useRenderSettings();
  const name = `memos/${props.press.uid}`;
  // Restoring is offered only for a memo that is in the trash now.
  const query = useMemoData().useMemoDetail(name, { enabled: props.press.recoverable });
  const restorable = props.press.recoverable && query.data?.state === State.ARCHIVED ? name : undefined;
  return (
    <RenderSettingsContext.Provider value={props.createMemo ? { ...settings, createMemo: props.createMemo } : settings}>
      <DeadLinkPopover
        memoName={restorable}
        title={props.press.title}
        hostMemoName={props.hostMemoName}
        anchorRect={props.press.rect}
        onCreated={props.onCreated}
        onClose={props.onClose}
      />
    </RenderSettingsContext.Provider>
  );
}
