// The card's reactions: one chip per reaction type with its count, and a picker of the instance's types.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { create } from "@bufbuild/protobuf";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { ReactionSchema, type Memo } from "@quorvale/proto";
import { memoServiceClient } from "../api/services/memo";
import { presentError } from "../api/errors";
import { useUsersByNames } from "../api/session";
import { memoKeys } from "../store";
import { reactionGroups, reactionTooltip } from "./reactionModel";
import { useToast } from "./toast";
import { useOnline } from "../frame/hooks";


/** Puts the memo as the server now has it into the detail cache and into every cached list page. */
function storeFresh(client: QueryClient, fresh: Memo): void {
  client.setQueryData(memoKeys.detail(fresh.name), fresh);
  // The lists keep the new reactions in place: the local copy of a memo does not carry them.
  client.setQueriesData<{ pages?: Array<{ memos: Memo[] }> }>({ queryKey: memoKeys.lists() }, (data) => {
    if (!data?.pages?.some((p) => p.memos?.some((m) => m.name === fresh.name))) return data;
    return { ...data, pages: data.pages.map((p) => ({ ...p, memos: p.memos.map((m) => (m.name === fresh.name ? { ...m, reactions: fresh.reactions } : m)) })) };
  });
}

export interface ReactionsProps {
  memo: Memo;
  /** The signed-in user's resource name; nothing can be toggled without one. */
  currentUser?: string;
  /** The instance's reaction types, offered by the picker. */
  types?: string[];
  archived?: boolean;
}

// Every card of a list mounts this as it scrolls into view: a card without reactions and without a picker
// (signed out, archived, no types) ends here before any query, listener or state of its own.
export function Reactions(props: ReactionsProps) {
  const pickable = !!props.currentUser && !props.archived && (props.types?.length ?? 0) > 0;
  if (props.memo.reactions.length === 0 && !pickable) return null;
  return <ReactionRow {...props} />;
}

function ReactionRow({ memo, currentUser, types = [], archived }: ReactionsProps) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const toast = useToast();
  const online = useOnline();
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState(false);
  const groups = reactionGroups(memo.reactions);
  const canToggle = !!currentUser && online && !busy;
  const showPicker = !!currentUser && online && !archived && types.length > 0;

  const toggle = async (type: string) => {
    if (!canToggle) return;
    setPicking(false);
    setBusy(true);
    try {
      const mine = memo.reactions.filter((r) => r.reactionType === type && r.creator === currentUser);
      if (mine.length) for (const r of mine) await memoServiceClient.deleteMemoReaction({ name: r.name });
      else await memoServiceClient.upsertMemoReaction({ name: memo.name, reaction: create(ReactionSchema, { contentId: memo.name, reactionType: type }) });
      storeFresh(client, await memoServiceClient.getMemo({ name: memo.name }));
    } catch (e) {
      presentError(e, (text) => toast.error(text), { context: "Toggle reaction" });
    } finally {
      setBusy(false);
    }
  };

  if (groups.length === 0 && !showPicker) return null;
  const picker = showPicker && (
    <span className="relative">
      <button type="button" className="memo-reaction-add rounded-full border px-2 text-sm opacity-70" aria-haspopup="menu" aria-expanded={picking} aria-label={t("memo.add-reaction")} onClick={() => setPicking((v) => !v)}>
        ☺+
      </button>
      {picking && (
        <span role="menu" className="absolute bottom-full right-0 z-40 mb-1 grid w-max grid-cols-6 gap-1 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg" data-testid="reaction-picker">
          {types.map((type) => (
            <button key={type} type="button" role="menuitem" className="rounded px-1 hover:bg-black/5" onClick={() => void toggle(type)}>
              {type}
            </button>
          ))}
        </span>
      )}
    </span>
  );
  // Without reactions only the picker's button is there, in the card's corner while the pointer is over it.
  if (groups.length === 0) return <div className={`memo-reactions-idle absolute bottom-2 right-2 ${picking ? "" : "memo-hover-only"}`}>{picker}</div>;
  return (
    <div className="memo-reactions mt-2 flex flex-wrap items-center gap-1" data-testid="memo-reactions">
      <ReactionChips memo={memo} groups={groups} currentUser={currentUser} disabled={!canToggle} onToggle={(type) => void toggle(type)} />
      {picker}
    </div>
  );
}

/** The chips; the reacting users' names for their tooltips are looked up only for memos with reactions. */
function ReactionChips(p: { memo: Memo; groups: ReturnType<typeof reactionGroups>; currentUser?: string; disabled: boolean; onToggle: (type: string) => void }) {
  const people = [...new Set(p.memo.reactions.map((r) => r.creator))];
  const users = useUsersByNames(people).data;
  const label = (name: string) => {
    const u = users?.get(name);
    return u?.displayName || u?.username || name.replace(/^users\//, "");
  };
  return p.groups.map((g) => (
    <button
      key={g.type}
      type="button"
      className="memo-reaction-chip rounded-full border px-2 text-sm aria-pressed:bg-[var(--primary,#6366f1)]/15"
      aria-pressed={!!p.currentUser && g.users.includes(p.currentUser)}
      data-reaction={g.type}
      title={reactionTooltip(g.users.map(label), g.type)}
      disabled={p.disabled}
      onClick={() => p.onToggle(g.type)}
    >
      {g.type} {g.users.length}
    </button>
  ));
}
