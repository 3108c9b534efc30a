// One memo in full: the detail page ("/memos/:uid") and the same content inside the workspace's object pane.
// Relations (links out, backlinks), comments outside panes, and jumps to a block anchor or a phrase.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { Code, ConnectError } from "@connectrpc/connect";
import { MemoRelation_Type, State, type Memo, type MemoRelation } from "@quorvale/proto";
import { listMemoRelationsSource } from "../../store";
import { useInstance } from "../../api/session";
import { toast } from "../../frame/toast";
import { MemoView, type CardUser } from "../MemoView";
import { ReadingBookSection } from "../../reading/ReadingBookSection";
import { showsReadingCard } from "../../reading/cards";
import { useMemoComments, useMemoDetail } from "../queries";
import { anchorOfHash, findAnchorTarget, findPhrase, flashWhenLaidOut } from "./jump";

// The graph library loads only for memos that show the graph.
const MemoRelationForceGraph = lazy(() => import("../../review/graph/MemoRelationForceGraph"));
const GRAPH_MIN_RELATIONS = 3;

const CommentComposer = lazy(() => import("../../composer/CommentComposer").then((m) => ({ default: m.CommentComposer })));

const RELATIONS_STALE_MS = 60_000;
const HL_FLASH_MS = 1700;
const ANCHOR_FLASH_MS = 1600;

export interface MemoDetailProps {
  memoName: string;
  user?: CardUser;
  /** Inside the workspace's object pane: no comments, no author, no page navigation on failures. */
  pane?: boolean;
  editTick?: number;
  editCaret?: number;
  /** The editing asked for starts with a spoken command. */
  editVoice?: boolean;
  /** Where "back" leads when the memo is missing. */
  from?: string;
  hl?: string;
  hash?: string;
  onEditEnd?: () => void;
}

export type LoadFailure = "not-found" | "denied" | "other";

export function loadFailureOf(error: unknown): LoadFailure {
  const code = error instanceof ConnectError ? error.code : ConnectError.from(error).code;
  if (code === Code.NotFound) return "not-found";
  if (code === Code.PermissionDenied || code === Code.Unauthenticated) return "denied";
  return "other";
}

/** Links out of the memo, one per target; links into it, one per source. */
export function splitRelations(name: string, own: readonly MemoRelation[], incoming: readonly MemoRelation[]) {
  const outgoing = new Map<string, MemoRelation>();
  for (const r of own) {
    const target = r.relatedMemo?.name;
    if (r.type === MemoRelation_Type.REFERENCE && r.memo?.name === name && target && target !== name && !outgoing.has(target)) outgoing.set(target, r);
  }
  const backlinks = new Map<string, MemoRelation>();
  for (const r of [...incoming, ...own]) {
    const source = r.memo?.name;
    if (r.type === MemoRelation_Type.REFERENCE && r.relatedMemo?.name === name && source && source !== name && !backlinks.has(source)) backlinks.set(source, r);
  }
  return { outgoing: [...outgoing.values()], backlinks: [...backlinks.values()] };
}

function RelationCard({ name, snippet, extra }: { name: string; snippet: string; extra?: string[] }) {
  const { t } = useTranslation();
  return (
    <Link to={`/${name}`} className="block rounded-md border p-2 text-sm hover:bg-black/5" data-relation-card={name}>
      <div className="line-clamp-3">{snippet || t("editor.doc-untitled")}</div>
      {extra?.map((line, i) => (
        <div key={i} className="mt-1 text-xs italic opacity-70">
          {line}
        </div>
      ))}
    </Link>
  );
}

function Relations({ memo }: { memo: Memo }) {
  const { t } = useTranslation();
  const incoming = useQuery({
    queryKey: ["memoRelations", memo.name],
    queryFn: () => listMemoRelationsSource(memo.name),
    staleTime: RELATIONS_STALE_MS,
    networkMode: "offlineFirst",
  });
  const { outgoing, backlinks } = useMemo(() => splitRelations(memo.name, memo.relations, incoming.data ?? []), [memo.name, memo.relations, incoming.data]);
  const hashRef = useRef<HTMLElement>(null);
  const location = useLocation();
  const showGraph = memo.relations.filter((r) => r.type !== MemoRelation_Type.COMMENT).length >= GRAPH_MIN_RELATIONS;
  if (outgoing.length === 0 && backlinks.length === 0 && !showGraph) return null;
  return (
    <section className="memo-relations mt-4 flex flex-col gap-3" data-testid="memo-relations">
      {showGraph && (
        <Suspense fallback={<div className="h-[9rem]" />}>
          <MemoRelationForceGraph memo={memo} parentPage={location.pathname + location.search} className="h-[9rem] w-full overflow-hidden rounded-md border border-border" />
        </Suspense>
      )}
      {outgoing.length > 0 && (
        <div>
          <h3 className="mb-1 text-xs font-medium opacity-70">{t("memo.outgoing-links", { count: outgoing.length })}</h3>
          <div className="flex flex-col gap-1">
            {outgoing.map((r) => (
              <RelationCard key={r.relatedMemo!.name} name={r.relatedMemo!.name} snippet={r.relatedMemo!.snippet} extra={r.targetAnchor ? [r.targetAnchor] : undefined} />
            ))}
          </div>
        </div>
      )}
      {backlinks.length > 0 && (
        <div id="backlinks" ref={hashRef as never}>
          <h3 className="mb-1 text-xs font-medium opacity-70">{t("memo.backlinks-tab", { count: backlinks.length })}</h3>
          <div className="flex flex-col gap-1">
            {backlinks.map((r) => {
              const snippet = r.memo!.snippet;
              const squash = (s: string) => s.replace(/\s+/g, " ").trim();
              const contexts = r.contexts.map(squash).filter((c) => c && !squash(snippet).includes(c));
              return <RelationCard key={r.memo!.name} name={r.memo!.name} snippet={snippet} extra={contexts} />;
            })}
          </div>
        </div>
      )}
    </section>
  );
}

function Comments({ memo, user }: { memo: Memo; user?: CardUser }) {
  const { t } = useTranslation();
  const comments = useMemoComments(memo.name);
  const [writing, setWriting] = useState(false);
  const list = (comments.data as { memos?: Memo[] } | Memo[] | undefined) ?? [];
  const items = Array.isArray(list) ? list : (list.memos ?? []);
  return (
    <section className="mt-6" data-testid="memo-comments">
      <h3 id="comments" className="mb-2 text-sm font-medium">
        {t("memo.comment.self")} {items.length > 0 ? items.length : ""}
      </h3>
      <div className="flex flex-col gap-2">
        {items.map((c) => (
          <MemoView key={c.name} memo={c} currentUser={user} compact />
        ))}
      </div>
      {writing ? (
        <Suspense fallback={null}>
          <CommentComposer memo={memo} placeholder={t("editor.add-your-comment-here")} onConfirm={() => setWriting(false)} onCancel={() => setWriting(false)} />
        </Suspense>
      ) : (
        user && (
          <button type="button" className="mt-2 text-sm underline" onClick={() => setWriting(true)}>
            {t("memo.comment.write-a-comment")}
          </button>
        )
      )}
    </section>
  );
}

export function MemoDetail(props: MemoDetailProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const reactionTypes = useInstance().memoRelatedSetting.reactions;
  const query = useMemoDetail(props.memoName, { enabled: !!props.memoName });
  const memo = query.data as Memo | undefined;
  const root = useRef<HTMLDivElement>(null);
  const failure = query.error ? loadFailureOf(query.error) : null;

  useEffect(() => {
    if (failure !== "denied") return;
    toast.error(t("message.permission-denied"));
    if (!props.pane) navigate("/403", { replace: true });
  }, [failure, props.pane, navigate, t]);

  const loaded = !!memo;
  useEffect(() => {
    if (!loaded || !props.hl || !root.current) return;
    const el = root.current;
    return flashWhenLaidOut(() => findPhrase(el.querySelector("[data-memo-body]") ?? el, props.hl!), "hl-flash", HL_FLASH_MS);
  }, [loaded, props.hl, props.memoName]);

  useEffect(() => {
    if (!loaded || !props.hash || !root.current) return;
    const el = root.current;
    if (props.hash === "#backlinks") {
      el.querySelector("#backlinks")?.scrollIntoView({ block: "start" });
      return;
    }
    const anchor = anchorOfHash(props.hash);
    if (!anchor) return;
    return flashWhenLaidOut(() => findAnchorTarget(el, anchor), "is-flash", ANCHOR_FLASH_MS);
  }, [loaded, props.hash, props.memoName]);

  if (query.isPending && props.memoName) {
    return (
      <div className="memo-detail-skeleton flex flex-col gap-2 p-4" data-testid="memo-detail-loading" aria-busy="true">
        <div className="h-4 w-2/3 animate-pulse rounded bg-black/10" />
        <div className="h-4 w-1/2 animate-pulse rounded bg-black/10" />
      </div>
    );
  }
  if (!memo) {
    if (failure === "other") {
      return (
        <div className="p-6 text-center" data-testid="memo-detail-failed">
          <p>{t("memo.load-failed")}</p>
          <button type="button" className="mt-2 underline" onClick={() => void query.refetch()}>
            {t("common.retry")}
          </button>
        </div>
      );
    }
    return (
      <div className="p-6 text-center" data-testid="memo-detail-not-found">
        <h2 className="text-lg font-medium">{t("memo.not-found-title")}</h2>
        <p className="mt-1 text-sm opacity-70">{t("memo.not-found-description")}</p>
        {!props.pane && (
          <Link to={props.from ?? "/"} className="mt-3 inline-block underline">
            {t("memo.back-to-memos")}
          </Link>
        )}
      </div>
    );
  }
  return (
    <div ref={root} className="memo-detail" data-testid="memo-detail" data-memo-detail={memo.name}>
      <h1 className="sr-only">{memo.snippet || t("common.memo")}</h1>
      <MemoView
        memo={memo}
        currentUser={props.user}
        compact={false}
        fold={false}
        collapseLinkCard={false}
        fullTextSurface
        showVisibility
        showPinned
        showNsfwContent
        editTick={props.editTick}
        editCaret={props.editCaret}
        editVoice={props.editVoice}
        onEditEnd={props.onEditEnd}
        footnoteSheet={!props.pane}
        memoPage={!props.pane}
        reactionTypes={reactionTypes}
        from={props.from}
      />
      {showsReadingCard(memo) && <ReadingBookSection memo={memo} />}
      <Relations memo={memo} />
      {!props.pane && memo.state === State.NORMAL && <Comments memo={memo} user={props.user} />}
    </div>
  );
}

/** The route "/memos/:uid": navigation state may ask for editing at once; that state is cleared after. */
export function MemoDetailRoute({ uid, user }: { uid: string; user?: CardUser }) {
  const location = useLocation();
  const navigate = useNavigate();
  const state = (location.state ?? null) as { from?: string; startEditing?: boolean; startVoice?: boolean; caret?: number } | null;
  const [tick, setTick] = useState(0);
  const [voice, setVoice] = useState(false);
  const seen = useRef<unknown>(null);
  useEffect(() => {
    if (!state?.startEditing || seen.current === location.state) return;
    seen.current = location.state;
    setTick((n) => n + 1);
    setVoice(!!state.startVoice);
    navigate({ pathname: location.pathname, search: location.search, hash: location.hash }, { replace: true, state: { ...state, startEditing: false, startVoice: false } });
  }, [state, location, navigate]);
  const hl = new URLSearchParams(location.search).get("hl") ?? undefined;
  return (
    <section className="mx-auto w-full max-w-3xl px-4 py-6" data-testid="page-memo-detail">
      <MemoDetail memoName={`memos/${uid}`} user={user} editTick={tick} editVoice={voice} editCaret={typeof state?.caret === "number" ? state.caret : undefined} from={state?.from} hl={hl} hash={location.hash} />
    </section>
  );
}
