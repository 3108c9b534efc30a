// The "developer" section: personal API keys (the key's text is shown once, in the dialog that made it)
// and webhooks (the server refuses addresses it must not reach).
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PersonalAccessToken, UserWebhook } from "@quorvale/proto";
import { useCurrentUser } from "../../api/session";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { copyText } from "../../render/CodeBlock";
import { tokens, webhooks } from "./api";
import { newestFirst, SAMPLE_PAYLOAD, TOKEN_EXPIRY_DAYS, tokenTimes, WEBHOOK_EVENTS } from "./rules";

const T = "setting.access-token-section.create-dialog.";
const W = "setting.webhook-section.";
const field = "w-full rounded-md border border-border bg-background px-3 py-2 text-sm";
const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
const plain = "rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";

const seconds = (ts: { seconds: bigint } | undefined) => (ts ? Number(ts.seconds) : 0);
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));


function TokenDialog(props: { open: boolean; parent: string; onClose: () => void; onCreated: () => void }) {
  const { t } = useTranslation();
  const [description, setDescription] = useState("");
  const [days, setDays] = useState<number>(30);
  const [token, setToken] = useState("");
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);
  const close = () => {
    setDescription("");
    setDays(30);
    setToken("");
    setCopied(false);
    props.onClose();
  };
  const copy = async (text: string) => {
    if (await copyText(text).then(() => true, () => false)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    }
  };
  const submit = async () => {
    if (!description.trim()) {
      toast.error(t("message.description-is-required"));
      return;
    }
    setBusy(true);
    try {
      const made = await tokens.create(props.parent, description.trim(), days);
      setToken(made.token);
      void copy(made.token);
      props.onCreated();
    } catch (e) {
      toast.error(`Create access token: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  const labels: Record<number, string> = { 30: t(`${T}duration-1m`), 90: "90 Days", 0: t(`${T}duration-never`) };
  return (
    <Dialog open={props.open} onClose={close} width={440} testId="token-dialog">
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{t(`${T}create-access-token`)}</h3>
        <input data-testid="token-description" className={field} value={description} disabled={!!token} placeholder={t(`${T}some-description`)} onChange={(e) => setDescription(e.currentTarget.value)} />
        <div className="flex gap-3 text-sm">
          {TOKEN_EXPIRY_DAYS.map((d) => (
            <label key={d} className="flex items-center gap-1">
              <input type="radio" name="token-expiry" data-testid={`token-expiry-${d}`} checked={days === d} disabled={!!token} onChange={() => setDays(d)} />
              {labels[d]}
            </label>
          ))}
        </div>
        {token && (
          <div className="space-y-1">
            <div className="flex gap-2">
              <input data-testid="token-text" readOnly value={token} className={`${field} font-mono`} />
              <button type="button" className={plain} onClick={() => void copy(token)}>
                {copied ? t("common.copied") : t("common.copy")}
              </button>
            </div>
            <p className="text-xs text-muted-foreground">{t(`${T}copy-token-hint`)}</p>
          </div>
        )}
        <div className="flex justify-end gap-2">
          {token ? (
            <button type="button" data-testid="token-close" className={primary} onClick={close}>
              {t("common.close")}
            </button>
          ) : (
            <button type="button" data-testid="token-create" className={primary} disabled={busy} onClick={() => void submit()}>
              {t("common.create")}
            </button>
          )}
        </div>
      </div>
    </Dialog>
  );
}

function WebhookDialog(props: { open: boolean; parent: string; editing: UserWebhook | null; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  useEffect(() => {
    if (!props.open) return;
    setName(props.editing?.displayName ?? "");
    setUrl(props.editing?.url ?? "");
  }, [props.open, props.editing]);
  const save = async () => {
    if (!props.parent) {
      toast.error(t("auth.user-not-authenticated"));
      return;
    }
    if (!name.trim() || !url.trim()) {
      toast.error(t("message.fill-all-required-fields"));
      return;
    }
    try {
      if (props.editing) await webhooks.update(props.editing.name, name.trim(), url.trim());
      else await webhooks.create(props.parent, name.trim(), url.trim());
      props.onClose();
      props.onSaved();
    } catch (e) {
      toast.error(`${props.editing ? "Update webhook" : "Create webhook"}: ${errorText(e)}`);
    }
  };
  return (
    <Dialog open={props.open} onClose={props.onClose} width={440} testId="webhook-dialog">
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{t(`${W}create-dialog.${props.editing ? "edit-webhook" : "create-webhook"}`)}</h3>
        <label className="block text-sm">
          {t(`${W}create-dialog.title`)}
          <input data-testid="webhook-name" className={field} value={name} placeholder={t(`${W}create-dialog.an-easy-to-remember-name`)} onChange={(e) => setName(e.currentTarget.value)} />
        </label>
        <label className="block text-sm">
          {t(`${W}create-dialog.payload-url`)}
          <input data-testid="webhook-url" className={field} value={url} placeholder={t(`${W}create-dialog.url-example-post-receive`)} onChange={(e) => setUrl(e.currentTarget.value)} />
        </label>
        <div className="flex justify-end gap-2">
          <button type="button" className={plain} onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" data-testid="webhook-save" className={primary} onClick={() => void save()}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export function DeveloperSection() {
  const { t } = useTranslation();
  const parent = useCurrentUser()?.name ?? "";
  const [tokenList, setTokenList] = useState<PersonalAccessToken[]>([]);
  const [hookList, setHookList] = useState<UserWebhook[]>([]);
  const [tokenOpen, setTokenOpen] = useState(false);
  const [hookDialog, setHookDialog] = useState<{ open: boolean; editing: UserWebhook | null }>({ open: false, editing: null });
  const [deleting, setDeleting] = useState<UserWebhook | null>(null);

  const loadTokens = useCallback(async () => {
    if (!parent) return;
    try {
      setTokenList(newestFirst((await tokens.list(parent)).personalAccessTokens, (x) => seconds(x.createdAt)));
    } catch {
      // left as it was
    }
  }, [parent]);
  const loadHooks = useCallback(async () => {
    if (!parent) return;
    try {
      setHookList((await webhooks.list(parent)).webhooks);
    } catch {
      // left as it was
    }
  }, [parent]);
  useEffect(() => {
    void loadTokens();
    void loadHooks();
  }, [loadTokens, loadHooks]);

  const format = (d: Date) => d.toLocaleString();
  return (
    <div data-testid="developer-section" className="space-y-6">
      <section className="space-y-2">
        <div className="flex items-center justify-between">
          <div>
            <h4 className="text-sm font-medium">{t("setting.developer-section.api-key")}</h4>
            <p className="text-xs text-muted-foreground">{t("setting.developer-section.api-key-hint")}</p>
          </div>
          <button type="button" data-testid="token-new" className={plain} onClick={() => setTokenOpen(true)}>
            {t("common.create")}
          </button>
        </div>
        <div className="divide-y divide-border rounded-lg border border-border" data-testid="token-list">
          {tokenList.map((tok) => (
            <div key={tok.name} className="flex items-center justify-between gap-3 px-4 py-2 text-sm" data-token={tok.name}>
              <span className="flex flex-col">
                <span>{tok.description || "-"}</span>
                <span className="text-xs text-muted-foreground">
                  {tokenTimes(seconds(tok.createdAt), tok.expiresAt ? seconds(tok.expiresAt) : undefined, t(`${T}expires-at`), format)}
                </span>
              </span>
              <button
                type="button"
                className="text-destructive"
                onClick={async () => {
                  try {
                    await tokens.remove(tok.name);
                    setTokenList((l) => l.filter((x) => x.name !== tok.name));
                    toast.success("API Key deleted");
                  } catch (e) {
                    toast.error(errorText(e));
                  }
                }}
              >
                {t("common.delete")}
              </button>
            </div>
          ))}
        </div>
      </section>
      <section className="space-y-2">
        <div className="flex items-center justify-between">
          <div>
            <h4 className="text-sm font-medium">{t(`${W}title`)}</h4>
            <p className="text-xs text-muted-foreground">{t(`${W}hint`)}</p>
          </div>
          <button type="button" data-testid="webhook-new" className={plain} onClick={() => setHookDialog({ open: true, editing: null })}>
            {t("common.create")}
          </button>
        </div>
        <div className="rounded-lg border border-border p-3 text-xs">
          <div className="mb-1 font-medium">{t(`${W}events-title`)}</div>
          {WEBHOOK_EVENTS.map(([code, key]) => (
            <div key={code} className="flex justify-between">
              <code>{code}</code>
              <span>{t(key)}</span>
            </div>
          ))}
        </div>
        <div className="rounded-lg border border-border p-3 text-xs">
          <div className="mb-1 font-medium">{t(`${W}payload-title`)}</div>
          <pre className="overflow-auto">{SAMPLE_PAYLOAD}</pre>
          <p className="mt-1 text-muted-foreground">{t(`${W}payload-note`)}</p>
        </div>
        <div className="divide-y divide-border rounded-lg border border-border" data-testid="webhook-list">
          {hookList.map((w) => (
            <div key={w.name} className="flex items-center justify-between gap-3 px-4 py-2 text-sm" data-webhook={w.name}>
              <button type="button" className="flex flex-col text-left" onClick={() => setHookDialog({ open: true, editing: w })}>
                <span>{w.displayName || "-"}</span>
                <span className="text-xs text-muted-foreground">{w.url}</span>
              </button>
              <button type="button" className="text-destructive" onClick={() => setDeleting(w)}>
                {t("common.delete")}
              </button>
            </div>
          ))}
        </div>
      </section>
      <TokenDialog open={tokenOpen} parent={parent} onClose={() => setTokenOpen(false)} onCreated={() => void loadTokens()} />
      <WebhookDialog open={hookDialog.open} parent={parent} editing={hookDialog.editing} onClose={() => setHookDialog({ open: false, editing: null })} onSaved={() => void loadHooks()} />
      <Dialog open={deleting !== null} onClose={() => setDeleting(null)} width={400} testId="webhook-delete-dialog">
        <div className="space-y-3 p-5">
          <h3 className="text-base font-semibold">{t(`${W}delete-dialog.delete-webhook-title`, { name: deleting?.displayName ?? "" })}</h3>
          <p className="text-sm text-muted-foreground">{t(`${W}delete-dialog.delete-webhook-description`)}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className={plain} onClick={() => setDeleting(null)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              data-testid="webhook-delete-confirm"
              className="rounded-md bg-destructive px-3 py-1.5 text-sm text-white"
              onClick={async () => {
                const w = deleting;
                setDeleting(null);
                if (!w) return;
                try {
                  await webhooks.remove(w.name);
                  setHookList((l) => l.filter((x) => x.name !== w.name));
                } catch (e) {
                  toast.error(errorText(e));
                }
              }}
            >
              {t("common.delete")}
            </button>
          </div>
        </div>
      </Dialog>
    </div>
  );
}

export default DeveloperSection;
