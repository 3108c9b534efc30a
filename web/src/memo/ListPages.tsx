// The home and archive lists: the signed-in user's memos, filtered by the address and the view settings.

import { lazy, Suspense, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import { create } from "@bufbuild/protobuf";
import { useQueryClient } from "@tanstack/react-query";
import { MemoSchema, State, Visibility, type Memo } from "@quorvale/proto";
import { presentError } from "../api/errors";
import { useAuth, useInstance } from "../api/session";
import { useMemoFilterContext, type MemoFilter } from "../frame/filters/MemoFilterProvider";
import { useView } from "../frame/ViewProvider";
import { listMemosSource, memoKeys } from "../store";
import { useCreateMemo, useDeleteMemo, useUpdateMemo } from "./queries";
import { openExternalLink } from "../platform/native";
import { RenderSettingsContext, type RenderSettings } from "../render/context";
import { MemoView, cardUserOf } from "./MemoView";
import type { PreviewItem } from "./ImagePreview";
import { PagedMemoList } from "./PagedMemoList";
import { dispatchSelection, useSelected } from "./batch/selectionStore";
import { useToast } from "./toast";
import { listFilterExpression } from "./filter";

export interface MemoListFilterOptions {
  creatorName?: string;
  shortcuts?: Array<{ name: string; filter: string }>;
  includeShortcuts?: boolean;
  includePinned?: boolean;
  visibilities?: string[];
}

/** The list's filter expression from the address's items, the selected shortcut and the view's sort field. */
export function useMemoListFilter(options: MemoListFilterOptions): string | undefined {
  const filter = useMemoFilterContext();
  const view = useView();
  const shortcut = options.includeShortcuts && filter.shortcut ? options.shortcuts?.find((s) => s.name.split("/")[3] === filter.shortcut) : undefined;
  return listFilterExpression({
    items: filter.filters,
    sortField: view.sortField,
    creatorId: options.creatorName ? options.creatorName.replace(/^users\//, "") : undefined,
    shortcutFilter: shortcut?.filter,
    includePinned: options.includePinned,
    visibilities: options.visibilities,
  });
}

const visibilityOf = (name: string | undefined): Visibility =>
  name === "PUBLIC" ? Visibility.PUBLIC : name === "PROTECTED" ? Visibility.PROTECTED : Visibility.PRIVATE;

/** Rendering preferences of the list pages, taken from the user's settings and the list filter. */
export interface ListUser {
  name: string;
  admin: boolean;
}

export interface ListPreferences {
  paragraphSpacing?: string;
  memoVisibility?: string;
  memoFold?: string;
}

export function ListRenderSettings({ children, setting }: { children: ReactNode; setting?: ListPreferences }) {
  const filter = useMemoFilterContext();
  const createMemo = useCreateMemo();
  const value = useMemo<RenderSettings>(
    () => ({
      paragraphSpacing: setting?.paragraphSpacing || "normal",
      askResultOnCompletion: localStorage.getItem("memos-ask-result-on-complete") === "1",
      createMemo: async (content) => (await createMemo.mutateAsync(create(MemoSchema, { content, visibility: visibilityOf(setting?.memoVisibility) }))).name,
      openExternal: (url) => void openExternalLink(url),
      tagFilter: {
        active: (tag) => filter.hasFilter({ factor: "tagSearch", value: tag }),
        apply: (tag) => {
          const item: MemoFilter = { factor: "tagSearch", value: tag };
          if (filter.hasFilter(item)) filter.removeFilter((f) => f.factor === "tagSearch" && f.value === tag);
          else filter.updateFilters((old) => [...old.filter((f) => f.factor !== "tagSearch"), item]);
        },
      },
    }),
    [setting?.paragraphSpacing, setting?.memoVisibility, filter, createMemo],
  );
  return <RenderSettingsContext.Provider value={value}>{children}</RenderSettingsContext.Provider>;
}

/** A home card: while the selection mode is on, a click picks it instead of opening it. */
function SelectableCard(props: React.ComponentProps<typeof MemoView>) {
  const { selecting, selected } = useSelected(props.memo.name);
  return <MemoView {...props} selecting={selecting} selected={selected} onToggleSelect={toggleSelected} />;
}

const toggleSelected = (name: string) => dispatchSelection({ type: "toggle", name });

function useCardRenderer(user: ListUser | undefined, setting: ListPreferences | undefined, reactionTypes: string[] | undefined, archivePage = false, selectable = false) {
  const view = useView();
  const fold = setting?.memoFold !== "never";
  const Card = selectable ? SelectableCard : MemoView;
  return (memo: Memo, extra: { compact: boolean; onPreview: (items: PreviewItem[], index: number) => void }) => (
    <Card
      memo={memo}
      currentUser={user}
      showVisibility
      showPinned={memo.state === State.NORMAL}
      fold={fold}
      compact
      timeSource={view.sortField === "updateTime" ? "updateTime" : "createTime"}
      archivePage={archivePage}
      reactionTypes={reactionTypes}
      onPreview={extra.onPreview}
    />
  );
}

const MemoComposer = lazy(() => import("../composer/MemoComposer").then((m) => ({ default: m.MemoComposer })));

export interface MemoListPageProps {
  user?: ListUser;
  setting?: ListPreferences;
  shortcuts?: Array<{ name: string; filter: string; title?: string }>;
  /** The instance's reaction types. */
  reactionTypes?: string[];
}

export function HomeListView({ user, setting, shortcuts, reactionTypes }: MemoListPageProps) {
  const { t } = useTranslation();
  const filter = useMemoFilterContext();
  const expression = useMemoListFilter({ creatorName: user?.name, includeShortcuts: true, includePinned: true, shortcuts });
  const renderer = useCardRenderer(user, setting, reactionTypes, false, true);
  return (
    <ListRenderSettings setting={setting}>
      <Suspense fallback={null}>
        <MemoComposer cacheKey="quick-memo-editor" toolbar="compose" className="mx-3 mt-3" placeholder={t("memo.quick-memo-placeholder")} />
      </Suspense>
      <PagedMemoList
        state={State.NORMAL}
        filter={expression}
        listSort
        pinnedFirst
        renderer={renderer}
        emptyMessage={filter.hasActiveFilters ? undefined : t("message.no-memos-yet")}
        title={<span className="font-medium">{t("common.memos")}</span>}
        testId="page-home"
        statsUser={user?.name}
        shortcuts={shortcuts}
        selectable
      />
    </ListRenderSettings>
  );
}

function useListPageProps(): MemoListPageProps {
  const auth = useAuth();
  const instance = useInstance();
  return {
    user: cardUserOf(auth.currentUser),
    setting: auth.userGeneralSetting as ListPreferences | undefined,
    shortcuts: (auth as unknown as { shortcuts?: Array<{ name: string; filter: string; title?: string }> }).shortcuts,
    reactionTypes: instance.memoRelatedSetting.reactions,
  };
}

const CollectionView = lazy(() => import("../collections/CollectionView").then((m) => ({ default: m.CollectionView })));

function HomeMemos() {
  return <HomeListView {...useListPageProps()} />;
}

/** The home list, or one collection when the address names it ("collection" = its id). */
export function HomeList() {
  const [params] = useSearchParams();
  const collection = params.get("collection") ?? "";
  if (/^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?$/.test(collection)) {
    return (
      <Suspense fallback={null}>
        <CollectionView collectionUid={collection} />
      </Suspense>
    );
  }
  return <HomeMemos />;
}

function ArchiveMenu({ creatorName, empty }: { creatorName?: string; empty: boolean }) {
  const { t } = useTranslation();
  const update = useUpdateMemo();
  const remove = useDeleteMemo();
  const client = useQueryClient();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState(false);
  const all = async (): Promise<Memo[]> => {
    const out: Memo[] = [];
    let pageToken = "";
    const creator = creatorName?.replace(/^users\//, "");
    for (;;) {
      const res = await listMemosSource({ state: State.ARCHIVED, pageSize: 100, pageToken, filter: creator ? `creator_id == ${creator}` : undefined });
      out.push(...res.memos);
      if (!res.nextPageToken) return out;
      pageToken = res.nextPageToken;
    }
  };
  const run = async (what: "restore" | "empty") => {
    setBusy(true);
    setOpen(false);
    try {
      for (const m of await all()) {
        if (what === "restore") await update.mutateAsync({ update: { name: m.name, state: State.NORMAL }, updateMask: ["state"] });
        else await remove.mutateAsync(m.name);
      }
      toast.success(t(what === "restore" ? "message.recycle-bin-restored" : "message.recycle-bin-emptied"));
    } catch (e) {
      presentError(e, toast.error, { context: what === "restore" ? "Restore all archived memos" : "Empty recycle bin" });
    } finally {
      // memos done before a failure have moved: the lists show them where they are now
      void client.invalidateQueries({ queryKey: memoKeys.lists() });
      setBusy(false);
    }
  };
  const disabled = busy || empty;
  return (
    <div className="relative" data-testid="archive-menu">
      <button type="button" aria-haspopup="menu" aria-busy={busy} onClick={() => setOpen((v) => !v)}>
        ⋯
      </button>
      {open && (
        <div role="menu" className="absolute right-0 top-full z-40 mt-1 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg">
          <button type="button" role="menuitem" disabled={disabled} data-menu-item="restore-all" className="block w-full px-2 py-1 text-left text-sm disabled:opacity-40" onClick={() => void run("restore")}>
            {t("memo.restore-all")}
          </button>
          <button type="button" role="menuitem" disabled={disabled} data-menu-item="empty-recycle-bin" className="block w-full px-2 py-1 text-left text-sm disabled:opacity-40" onClick={() => void run("empty")}>
            {t("memo.empty-recycle-bin")}
          </button>
        </div>
      )}
    </div>
  );
}

export function ArchiveListView({ user, setting, reactionTypes }: MemoListPageProps) {
  const { t } = useTranslation();
  const expression = useMemoListFilter({ creatorName: user?.name });
  const renderer = useCardRenderer(user, setting, reactionTypes, true);
  return (
    <ListRenderSettings setting={setting}>
      <PagedMemoList
        state={State.ARCHIVED}
        filter={expression}
        listSort
        pinnedFirst
        archive
        archiveMenu={({ empty }) => <ArchiveMenu creatorName={user?.name} empty={empty} />}
        renderer={renderer}
        emptyMessage={t("message.recycle-bin-empty")}
        title={<span className="font-medium">{t("common.recycle-bin")}</span>}
        testId="page-archived"
      />
    </ListRenderSettings>
  );
}

/** One user's memos in the normal state, pinned first, as a profile shows them. */
export function CreatorMemoList({ creatorName }: { creatorName: string }) {
  const { user, setting, reactionTypes } = useListPageProps();
  const { t } = useTranslation();
  const expression = useMemoListFilter({ creatorName, includePinned: true });
  const renderer = useCardRenderer(user, setting, reactionTypes);
  return (
    <ListRenderSettings setting={setting}>
      <PagedMemoList state={State.NORMAL} filter={expression} listSort pinnedFirst renderer={renderer} emptyMessage={t("message.no-memos-yet")} testId="profile-memos" statsUser={creatorName} />
    </ListRenderSettings>
  );
}

export function ArchiveList() {
  return <ArchiveListView {...useListPageProps()} />;
}

export default HomeList;
