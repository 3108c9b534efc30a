// The desk's materials panel, in the list column while a paper is written: the paper's source cards with
// their picks, searched or sorted by source, and a way to add a card by hand.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { memoDigest } from "../../memo/digest";
import { uidInFilter } from "../../memo/filter";
import { useMemoSuggestions } from "../../memo/ListControls";
import { useMemos } from "../../memo/queries";
import { composeClient } from "./composeClient";
import { addManual, deskStore, MAX_DESK_MATERIALS, togglePicked, useDesk, withSource } from "./deskStore";
import { monthDay, shownMaterials } from "./materials";

const uidOf = (m: Memo) => m.name.slice(m.name.lastIndexOf("/") + 1);

export function MaterialsPanel(props: { draftUid: string }) {
  const { t } = useTranslation();
  const { draftUid } = props;
  const desk = useDesk();
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState("");
  const [bySource, setBySource] = useState(false);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    deskStore.start(draftUid);
    const s = deskStore.get();
    if (s?.draftUid === draftUid && s.sourceUid) return;
    const ac = new AbortController();
    composeClient.paperMaterials(draftUid, ac.signal).then(
      (source) => deskStore.update((d) => withSource(d, draftUid, source)),
      () => {},
    );
    return () => ac.abort();
  }, [draftUid]);

  const ours = desk?.draftUid === draftUid ? desk : null;
  const materials = useMemo(() => ours?.materials ?? [], [ours]);
  const uids = materials.map((m) => m.uid);
  const loaded = useMemos({ filter: uidInFilter(uids), pageSize: MAX_DESK_MATERIALS }, { enabled: uids.length > 0 });
  const memos = uids.length > 0 ? (loaded.data?.memos ?? []) : [];
  const rows = shownMaterials(materials, memos, query, bySource);
  const picked = new Set(ours?.picked ?? []);

  return (
    <section className="flex h-full flex-col" data-testid="materials-panel">
      {/* no drag region: the windows have native decorations */}
      <header className="flex items-center gap-2 px-3" style={{ height: "var(--desktop-topbar-height, 48px)" }}>
        <h2 className="text-sm font-medium">{t("compose.materials.title")}</h2>
        <span className="text-xs text-muted-foreground" data-testid="materials-count">
          {materials.length}
        </span>
        <span className="flex-1" />
        <button
          type="button"
          aria-pressed={bySource}
          title={t("compose.materials.sort-by-source")}
          data-testid="materials-sort"
          className={`rounded-md px-2 py-1 text-xs ${bySource ? "bg-primary/15 text-primary" : "hover:bg-secondary"}`}
          onClick={() => setBySource(!bySource)}
        >
          {t("compose.materials.sort-by-source")}
        </button>
        <button
          type="button"
          aria-pressed={searching}
          title={t("compose.materials.search")}
          data-testid="materials-search-toggle"
          className={`rounded-md px-2 py-1 text-xs ${searching ? "bg-primary/15 text-primary" : "hover:bg-secondary"}`}
          onClick={() => {
            if (searching) setQuery("");
            setSearching(!searching);
          }}
        >
          {t("compose.materials.search")}
        </button>
      </header>
      {searching && (
        <input
          autoFocus
          value={query}
          placeholder={t("compose.materials.search")}
          data-testid="materials-search"
          className="mx-3 mb-2 rounded-md border border-border bg-background px-2 py-1 text-sm"
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              setQuery("");
              setSearching(false);
            }
          }}
        />
      )}
      {ours?.sourceTitle && (
        <p className="px-3 pb-2 text-xs text-muted-foreground" data-testid="materials-source">
          {t(ours.sourceIsCollection ? "compose.paper.from-collection" : "compose.paper.from-card", { name: ours.sourceTitle })}
        </p>
      )}
      <ul className="flex-1 overflow-auto px-2">
        {rows.map(({ material, memo }) => {
          const on = picked.has(material.uid);
          const digest = memoDigest(memo.content);
          return (
            <li key={material.uid}>
              <label
                data-testid="material-row"
                data-uid={material.uid}
                className={`mb-1 flex cursor-pointer gap-2 rounded-md p-2 ${on ? "border-l-[3px] border-primary bg-primary/5" : "hover:bg-secondary"}`}
              >
                <input type="checkbox" checked={on} onChange={() => deskStore.update((s) => togglePicked(s, material.uid))} />
                <span className="flex min-w-0 flex-col gap-0.5">
                  <span className={`truncate text-sm font-semibold ${on ? "text-primary" : ""}`}>{digest.title}</span>
                  {digest.body && <span className="line-clamp-2 text-xs text-muted-foreground">{digest.body}</span>}
                  <span className="flex items-center gap-2 text-[11px] text-muted-foreground">
                    {material.label && <span className="rounded bg-secondary px-1.5">{material.label}</span>}
                    <span>{memo.displayTime ? monthDay(Number(memo.displayTime.seconds)) : ""}</span>
                  </span>
                </span>
              </label>
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        data-testid="materials-add"
        disabled={materials.length >= MAX_DESK_MATERIALS}
        className="m-3 rounded-md border border-dashed border-border py-1.5 text-sm hover:bg-secondary disabled:cursor-not-allowed disabled:opacity-50"
        onClick={() => setAdding(true)}
      >
        {t("compose.paper.add-card")}
      </button>
      {adding && <AddCardDialog exclude={new Set(uids)} onClose={() => setAdding(false)} />}
    </section>
  );
}

function AddCardDialog(props: { exclude: Set<string>; onClose: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const query = text.trim();
  const found = useMemoSuggestions(query).filter((m) => !m.article && !m.collection && !props.exclude.has(uidOf(m)));
  useEffect(() => input.current?.focus(), []);
  return (
    <Dialog open onClose={props.onClose} closeOnEscape width={420} labelledBy="desk-add-card" testId="desk-add-card">
      <div className="flex flex-col gap-2 p-4">
        <h2 id="desk-add-card" className="text-sm font-medium">
          {t("compose.paper.add-card")}
        </h2>
        <input
          ref={input}
          value={text}
          placeholder={t("compose.paper.add-card-placeholder")}
          className="rounded-md border border-border bg-background px-2 py-1 text-sm"
          onChange={(e) => setText(e.target.value)}
        />
        {found.map((m) => {
          const d = memoDigest(m.content);
          return (
            <button
              key={m.name}
              type="button"
              data-uid={uidOf(m)}
              className="line-clamp-2 rounded-md px-2 py-1 text-left text-sm hover:bg-secondary"
              onClick={() => {
                deskStore.update((s) => addManual(s, uidOf(m)));
                props.onClose();
              }}
            >
              {d.title || m.snippet}
            </button>
          );
        })}
        {query !== "" && found.length === 0 && <p className="text-xs text-muted-foreground">{t("compose.paper.add-card-empty")}</p>}
      </div>
    </Dialog>
  );
}
