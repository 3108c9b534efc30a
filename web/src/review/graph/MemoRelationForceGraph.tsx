// One memo and the memos it is related to (comments left out), on a canvas. Labels are drawn as canvas text
// and the hover label is a text node, so memo text never becomes markup.
import { createElement, useCallback, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import ForceGraph2D, { type NodeObject } from "react-force-graph-2d";
import type { Memo } from "@quorvale/proto";
import { cutWithEllipsis } from "../../format/internal";
import { useGraphColors } from "./colors";
import { convertMemoRelationsToGraphData, getNodeLabel, graphRelations, type MemoGraphLink, type MemoGraphNode } from "./data";
import { pageFont, useBoxSize } from "./useBoxSize";

const NODE_REL_SIZE = 3;
const CURVATURE = 0.25;
const ARROW_LENGTH = 3;
const LABELS_UP_TO = 8;
const SHORT_LABEL = 8;
const FONT_PX = 10;
const LABEL_GAP_PX = 5;

export interface MemoRelationForceGraphProps {
  memo: Memo;
  /** The route a clicked memo's page returns to. */
  parentPage: string;
  className?: string;
}

export default function MemoRelationForceGraph({ memo, parentPage, className }: MemoRelationForceGraphProps) {
  const navigate = useNavigate();
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const size = useBoxSize(box);
  const colors = useGraphColors(box);
  // The library adds positions to the objects it is given; fresh objects only when the relations change.
  const data = useMemo(() => convertMemoRelationsToGraphData(graphRelations(memo.relations)), [memo.relations]);
  const focus = { name: memo.name, snippet: memo.snippet, content: memo.content };
  const labelOf = (n: MemoGraphNode) => getNodeLabel(n, focus);
  const colorOf = (n: MemoGraphNode) => (n.id === memo.name ? colors.main : colors.node);
  const drawLabels = data.nodes.length <= LABELS_UP_TO;
  const font = useMemo(pageFont, []);

  const drawLabel = useCallback(
    (node: NodeObject<MemoGraphNode>, ctx: CanvasRenderingContext2D, scale: number) => {
      const text = cutWithEllipsis(getNodeLabel(node, focus), SHORT_LABEL);
      ctx.font = `${FONT_PX / scale}px ${font}`;
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      ctx.fillStyle = node.id === memo.name ? colors.main : colors.node;
      ctx.fillText(text, node.x ?? 0, (node.y ?? 0) + LABEL_GAP_PX / scale);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [colors, font, memo.name, memo.snippet, memo.content],
  );

  return (
    <div ref={setBox} className={className} style={{ opacity: 0.9 }} data-testid="memo-relation-graph" data-nodes={data.nodes.length}>
      {size.width > 0 && size.height > 0 && (
        <ForceGraph2D<MemoGraphNode, MemoGraphLink>
          graphData={data}
          width={size.width}
          height={size.height}
          backgroundColor="rgba(0,0,0,0)"
          nodeRelSize={NODE_REL_SIZE}
          nodeColor={colorOf}
          nodeLabel={(n) => createElement("span", null, labelOf(n))}
          nodeCanvasObjectMode={() => (drawLabels ? "after" : undefined)}
          nodeCanvasObject={drawLabels ? drawLabel : undefined}
          linkColor={() => colors.link}
          linkCurvature={CURVATURE}
          linkDirectionalArrowLength={ARROW_LENGTH}
          linkDirectionalArrowRelPos={1}
          enableZoomInteraction
          enablePanInteraction
          cooldownTicks={0}
          onNodeClick={(n) => {
            if (n.id !== memo.name) navigate(`/${n.id}`, { state: { from: parentPage } });
          }}
        />
      )}
    </div>
  );
}
