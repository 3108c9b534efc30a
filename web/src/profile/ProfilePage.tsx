// "/u/:username": a user's public face (avatar, name, description, the share button) and their memos as a
// list or, with "?view=map", on the map of memo locations.
import { lazy, Suspense, useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useParams, useSearchParams } from "react-router";
import { Code, ConnectError } from "@connectrpc/connect";
import { useUser } from "../api/session";
import { Spinner } from "../frame/Spinner";
import { toast } from "../frame/toast";
import { CreatorMemoList } from "../memo/ListPages";
import { profileShareUrl } from "./rules";

const MemoMap = lazy(() => import("./map/MemoMap"));

function notFound(e: unknown): boolean {
  return e instanceof ConnectError ? e.code === Code.NotFound : /not.?found/i.test(String((e as Error)?.message ?? e));
}

export default function ProfilePage() {
  const { t } = useTranslation();
  const { username = "" } = useParams();
  const [params, setParams] = useSearchParams();
  const user = useUser(username ? `users/${username}` : undefined);
  const mapTab = params.get("view") === "map";

  useEffect(() => {
    if (user.error) toast.error(t("message.user-not-found"));
  }, [user.error, t]);

  if (user.isPending) return null;
  if (!user.data) {
    return (
      <div data-testid="profile-missing" data-reason={user.error && notFound(user.error) ? "not-found" : "error"} className="flex h-64 items-center justify-center text-sm text-muted-foreground">
        {t("message.user-not-found")}
      </div>
    );
  }
  const u = user.data;
  const tab = (map: boolean) => {
    const next = new URLSearchParams(params);
    if (map) next.set("view", "map");
    else next.delete("view");
    setParams(next);
  };
  const share = async () => {
    try {
      await navigator.clipboard.writeText(profileShareUrl(window.location.origin, u.username ?? username));
      toast.success(t("message.copied"));
    } catch (e) {
      toast.error(String((e as Error)?.message ?? e));
    }
  };

  return (
    <div data-testid="profile-page" className="mx-auto w-full max-w-3xl px-4 py-4">
      <header className="mb-4 flex flex-col items-center gap-2 text-center">
        {u.avatarUrl ? (
          <img src={u.avatarUrl} alt="" className="h-20 w-20 rounded-full object-cover sm:h-24 sm:w-24" />
        ) : (
          <span className="flex h-20 w-20 items-center justify-center rounded-full bg-muted text-2xl sm:h-24 sm:w-24">{(u.displayName || u.username || "?").slice(0, 1).toUpperCase()}</span>
        )}
        <h1 data-testid="profile-name" className="text-lg font-semibold">
          {u.displayName || u.username}
        </h1>
        {u.description && <p className="text-sm text-muted-foreground">{u.description}</p>}
        <button type="button" data-testid="profile-share" onClick={() => void share()} className="rounded-md border border-border px-3 py-1 text-sm hover:bg-muted">
          {t("common.share")}
        </button>
      </header>
      <div role="tablist" className="mb-3 flex gap-2 border-b border-border">
        {([false, true] as const).map((map) => (
          <button
            key={String(map)}
            type="button"
            role="tab"
            data-testid={map ? "profile-tab-map" : "profile-tab-memos"}
            aria-selected={mapTab === map}
            onClick={() => tab(map)}
            className={`-mb-px border-b-2 px-3 py-1.5 text-sm ${mapTab === map ? "border-primary font-medium" : "border-transparent text-muted-foreground"}`}
          >
            {t(map ? "common.map" : "common.memos")}
          </button>
        ))}
      </div>
      {mapTab ? (
        <div className="h-[60vh] sm:h-[500px]">
          <Suspense
            fallback={
              <div className="flex h-full items-center justify-center">
                <Spinner />
              </div>
            }
          >
            <MemoMap creator={u.name} className="h-full" />
          </Suspense>
        </div>
      ) : (
        <CreatorMemoList creatorName={u.name} />
      )}
    </div>
  );
}
