// The labels of the memo links in a composer's text: one memo-detail query per linked memo (the local store
// answers first), turned into what each link shows. The link list follows the text but changes only when
// its set of links does, so typing elsewhere restarts no query.

import { useEffect, useMemo, useRef, useState, type JSX } from "react";
import { useQueries } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { memoDetailQueryOptions } from "../store";
import { memoLinkList, settledLinkLabel, wikiLabelsSignature, type LinkRef, type WikiLinkLabel, type WikiLinkLabels } from "../editor/links/labels";

/** How long the text holds still before its links are read again (a long memo is not scanned per key). */
const RELIST_DELAY = 150;

/** The memo links of the text that `read` gives, read again after each change that `subscribe` reports. */
export function useLinkList(read: () => string | undefined, subscribe: (onChange: () => void) => () => void): LinkRef[] {
  const [links, setLinks] = useState<LinkRef[]>([]);
  const keyRef = useRef("");
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const relist = () => {
      const next = memoLinkList(read() ?? "");
      const key = next.map((l) => l.key).join("\n");
      if (key === keyRef.current) return;
      keyRef.current = key;
      setLinks(next);
    };
    relist();
    const stop = subscribe(() => {
      clearTimeout(timer);
      timer = setTimeout(relist, RELIST_DELAY);
    });
    return () => {
      clearTimeout(timer);
      stop();
    };
    // The reader and the subscription are the composer's own, fixed for its life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return links;
}

/** Runs the target queries of `links` and reports the labels (links still loading have none). */
export function LinkLabelQueries(props: { links: LinkRef[]; onLabels: (labels: WikiLinkLabels) => void }): JSX.Element | null {
  const { t } = useTranslation();
  const uids = useMemo(() => [...new Set(props.links.map((l) => l.uid))], [props.links]);
  const results = useQueries({ queries: uids.map((uid) => ({ ...memoDetailQueryOptions(`memos/${uid}`), retry: false })) });
  const texts = { deletedNote: t("weread-relations.peer-deleted"), untitled: t("editor.doc-untitled") };
  const deadTitle = t("memo.dead-link", { defaultValue: "Linked memo not found" });
  const labels = new Map<string, WikiLinkLabel>();
  props.links.forEach((link) => {
    const r = results[uids.indexOf(link.uid)];
    if (!r || r.isPending) return;
    const memo = !r.isError && r.data ? { content: r.data.content, state: r.data.state } : null;
    labels.set(link.key, settledLinkLabel(link, { memo, failed: r.isError }, texts));
  });
  const value: WikiLinkLabels = { labels, deadTitle };
  const { onLabels } = props;
  const sig = wikiLabelsSignature(value);
  useEffect(() => onLabels(value), [sig]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}
