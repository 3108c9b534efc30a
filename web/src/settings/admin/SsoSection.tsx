// Sign-in providers: the list, and the dialog that creates one from a template or edits one (a secret
// left empty keeps the stored one).
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { create } from "@bufbuild/protobuf";
import { IdentityProvider_Type, IdentityProviderConfigSchema, IdentityProviderSchema, type IdentityProvider } from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { ConfirmDialog } from "../ui";
import { failed, idps } from "./api";
import { IDP_TEMPLATES, idpSavable, idpTemplate, type IdpDraft } from "./rules";
import { btn, field, label, primary } from "./styles";

function draftOf(p: IdentityProvider): IdpDraft {
  const d = idpTemplate("Custom");
  d.title = p.title;
  d.identifierFilter = p.identifierFilter;
  const c = p.config?.config;
  if (c?.case === "oauth2Config") {
    const v = c.value;
    d.oauth = {
      clientId: v.clientId,
      clientSecret: "",
      authUrl: v.authUrl,
      tokenUrl: v.tokenUrl,
      userInfoUrl: v.userInfoUrl,
      scopes: v.scopes.join(" "),
      identifier: v.fieldMapping?.identifier ?? "",
      displayName: v.fieldMapping?.displayName ?? "",
      email: v.fieldMapping?.email ?? "",
      avatarUrl: v.fieldMapping?.avatarUrl ?? "",
    };
  } else if (c?.case === "wechatConfig") {
    d.type = "WECHAT";
    d.wechat = { webAppId: c.value.webAppId, webAppSecret: "", mobileAppId: c.value.mobileAppId, mobileAppSecret: "" };
  }
  return d;
}

function providerOf(d: IdpDraft, name = ""): IdentityProvider {
  const config =
    d.type === "OAUTH2"
      ? create(IdentityProviderConfigSchema, {
          config: {
            case: "oauth2Config",
            value: {
              clientId: d.oauth.clientId.trim(),
              clientSecret: d.oauth.clientSecret,
              authUrl: d.oauth.authUrl.trim(),
              tokenUrl: d.oauth.tokenUrl.trim(),
              userInfoUrl: d.oauth.userInfoUrl.trim(),
              scopes: d.oauth.scopes.split(/\s+/).filter(Boolean),
              fieldMapping: { identifier: d.oauth.identifier.trim(), displayName: d.oauth.displayName.trim(), email: d.oauth.email.trim(), avatarUrl: d.oauth.avatarUrl.trim() },
            },
          },
        })
      : create(IdentityProviderConfigSchema, { config: { case: "wechatConfig", value: { ...d.wechat } } });
  return create(IdentityProviderSchema, {
    name,
    title: d.title.trim(),
    identifierFilter: d.identifierFilter,
    type: d.type === "OAUTH2" ? IdentityProvider_Type.OAUTH2 : IdentityProvider_Type.WECHAT,
    config,
  });
}

function ProviderDialog(props: { open: boolean; editing: IdentityProvider | null; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const creating = props.editing === null;
  const [draft, setDraft] = useState<IdpDraft>(() => idpTemplate("GitHub"));
  useEffect(() => {
    if (props.open) setDraft(props.editing ? draftOf(props.editing) : idpTemplate("GitHub"));
  }, [props.open, props.editing]);
  const origin = location.origin.startsWith("http") ? location.origin : "";
  const o = (patch: Partial<IdpDraft["oauth"]>) => setDraft({ ...draft, oauth: { ...draft.oauth, ...patch } });
  const w = (patch: Partial<IdpDraft["wechat"]>) => setDraft({ ...draft, wechat: { ...draft.wechat, ...patch } });
  const input = (text: string, value: string, set: (v: string) => void, secret = false) => (
    <label className={label}>
      <span>{text}</span>
      <input className={field} type={secret ? "password" : "text"} value={value} onChange={(e) => set(e.currentTarget.value)} />
    </label>
  );
  const save = async () => {
    try {
      if (creating) await idps.client.createIdentityProvider({ identityProvider: providerOf(draft) });
      else await idps.client.updateIdentityProvider({ identityProvider: providerOf(draft, props.editing!.name), updateMask: { paths: ["title", "identifier_filter", "config"] } });
      props.onSaved();
      props.onClose();
    } catch (e) {
      failed(creating ? "Create identity provider" : "Update identity provider", e);
    }
  };
  return (
    <Dialog open={props.open} onClose={props.onClose} width={560} closeOnEscape testId="sso-dialog">
      <div className="max-h-[80vh] space-y-3 overflow-y-auto p-5">
        <h3 className="text-base font-semibold">{creating ? t("setting.sso-section.create-sso") : t("setting.sso-section.update-sso")}</h3>
        {creating && (
          <label className={label}>
            <span>{t("setting.sso-section.template")}</span>
            <select className={field} onChange={(e) => setDraft(idpTemplate(e.currentTarget.value as (typeof IDP_TEMPLATES)[number]))}>
              {IDP_TEMPLATES.map((n) => (
                <option key={n}>{n}</option>
              ))}
            </select>
          </label>
        )}
        {input(t("common.title", "Title"), draft.title, (v) => setDraft({ ...draft, title: v }))}
        {input(t("setting.sso-section.identifier-filter"), draft.identifierFilter, (v) => setDraft({ ...draft, identifierFilter: v }))}
        {draft.type === "OAUTH2" ? (
          <>
            <p className="text-xs text-muted-foreground">
              {t("setting.sso-section.redirect-url")}: {origin}/auth/callback
            </p>
            {input("Client ID", draft.oauth.clientId, (v) => o({ clientId: v }))}
            {input("Client secret", draft.oauth.clientSecret, (v) => o({ clientSecret: v }), true)}
            {input("Authorization endpoint", draft.oauth.authUrl, (v) => o({ authUrl: v }))}
            {input("Token endpoint", draft.oauth.tokenUrl, (v) => o({ tokenUrl: v }))}
            {input("User info endpoint", draft.oauth.userInfoUrl, (v) => o({ userInfoUrl: v }))}
            {input("Scopes", draft.oauth.scopes, (v) => o({ scopes: v }))}
            {input("Identifier", draft.oauth.identifier, (v) => o({ identifier: v }))}
            {input("Display name", draft.oauth.displayName, (v) => o({ displayName: v }))}
            {input("Email", draft.oauth.email, (v) => o({ email: v }))}
            {input("Avatar URL", draft.oauth.avatarUrl, (v) => o({ avatarUrl: v }))}
          </>
        ) : (
          <>
            <p className="text-xs text-muted-foreground">
              {t("setting.sso-section.redirect-url")}: {origin}/auth/wechat-login
            </p>
            {input("Web app ID", draft.wechat.webAppId, (v) => w({ webAppId: v }))}
            {input("Web app secret", draft.wechat.webAppSecret, (v) => w({ webAppSecret: v }), true)}
            {input("Mobile app ID", draft.wechat.mobileAppId, (v) => w({ mobileAppId: v }))}
            {input("Mobile app secret", draft.wechat.mobileAppSecret, (v) => w({ mobileAppSecret: v }), true)}
          </>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className={btn} onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className={primary} disabled={!idpSavable(draft, creating)} onClick={() => void save()}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export default function SsoSection() {
  const { t } = useTranslation();
  const [list, setList] = useState<IdentityProvider[]>([]);
  const [dialog, setDialog] = useState(false);
  const [editing, setEditing] = useState<IdentityProvider | null>(null);
  const [removing, setRemoving] = useState<IdentityProvider | null>(null);
  const load = useCallback(() => {
    idps.list().then((r) => setList(r.identityProviders), (e: unknown) => failed("List identity providers", e));
  }, []);
  useEffect(load, [load]);
  return (
    <div data-testid="sso-section">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-base font-semibold">{t("setting.sso-section.sso-list")}</h3>
        <button
          type="button"
          className={primary}
          onClick={() => {
            setEditing(null);
            setDialog(true);
          }}
        >
          {t("common.create")}
        </button>
      </div>
      <ul className="divide-y divide-border rounded-lg border border-border text-sm">
        {list.map((p) => (
          <li key={p.name} className="flex items-center justify-between px-4 py-3">
            <span>{p.title}</span>
            <span className="space-x-2">
              <button
                type="button"
                className="text-primary"
                onClick={() => {
                  setEditing(p);
                  setDialog(true);
                }}
              >
                {t("common.edit")}
              </button>
              <button type="button" className="text-destructive" onClick={() => setRemoving(p)}>
                {t("common.delete")}
              </button>
            </span>
          </li>
        ))}
      </ul>
      <ProviderDialog open={dialog} editing={editing} onClose={() => setDialog(false)} onSaved={load} />
      <ConfirmDialog
        open={removing !== null}
        destructive
        title={removing ? t("setting.sso-section.confirm-delete", { name: removing.title }) : ""}
        description=""
        confirm={t("common.delete")}
        onClose={() => setRemoving(null)}
        onConfirm={() => {
          const p = removing!;
          idps.client.deleteIdentityProvider({ name: p.name }).then(load, (e: unknown) => failed("Delete identity provider", e));
        }}
      />
    </div>
  );
}
