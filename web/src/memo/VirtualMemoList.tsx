// A virtualised column (or lanes) of header and memo rows: only visible rows and 3 on each side are mounted.

import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { Memo } from "@quorvale/proto";
import { DeferredRenderContext } from "../render/context";
import { estimateRowHeight, type ListRow } from "./listModel";

export interface VirtualMemoListHandle {
  scrollToKey: (key: string) => boolean;
}

export interface VirtualMemoListProps {
  rows: ListRow[];
  lanes?: number;
  overscan?: number;
  scrollRef: RefObject<HTMLDivElement | null>;
  renderMemo: (memo: Memo, row: ListRow) => ReactNode;
  renderHeader: (row: Extract<ListRow, { kind: "header" }>) => ReactNode;
  onReachEnd?: () => void;
}

export const VirtualMemoList = forwardRef<VirtualMemoListHandle, VirtualMemoListProps>(function VirtualMemoList(props, ref) {
  const { rows, lanes = 1, overscan = 3 } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const offset = useRef(0);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => props.scrollRef.current,
    estimateSize: (i) => estimateRowHeight(rows[i]),
    getItemKey: (i) => rows[i].key,
    overscan,
    lanes,
    scrollMargin: offset.current,
  });

  // measure() forgets every size, the mounted rows' too, and a mounted row's observer stays quiet while
  // its size holds: their sizes are read again at once, or they would sit at their estimates and overlap
  const remeasure = useCallback(() => {
    virtualizer.measure();
    const mounted = listRef.current?.querySelectorAll<HTMLElement>(":scope > [data-index]") ?? [];
    for (const el of mounted) virtualizer.resizeItem(Number(el.dataset.index), Math.round(el.getBoundingClientRect().height));
  }, [virtualizer]);

  // the list's own offset inside its scroll container follows size changes above it
  useLayoutEffect(() => {
    const list = listRef.current;
    const scroller = props.scrollRef.current;
    if (!list || !scroller) return;
    const measure = () => {
      const next = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      if (Math.abs(next - offset.current) >= 1) {
        offset.current = next;
        remeasure();
      }
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(scroller);
    for (const child of Array.from(scroller.children)) ro.observe(child);
    const mo = new MutationObserver(measure);
    mo.observe(scroller, { childList: true });
    return () => {
      ro.disconnect();
      mo.disconnect();
    };
  }, [props.scrollRef, remeasure]);

  // a width change of a pixel or more re-measures every row once resizing settles
  useEffect(() => {
    const scroller = props.scrollRef.current;
    if (!scroller) return;
    let width = scroller.clientWidth;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ro = new ResizeObserver(() => {
      const w = scroller.getBoundingClientRect().width;
      if (Math.abs(w - width) < 1) return;
      width = w;
      clearTimeout(timer);
      timer = setTimeout(() => {
        const first = virtualizer.getVirtualItems()[0];
        const key = first ? rows[first.index]?.key : undefined;
        const gap = first ? first.start - scroller.scrollTop : 0;
        remeasure();
        if (key !== undefined) {
          const i = rows.findIndex((r) => r.key === key);
          const item = virtualizer.measurementsCache[i];
          if (item) scroller.scrollTop = item.start - gap;
        }
      }, 120);
    });
    ro.observe(scroller);
    return () => {
      ro.disconnect();
      clearTimeout(timer);
    };
  }, [props.scrollRef, virtualizer, rows, remeasure]);

  // a change of the text scale re-measures once the fonts it needs are ready
  useEffect(() => {
    const root = document.documentElement;
    const scale = () => root.style.getPropertyValue("--memo-font-size");
    let last = scale();
    let live = true;
    const mo = new MutationObserver(() => {
      if (scale() === last) return;
      last = scale();
      void document.fonts.ready.then(() => live && remeasure());
    });
    mo.observe(root, { attributes: true, attributeFilter: ["style"] });
    return () => {
      live = false;
      mo.disconnect();
    };
  }, [remeasure]);

  // The scroll container is the caller's and gets its ref after this list's layout effects ran on the
  // first commit; one more render lets the virtualiser find it and observe it.
  const [, setAttached] = useState(false);
  useEffect(() => setAttached(true), []);

  const items = virtualizer.getVirtualItems();
  const last = items[items.length - 1];
  useEffect(() => {
    if (last && last.index >= rows.length - 1 - 5) props.onReachEnd?.();
  }, [last?.index, rows.length, props.onReachEnd]);

  useImperativeHandle(ref, () => ({
    scrollToKey: (key) => {
      const i = rows.findIndex((r) => r.key === key);
      if (i < 0) return false;
      virtualizer.scrollToIndex(i, { align: "center" });
      return true;
    },
  }));

  return (
    <DeferredRenderContext.Provider value={true}>
    <div ref={listRef} className="virtual-memo-list relative w-full" style={{ height: virtualizer.getTotalSize() }} data-testid="virtual-memo-list">
      {items.map((item) => {
        const row = rows[item.index];
        return (
          <div
            key={item.key}
            data-index={item.index}
            data-row-key={row.key}
            ref={virtualizer.measureElement}
            className="absolute top-0"
            style={{
              left: `${(item.lane * 100) / lanes}%`,
              width: `${100 / lanes}%`,
              padding: lanes > 1 ? "0 4px" : undefined,
              transform: `translateY(${item.start - offset.current}px)`,
            }}
          >
            <div className="pb-3">{row.kind === "header" ? props.renderHeader(row) : props.renderMemo(row.memo, row)}</div>
          </div>
        );
      })}
    </div>
    </DeferredRenderContext.Provider>
  );
});
