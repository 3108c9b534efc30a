// The pane's rail beside a collection chat: the memos the last answer cited, in citation order.
import { useTranslation } from "react-i18next";
import { MemoDigestView } from "../memo/MemoRows";
import { usePane } from "../memo/paneContext";
import { membersByUid, useCollectionMembers } from "./queries";

export function ChatRail({ citedUids }: { citedUids: string[] }) {
  const { t } = useTranslation();
  const pane = usePane();
  const members = useCollectionMembers(citedUids);
  if (citedUids.length === 0) return <p className="p-3 text-sm text-muted-foreground" data-testid="collection-chat-rail">{t("collection.chat-none-yet")}</p>;
  const byUid = membersByUid(members.data?.memos);
  const found = citedUids.flatMap((u) => {
    const m = byUid.get(u);
    return m ? [m] : [];
  });
  return (
    <section className="flex flex-col gap-2 p-3" data-testid="collection-chat-rail">
      <h3 className="text-xs font-medium text-muted-foreground">{t("collection.chat-cited")}</h3>
      <ul className="flex flex-col gap-1">
        {found.map((m) => (
          <li key={m.name}>
            <button type="button" className="w-full rounded p-1 text-left hover:bg-muted" data-cited={m.name} onClick={() => pane?.openInPane(m.name)}>
              <MemoDigestView memo={m} blurred={false} timeSource="displayTime" />
            </button>
          </li>
        ))}
      </ul>
      <p className="text-xs text-muted-foreground">{t("collection.chat-cited-hint")}</p>
    </section>
  );
}
