// An answer of the collection chat: its text with white space kept, each memo link a button that opens the
// memo; the label is the memo's snippet, else the link's alias, cut short.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { answerLinkLabel, answerParts } from "./model";
import { membersByUid, useCollectionMembers } from "./queries";

export function Answer({ text, onOpen }: { text: string; onOpen: (name: string) => void }) {
  const { t } = useTranslation();
  const parts = useMemo(() => answerParts(text), [text]);
  const linked = useMemo(() => [...new Set(parts.flatMap((p) => (p.kind === "link" ? [p.uid] : [])))], [parts]);
  const members = useCollectionMembers(linked);
  const byUid = membersByUid(members.data?.memos);
  return (
    <div className="collection-answer whitespace-pre-wrap break-words text-sm leading-6" data-testid="collection-answer">
      {parts.map((p, i) =>
        p.kind === "text" ? (
          <span key={i}>{p.text}</span>
        ) : (
          <button
            key={i}
            type="button"
            className="collection-answer-link mx-0.5 rounded bg-primary/10 px-1 text-primary hover:underline"
            data-uid={p.uid}
            onClick={() => onOpen(`memos/${p.uid}`)}
          >
            {answerLinkLabel(byUid.get(p.uid)?.snippet, p.alias) ?? t("editor.doc-untitled")}
          </button>
        ),
      )}
    </div>
  );
}
