// "/inbox": the inbox with its header (unread badge, filter menu, mark all read).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCurrentUser } from "../api/session";
import { markRead, useNotifications } from "./api";
import { InboxContent } from "./InboxContent";
import type { InboxFilter } from "./rows";

const FILTERS: readonly InboxFilter[] = ["all", "unread", "read"];

export default function InboxPage() {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const list = useNotifications(user?.name);
  const [filter, setFilter] = useState<InboxFilter>("all");
  const [marking, setMarking] = useState(false);
  const [menu, setMenu] = useState(false);
  const unread = list.data?.filter((n) => n.unread) ?? [];
  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-4">
      <header className="mb-4 flex items-center gap-2">
        <h1 className="text-lg font-semibold">{t("common.inbox")}</h1>
        {unread.length > 0 && (
          <span data-testid="inbox-unread-badge" className="rounded-full bg-primary px-2 text-xs text-primary-foreground">
            {unread.length}
          </span>
        )}
        <div className="flex-1" />
        <div className="relative">
          <button type="button" data-testid="inbox-menu" aria-haspopup="menu" className="rounded-md px-2 py-1 text-sm hover:bg-muted" onClick={() => setMenu(!menu)}>
            {t(`inbox.filter-${filter}`)} ▾
          </button>
          {menu && (
            <div role="menu" className="absolute right-0 z-10 mt-1 w-44 rounded-md border border-border bg-popover p-1 shadow-md">
              {FILTERS.map((f) => (
                <button
                  key={f}
                  type="button"
                  role="menuitemradio"
                  aria-checked={filter === f}
                  className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-muted"
                  onClick={() => {
                    setFilter(f);
                    setMenu(false);
                  }}
                >
                  {t(`inbox.filter-${f}`)}
                </button>
              ))}
              <button
                type="button"
                role="menuitem"
                disabled={unread.length === 0 || marking}
                className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-muted disabled:text-muted-foreground"
                onClick={() => {
                  setMenu(false);
                  setMarking(true);
                  void markRead(unread).finally(() => setMarking(false));
                }}
              >
                {t("inbox.mark-all-read")}
              </button>
            </div>
          )}
        </div>
      </header>
      <InboxContent filter={filter} />
    </div>
  );
}
