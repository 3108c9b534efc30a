// The random walk page: a walk through the user's memos along the walk index's suggestions, kept in
// local storage per user.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useCurrentUser } from "../../api/session";
import { memoPlainText } from "../../format/links";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { ConfirmDialog } from "../../settings/ui";
import { useDeleteMemo } from "../../memo/queries";
import { requestShare } from "../../memo/share/host";
import { useWalkIndex } from "../walk/useWalkIndex";
import type { WalkEdge } from "../walk/types";
import type { WalkIndex } from "../walk/walkIndex";
import { walkSession } from "../walk/walkSession";
import { RecapDialog } from "./RecapDialog";
import { choicesFor, pickRandomStart, resolveBackPath, restoreWalkPath, type WalkEntry } from "./rules";
import { WalkCanvas } from "./WalkCanvas";
import "./walk.css";

export const WALK_LAYOUT_KEY = "memos-walk-layout";

function readLayout(): "row" | "column" {
  try {
    return localStorage.getItem(WALK_LAYOUT_KEY) === "column" ? "column" : "row";
  } catch {
    return "row";
  }
}

interface WalkModel {
  path: WalkEntry[];
  choices: WalkEdge[];
  busy: boolean;
  started: boolean;
}

export default function RandomWalk() {
  const user = useCurrentUser()?.name ?? null;
  // Another user's walk is another page.
  return <RandomWalkPage key={user ?? ""} user={user} />;
}

function RandomWalkPage({ user }: { user: string | null }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const walk = useWalkIndex();
  const deleteMemo = useDeleteMemo();
  const model = useRef<WalkModel>({ path: [], choices: [], busy: false, started: false });
  const missing = useRef(new Set<string>());
  const indexRef = useRef<WalkIndex | null>(null);
  indexRef.current = walk.index;
  const [view, setView] = useState<WalkModel>(model.current);
  const [layout, setLayoutState] = useState(readLayout);
  const [recapOpen, setRecapOpen] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [centreSignal, setCentreSignal] = useState(0);
  const [deleting, setDeleting] = useState<string | null>(null);

  const contentById = useMemo(() => new Map(walk.corpus.map((n) => [n.id, n.content])), [walk.corpus]);

  const publish = useCallback(() => {
    const m = model.current;
    setView({ path: [...m.path], choices: [...m.choices], busy: m.busy, started: m.started });
  }, []);
  const persist = useCallback(() => {
    walkSession.write(
      user,
      model.current.path.map((e) => ({ id: e.note.id, via: e.via })),
    );
  }, [user]);

  const missingToast = useCallback(() => toast(t("random-walk.missing")), [t]);

  const startRandom = useCallback((index: WalkIndex): boolean => {
    const id = pickRandomStart(index, missing.current);
    const note = id ? index.note(id) : undefined;
    if (!id || !note) return false;
    const path = [{ note, via: null }];
    model.current.path = path;
    model.current.choices = choicesFor(index, id, path, missing.current);
    return true;
  }, []);

  // Start when the index is ready; follow later refreshes of the index.
  useEffect(() => {
    const m = model.current;
    if (walk.state === "empty") {
      m.started = false;
      m.path = [];
      m.choices = [];
      walkSession.clear(user);
      publish();
      return;
    }
    const index = walk.index;
    if (walk.state !== "ready" || !index) return;
    if (!m.started) {
      const restored = restoreWalkPath(walkSession.read(user) ?? [], index);
      if (restored.length > 0) {
        m.path = restored;
        m.choices = choicesFor(index, restored[restored.length - 1].note.id, restored, missing.current);
      } else {
        startRandom(index);
      }
      m.started = true;
      persist();
      publish();
      return;
    }
    m.choices = m.choices.filter((c) => {
      if (index.has(c.to)) return true;
      missing.current.add(c.to);
      return false;
    });
    const focus = m.path[m.path.length - 1];
    if (focus && !index.has(focus.note.id)) {
      missing.current.add(focus.note.id);
      if (m.path.length > 1) {
        const next = resolveBackPath(m.path, (id) => index.has(id) && !missing.current.has(id));
        if (next.length === 1 && next[0].note.id === focus.note.id) missingToast();
        m.path = next;
        m.choices = choicesFor(index, next[next.length - 1].note.id, next, missing.current);
      }
    }
    persist();
    publish();
  }, [walk.state, walk.index, user, publish, persist, startRandom, missingToast]);

  /** Runs one action at a time; a failure shows the walk's error. */
  const run = useCallback(
    (action: (index: WalkIndex, m: WalkModel) => void) => {
      const index = indexRef.current;
      const m = model.current;
      if (!index || m.busy) return;
      m.busy = true;
      publish();
      try {
        action(index, m);
      } catch (e) {
        console.warn("[walk] action failed", e);
        toast.error(t("random-walk.error"));
      } finally {
        m.busy = false;
        persist();
        publish();
      }
    },
    [publish, persist, t],
  );

  const back = useCallback(
    () =>
      run((index, m) => {
        if (m.path.length < 2) return;
        const focusId = m.path[m.path.length - 1].note.id;
        const next = resolveBackPath(m.path, (id) => {
          if (index.has(id)) return true;
          missing.current.add(id);
          return false;
        });
        m.path = next;
        if (next[next.length - 1].note.id === focusId) missingToast();
        else m.choices = choicesFor(index, next[next.length - 1].note.id, next, missing.current);
      }),
    [run, missingToast],
  );

  const choose = useCallback(
    (edge: WalkEdge) => {
      const prev = model.current.path[model.current.path.length - 2];
      if (prev && prev.note.id === edge.to) return back();
      run((index, m) => {
        const note = index.note(edge.to);
        if (!note) {
          missing.current.add(edge.to);
          m.choices = m.choices.filter((c) => c.to !== edge.to);
          missingToast();
          return;
        }
        m.path = [...m.path, { note, via: edge }];
        m.choices = choicesFor(index, edge.to, m.path, missing.current);
      });
    },
    [run, back, missingToast],
  );

  const jump = () =>
    run((index, m) => {
      const excluded = new Set([...m.path.map((e) => e.note.id), ...missing.current]);
      const id = pickRandomStart(index, excluded);
      const note = id ? index.note(id) : undefined;
      if (!id || !note) return;
      const focus = m.path[m.path.length - 1];
      m.path = [...m.path, { note, via: focus ? { kind: "jump", from: focus.note.id, to: id, evidence: "" } : null }];
      m.choices = choicesFor(index, id, m.path, missing.current);
    });

  const newWalk = () =>
    run((index, m) => {
      const old = { path: m.path, choices: m.choices };
      m.path = [];
      m.choices = [];
      if (!startRandom(index)) Object.assign(m, old);
    });

  const recap = () => {
    if (model.current.path.length === 0) {
      if (window.history.length > 1) navigate(-1);
      else navigate("/");
      return;
    }
    setRecapOpen(true);
  };

  const setLayout = (next: "row" | "column") => {
    setLayoutState(next);
    try {
      localStorage.setItem(WALK_LAYOUT_KEY, next);
    } catch {
      // The layout stays for this page only.
    }
  };

  useEffect(() => {
    if (!expanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setExpanded(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [expanded]);

  const onMenu = async (id: string, action: "share" | "edit" | "delete") => {
    if (action === "edit") {
      navigate({ pathname: "/", search: `?memo=${encodeURIComponent(id)}` }, { state: { startEditing: true, from: "/random-walk" } });
      return;
    }
    let memo;
    try {
      memo = await walk.loadMemo(id);
    } catch {
      toast.error(t("memo.load-failed"));
      return;
    }
    if (action === "share") requestShare(memo);
    else setDeleting(memo.name);
  };

  const index = walk.index;
  const pathIds = new Set(view.path.map((e) => e.note.id));
  const canJump = walk.state === "ready" && !!index && index.ids().some((id) => !pathIds.has(id) && !missing.current.has(id));
  const focus = view.path[view.path.length - 1];

  if (walk.state === "failed") {
    return (
      <div className="flex h-screen items-center justify-center" data-testid="page-random-walk">
        <button type="button" className="rounded-md border border-border px-4 py-2 text-sm hover:bg-muted" data-testid="walk-retry" onClick={walk.retry}>
          {t("random-walk.error")}
        </button>
      </div>
    );
  }
  if (walk.state === "empty") {
    return (
      <div className="flex h-screen items-center justify-center text-muted-foreground" data-testid="page-random-walk">
        <p data-testid="walk-empty">{t("random-walk.empty")}</p>
      </div>
    );
  }
  if (walk.state === "loading" || !view.started || !index) {
    return (
      <div className="flex h-screen items-center justify-center" data-testid="page-random-walk">
        <Spinner size="lg" />
      </div>
    );
  }

  const tool = (id: string, label: string, onClick: () => void, disabled = false) => (
    <button
      type="button"
      data-testid={`walk-${id}`}
      disabled={disabled}
      onClick={onClick}
      className="rounded-md px-2.5 py-1 text-sm whitespace-nowrap hover:bg-muted disabled:opacity-40 disabled:hover:bg-transparent"
    >
      {label}
    </button>
  );

  return (
    <div className={expanded ? "fixed inset-0 z-40 bg-background" : "relative h-screen w-full overflow-hidden"} data-testid="page-random-walk">
      <div className="absolute top-2 left-1/2 z-10 flex -translate-x-1/2 items-center gap-1 rounded-lg border border-border bg-card/95 px-1.5 py-1 shadow-sm" data-testid="walk-toolbar">
        {tool("back", t("random-walk.back"), back, view.busy || view.path.length < 2)}
        {tool("jump", t("random-walk.jump"), jump, view.busy || !canJump)}
        {tool("new", t("random-walk.new-walk"), newWalk, view.busy)}
        {tool("recap", t("random-walk.recap"), recap, view.busy)}
        <span className="mx-1 h-4 w-px bg-border" />
        {tool("layout-row", t("random-walk.layout-row"), () => setLayout("row"), layout === "row")}
        {tool("layout-column", t("random-walk.layout-column"), () => setLayout("column"), layout === "column")}
        {tool("center", t("random-walk.center"), () => setCentreSignal((n) => n + 1))}
        {tool("expand", expanded ? t("random-walk.collapse") : t("random-walk.expand"), () => setExpanded((e) => !e))}
      </div>
      <WalkCanvas
        path={view.path}
        choices={view.choices}
        layout={layout}
        contentOf={(id) => contentById.get(id) ?? ""}
        noteOf={(id) => index.note(id)}
        onChoose={choose}
        onBack={back}
        onMenu={(id, action) => void onMenu(id, action)}
        centreSignal={centreSignal}
        status={view.busy ? <Spinner size="sm" /> : focus && view.choices.length === 0 ? t("random-walk.end") : null}
      />
      {recapOpen && (
        <RecapDialog entries={view.path} visibleText={(id) => memoPlainText(contentById.get(id) ?? "")} onClose={() => setRecapOpen(false)} />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={t("memo.delete-confirm")}
        description={t("memo.delete-confirm-description")}
        confirm={t("common.delete")}
        destructive
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          const name = deleting;
          if (!name) return;
          deleteMemo.mutate(name, {
            onSuccess: () => toast.success(t("memo.deleted")),
            onError: () => toast.error(t("random-walk.error")),
          });
        }}
      />
    </div>
  );
}
