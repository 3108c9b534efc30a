// A collection's members and the relations among them, on a canvas; a click opens the member in the side pane.
import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import ForceGraph2D, { type NodeObject } from "react-force-graph-2d";
import { usePane } from "../../memo/paneContext";
import { useGraphColors } from "./colors";
import type { CollectionGraphNode } from "./data";
import { useCollectionGraphData } from "./useCollectionGraphData";
import { pageFont, useBoxSize } from "./useBoxSize";

const NODE_REL_SIZE = 3;
const CURVATURE = 0.25;
const SETTLE_TICKS = 60;
const FONT_PX = 10;
const LABEL_GAP_PX = 6;

export function GraphView({ collectionUid }: { collectionUid: string }) {
  const { t } = useTranslation();
  const pane = usePane();
  const graph = useCollectionGraphData(collectionUid);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const size = useBoxSize(box);
  const colors = useGraphColors(box);
  const font = useMemo(pageFont, []);
  const paneName = pane?.paneMemoName ?? null;
  const highlighted = paneName && graph.nodes.some((n) => n.id === paneName) ? paneName : graph.hub?.id;
  // The library adds positions to the objects it is given; the same objects while the graph is the same.
  const data = useMemo(() => ({ nodes: graph.nodes, links: graph.links }), [graph.nodes, graph.links]);
  const colorOf = useCallback((n: CollectionGraphNode) => (n.id === highlighted ? colors.main : colors.node), [highlighted, colors]);

  const drawLabel = useCallback(
    (node: NodeObject<CollectionGraphNode>, ctx: CanvasRenderingContext2D, scale: number) => {
      ctx.font = `${FONT_PX / scale}px ${font}`;
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      ctx.fillStyle = colorOf(node);
      ctx.fillText(node.label, node.x ?? 0, (node.y ?? 0) + LABEL_GAP_PX / scale);
    },
    [colorOf, font],
  );

  if (graph.loading) return <div className="h-full min-h-[320px]" data-testid="collection-graph" aria-busy="true" />;
  if (graph.nodes.length < 2) {
    return (
      <p className="p-6 text-center text-sm text-muted-foreground" data-testid="collection-graph-too-few">
        {t("collection.graph-too-few")}
      </p>
    );
  }
  return (
    <div className="flex h-full min-h-0 flex-col gap-2">
      <div ref={setBox} className="min-h-[320px] flex-1 overflow-hidden rounded-xl border border-border" data-testid="collection-graph" data-nodes={graph.nodes.length} data-links={graph.links.length}>
        {size.width > 0 && size.height > 0 && (
          <ForceGraph2D<CollectionGraphNode, { source: string; target: string }>
            graphData={data}
            width={size.width}
            height={size.height}
            backgroundColor="rgba(0,0,0,0)"
            nodeRelSize={NODE_REL_SIZE}
            nodeVal={(n) => 1 + n.degree}
            nodeColor={colorOf}
            nodeCanvasObjectMode={() => "after"}
            nodeCanvasObject={drawLabel}
            linkColor={() => colors.link}
            linkCurvature={CURVATURE}
            cooldownTicks={SETTLE_TICKS}
            onNodeClick={(n) => pane?.openInPane(n.id)}
          />
        )}
      </div>
      <p className="text-center text-xs text-muted-foreground" data-testid="collection-graph-scope">
        {t("collection.graph-scope", { count: graph.nodes.length })}
      </p>
    </div>
  );
}

export default GraphView;
