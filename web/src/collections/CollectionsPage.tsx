// The collections view of the home list: every collection as a row with its card count and when a card was
// last added, a name dialog that creates one, and the "Collections" entry that leads here and back.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import type { Memo } from "@quorvale/proto";
import { Dialog } from "../frame/layout/Dialog";
import { PagedMemoList } from "../memo/PagedMemoList";
import { useToast } from "../memo/toast";
import { collectionName, collectionSummary, leaveCollections, listPageOf, openCollection, showCollections } from "./listPage";
import { useCollectionList, useCreateCollection } from "./queries";

/** The list bar's entry: from the memos to the collections, and back again. */
export function CollectionsEntry() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const active = listPageOf(params).kind !== "home";
  return (
    <button
      type="button"
      aria-pressed={active}
      data-testid="collections-entry"
      className={`rounded-md px-2 py-1 text-sm ${active ? "bg-primary/10 text-primary" : "hover:bg-muted"}`}
      onClick={() => setParams(active ? leaveCollections(params) : showCollections(params))}
    >
      {t("collection.title")}
    </button>
  );
}

function CollectionRow({ memo }: { memo: Memo }) {
  const { t, i18n } = useTranslation();
  const [params, setParams] = useSearchParams();
  const s = collectionSummary(memo);
  const when = s.lastAdded?.toLocaleString(i18n.language, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
  return (
    <button
      type="button"
      data-memo-name={memo.name}
      data-testid="collection-row"
      className="mb-2 flex w-full flex-col items-start gap-1 rounded-xl border border-border px-4 py-3 text-left hover:bg-muted"
      onClick={() => setParams(openCollection(params, s.uid))}
    >
      <span className="font-medium">{s.title || t("editor.doc-untitled")}</span>
      <span className="text-xs text-muted-foreground" data-testid="collection-row-meta">
        {t("collection.count", { count: s.members })}
        {when ? ` · ${t("collection.last-added", { time: when })}` : ""}
      </span>
    </button>
  );
}

function NewCollection() {
  const { t } = useTranslation();
  const toast = useToast();
  const create = useCreateCollection();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const name = collectionName(text);
  const submit = async () => {
    if (!name || create.isPending) return;
    try {
      await create.mutateAsync({ title: name });
      toast.success(t("collection.created", { name }));
      setOpen(false);
      setText("");
    } catch (e) {
      // the dialog keeps the name, so another try needs no retyping
      console.error("Create collection:", e);
      toast.error(t("collection.create-failed"));
    }
  };
  return (
    <>
      <button type="button" aria-label={t("common.new")} data-testid="collection-new" className="rounded-md px-2 py-1 text-lg leading-none hover:bg-muted" onClick={() => setOpen(true)}>
        +
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} width={360} closeOnEscape testId="collection-name-dialog">
        <form
          className="flex flex-col gap-3 p-4"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={t("collection.name-placeholder")}
            aria-label={t("collection.name-placeholder")}
            className="rounded-md border border-border bg-transparent px-3 py-2 text-sm outline-none focus:border-primary"
          />
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-3 py-1 text-sm hover:bg-muted" onClick={() => setOpen(false)}>
              {t("common.cancel")}
            </button>
            <button type="submit" disabled={!name || create.isPending} className="rounded-md bg-primary px-3 py-1 text-sm text-primary-foreground disabled:opacity-50">
              {t("common.create")}
            </button>
          </div>
        </form>
      </Dialog>
    </>
  );
}

export function CollectionsPage() {
  const { t } = useTranslation();
  const all = useCollectionList();
  const n = all.data?.memos.length;
  return (
    <PagedMemoList
      onlyCollections
      filter="collection"
      renderer={(memo) => <CollectionRow memo={memo} />}
      emptyMessage={t("collection.empty")}
      title={
        <span className="font-medium" data-testid="collections-count">
          {n === undefined ? t("collection.title") : t("collection.count-sets", { count: n })}
        </span>
      }
      controls={<CollectionsEntry />}
      secondControl={<NewCollection />}
      testId="page-collections"
    />
  );
}
