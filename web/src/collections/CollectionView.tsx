// One collection in the memo list: its title, the members / graph / chat / article switches, and the chat
// with its rail. The conversation lives here, in memory, and starts empty for each collection opened.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { MemoView } from "../memo/MemoView";
import { useMemoDetail } from "../memo/queries";
import { ChatRail } from "./ChatRail";
import { ChatView } from "./ChatView";
import { collectionMemberUids, collectionTitle, emptyChatState, type ChatState } from "./model";
import { membersByUid, useCollectionMembers } from "./queries";

type Mode = "members" | "graph" | "chat" | "article";

export function CollectionView({ collectionUid }: { collectionUid: string }) {
  const { t } = useTranslation();
  const detail = useMemoDetail(`memos/${collectionUid}`);
  const content = detail.data?.content ?? "";
  const uids = collectionMemberUids(content);
  const members = useCollectionMembers(uids);
  const [mode, setMode] = useState<Mode>("members");
  const [chat, setChat] = useState<ChatState>(() => emptyChatState(collectionUid));
  useEffect(() => {
    setChat(emptyChatState(collectionUid));
    setMode("members");
  }, [collectionUid]);
  const byUid = membersByUid(members.data?.memos);
  const switches: { mode: Mode; key: string; off?: boolean }[] = [
    { mode: "members", key: "collection.verb-members" },
    // The graph mounts once the relation graph exists.
    { mode: "graph", key: "collection.verb-graph", off: true },
    { mode: "chat", key: "collection.verb-chat" },
    { mode: "article", key: "collection.verb-article" },
  ];
  return (
    <div className="flex h-full min-h-0 flex-col gap-3" data-testid="collection-view" data-uid={collectionUid}>
      <header className="flex flex-wrap items-center gap-3 pt-[var(--desktop-topbar-height,48px)]">
        <h1 className="text-lg font-semibold" data-testid="collection-title">
          {collectionTitle(content)}
        </h1>
        <span className="text-xs text-muted-foreground">{t("collection.count", { n: uids.length })}</span>
        <div className="ml-auto flex gap-1" role="tablist">
          {switches.map((s) => (
            <button
              key={s.mode}
              type="button"
              role="tab"
              aria-selected={mode === s.mode}
              disabled={s.off}
              className={`rounded-md px-3 py-1 text-sm disabled:opacity-50 ${mode === s.mode ? "bg-primary/10 text-primary" : "hover:bg-muted"}`}
              // The article switch has no view in this build.
              onClick={() => s.mode !== "article" && setMode(s.mode)}
              data-testid={`collection-switch-${s.mode}`}
            >
              {t(s.key)}
            </button>
          ))}
        </div>
      </header>
      {mode === "chat" ? (
        <div className="flex min-h-0 flex-1 flex-col gap-3">
          <div className="min-h-[320px] flex-1 rounded-xl border border-border">
            <ChatView collectionUid={collectionUid} state={chat} onState={setChat} />
          </div>
          <aside className="max-h-[40%] overflow-y-auto rounded-xl border border-border">
            <ChatRail citedUids={chat.uid === collectionUid ? chat.cited : []} />
          </aside>
        </div>
      ) : (
        <div className="flex flex-col gap-2" data-testid="collection-members">
          {uids.flatMap((u) => {
            const m = byUid.get(u);
            return m ? [<MemoView key={u} memo={m} compact />] : [];
          })}
        </div>
      )}
    </div>
  );
}
