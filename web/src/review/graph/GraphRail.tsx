// Beside a collection's graph: its most connected members (the hub marked) and the members linked to nothing.
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { MemoDigestView } from "../../memo/MemoRows";
import { usePane } from "../../memo/paneContext";
import { densest } from "./data";
import { useCollectionGraphData } from "./useCollectionGraphData";

const ISOLATED_SHOWN = 3;

function Row({ memo, children }: { memo: Memo; children?: React.ReactNode }) {
  const pane = usePane();
  return (
    <li>
      <button type="button" className="w-full rounded p-1 text-left hover:bg-muted" data-graph-member={memo.name} onClick={() => pane?.openInPane(memo.name)}>
        <MemoDigestView memo={memo} blurred={false} timeSource="displayTime" />
        {children}
      </button>
    </li>
  );
}

export function GraphRail({ collectionUid }: { collectionUid: string }) {
  const { t } = useTranslation();
  const graph = useCollectionGraphData(collectionUid);
  const top = densest(graph).flatMap((n) => {
    const m = graph.memos.get(n.id);
    return m ? [{ n, m }] : [];
  });
  const isolated = graph.isolated.slice(0, ISOLATED_SHOWN).flatMap((n) => {
    const m = graph.memos.get(n.id);
    return m ? [{ n, m }] : [];
  });
  if (top.length === 0 && isolated.length === 0) return null;
  return (
    <div className="flex flex-col gap-4 p-3" data-testid="collection-graph-rail">
      {top.length > 0 && (
        <section data-testid="graph-rail-densest">
          <h3 className="mb-1 text-xs font-medium text-muted-foreground">{t("collection.graph-densest")}</h3>
          <ul className="flex flex-col gap-1">
            {top.map(({ n, m }) => (
              <Row key={n.id} memo={m}>
                <span className="text-xs text-muted-foreground" data-degree={n.degree}>
                  {t("collection.graph-degree", { count: n.degree })}
                  {n.id === graph.hub?.id && ` · ${t("collection.graph-hub")}`}
                </span>
              </Row>
            ))}
          </ul>
        </section>
      )}
      {isolated.length > 0 && (
        <section data-testid="graph-rail-isolated">
          <h3 className="mb-1 text-xs font-medium text-muted-foreground">{t("collection.graph-isolated")}</h3>
          <ul className="flex flex-col gap-1">
            {isolated.map(({ n, m }) => (
              <Row key={n.id} memo={m} />
            ))}
          </ul>
          <p className="mt-1 text-xs text-muted-foreground">{t("collection.graph-isolated-hint")}</p>
        </section>
      )}
    </div>
  );
}
