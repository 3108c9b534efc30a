// System, memo rules and storage: each loads its setting into a local copy, saves the whole setting when
// the copy differs, then reloads; a failure keeps the copy.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { clone, create } from "@bufbuild/protobuf";
import {
  InstanceSetting_GeneralSetting_CustomProfileSchema,
  InstanceSetting_GeneralSettingSchema,
  InstanceSetting_MemoRelatedSettingSchema,
  type InstanceSetting_GeneralSetting,
  type InstanceSetting_MemoRelatedSetting,
} from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { Group, SwitchRow } from "../ui";
import { failed, getGeneral, getMemoRelated, getStorage, idps, setGeneral, setMemoRelated, setStorage } from "./api";
import { addReaction, parseContentLengthLimit, sameValue, storageSavable, uploadLimitMb, type StorageDraft } from "./rules";
import { btn, field, label, primary } from "./styles";

const PRODUCT = "Quorvale";

function useLoaded<T>(load: () => Promise<T>, context: string) {
  const [loaded, setLoaded] = useState<T | null>(null);
  const [draft, setDraft] = useState<T | null>(null);
  const reload = useCallback(() => {
    load().then(
      (v) => {
        setLoaded(v);
        setDraft(v);
      },
      (e: unknown) => failed(context, e),
    );
  }, [load, context]);
  useEffect(reload, [reload]);
  return { loaded, draft, setDraft, reload };
}

function ProfileDialog(props: { open: boolean; general: InstanceSetting_GeneralSetting; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState("");
  const [logo, setLogo] = useState("");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!props.open) return;
    setTitle(props.general.customProfile?.title ?? "");
    setLogo(props.general.customProfile?.logoUrl ?? "");
    setDescription(props.general.customProfile?.description ?? "");
  }, [props.open, props.general]);
  const save = async () => {
    if (!title.trim()) {
      toast.error(t("setting.title-cannot-empty"));
      return;
    }
    setSaving(true);
    try {
      const next = clone(InstanceSetting_GeneralSettingSchema, props.general);
      next.customProfile = create(InstanceSetting_GeneralSetting_CustomProfileSchema, { title: title.trim(), logoUrl: logo.trim(), description: description.trim() });
      await setGeneral(next);
      props.onSaved();
      props.onClose();
    } catch (e) {
      failed("Update customized profile", e, "Failed to update profile");
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={props.open} onClose={props.onClose} width={440} closeOnEscape testId="profile-dialog">
      <div className="space-y-3 p-5">
        <input className={field} value={title} onChange={(e) => setTitle(e.currentTarget.value)} />
        <input className={field} value={logo} onChange={(e) => setLogo(e.currentTarget.value)} />
        <textarea className={field} rows={3} value={description} onChange={(e) => setDescription(e.currentTarget.value)} />
        <div className="flex justify-between">
          <button
            type="button"
            className={btn}
            onClick={() => {
              setTitle(PRODUCT);
              setLogo("/logo.webp");
              setDescription("");
            }}
          >
            {t("common.restore")}
          </button>
          <button type="button" className={primary} disabled={saving} onClick={() => void save()}>
            {saving ? "Saving..." : t("common.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export function SystemSection() {
  const { t } = useTranslation();
  const { loaded, draft, setDraft, reload } = useLoaded(getGeneral, "Load general settings");
  const [providers, setProviders] = useState(0);
  const [profile, setProfile] = useState(false);
  useEffect(() => {
    idps.list().then((r) => setProviders(r.identityProviders.length), () => setProviders(0));
  }, []);
  if (!loaded || !draft) return null;
  const edit = (patch: Partial<InstanceSetting_GeneralSetting>) => setDraft({ ...clone(InstanceSetting_GeneralSettingSchema, draft), ...patch });
  const save = async () => {
    try {
      await setGeneral(draft);
      reload();
    } catch (e) {
      failed("Update general settings", e);
    }
  };
  return (
    <div data-testid="system-section">
      <Group title={t("common.basic")}>
        <div className="flex items-center justify-between px-4 py-3 text-sm">
          <span>{loaded.customProfile?.title || PRODUCT}</span>
          <button type="button" className={btn} onClick={() => setProfile(true)}>
            {t("common.edit")}
          </button>
        </div>
      </Group>
      <Group title={t("setting.system-section.title")}>
        <div className="space-y-3 p-4">
          <label className={label}>
            <span>{t("setting.system-section.additional-style")}</span>
            <textarea className={`${field} font-mono`} rows={4} value={draft.additionalStyle} onChange={(e) => edit({ additionalStyle: e.currentTarget.value })} />
          </label>
          <label className={label}>
            <span>{t("setting.system-section.additional-script")}</span>
            <textarea className={`${field} font-mono`} rows={4} value={draft.additionalScript} onChange={(e) => edit({ additionalScript: e.currentTarget.value })} />
          </label>
        </div>
      </Group>
      <Group>
        <SwitchRow label={t("setting.instance-section.disallow-user-registration")} checked={draft.disallowUserRegistration} onChange={(on) => edit({ disallowUserRegistration: on })} />
        <SwitchRow
          label={t("setting.instance-section.disallow-password-auth")}
          testId="disallow-password-auth"
          checked={draft.disallowPasswordAuth}
          disabled={providers === 0 && !loaded.disallowPasswordAuth}
          onChange={(on) => edit({ disallowPasswordAuth: on })}
        />
        <SwitchRow label={t("setting.instance-section.disallow-change-username")} checked={draft.disallowChangeUsername} onChange={(on) => edit({ disallowChangeUsername: on })} />
        <SwitchRow label={t("setting.instance-section.disallow-change-nickname")} checked={draft.disallowChangeNickname} onChange={(on) => edit({ disallowChangeNickname: on })} />
        <label className="flex items-center justify-between px-4 py-3 text-sm">
          <span>{t("setting.instance-section.week-start-day")}</span>
          <select className="rounded-md border border-border bg-background px-2 py-1" value={draft.weekStartDayOffset} onChange={(e) => edit({ weekStartDayOffset: Number(e.currentTarget.value) })}>
            <option value={-1}>{t("days.sat", "Saturday")}</option>
            <option value={0}>{t("days.sun", "Sunday")}</option>
            <option value={1}>{t("days.mon", "Monday")}</option>
          </select>
        </label>
      </Group>
      <div className="flex justify-end">
        <button type="button" className={primary} disabled={sameValue(draft, loaded)} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </div>
      <ProfileDialog open={profile} general={loaded} onClose={() => setProfile(false)} onSaved={reload} />
    </div>
  );
}

export function MemoRelatedSection() {
  const { t } = useTranslation();
  const { loaded, draft, setDraft, reload } = useLoaded(getMemoRelated, "Load memo-related settings");
  const [limitText, setLimitText] = useState("");
  const [reaction, setReaction] = useState("");
  useEffect(() => {
    if (draft) setLimitText(String(draft.contentLengthLimit));
  }, [draft?.contentLengthLimit]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!loaded || !draft) return null;
  const edit = (patch: Partial<InstanceSetting_MemoRelatedSetting>) => setDraft({ ...clone(InstanceSetting_MemoRelatedSettingSchema, draft), ...patch });
  const checkLimit = () => {
    const n = parseContentLengthLimit(limitText);
    if (n === null) {
      setLimitText(String(draft.contentLengthLimit));
      toast.error(t("setting.memo-related-settings.content-length-limit-invalid"));
    } else edit({ contentLengthLimit: n });
  };
  const add = () => {
    edit({ reactions: addReaction(draft.reactions, reaction) });
    setReaction("");
  };
  const save = async () => {
    if (draft.reactions.length === 0) {
      toast.error(t("setting.memo-related-settings.reactions-empty-error"));
      return;
    }
    try {
      await setMemoRelated(draft);
      reload();
    } catch (e) {
      failed("Update memo-related settings", e);
    }
  };
  return (
    <div data-testid="memo-related-section">
      <Group title={t("setting.memo-related-settings.title")}>
        <SwitchRow label={t("setting.system-section.disable-public-memos")} checked={draft.disallowPublicVisibility} onChange={(on) => edit({ disallowPublicVisibility: on })} />
        <SwitchRow label={t("setting.system-section.display-with-updated-time")} checked={draft.displayWithUpdateTime} onChange={(on) => edit({ displayWithUpdateTime: on })} />
        <label className="block space-y-1 px-4 py-3 text-sm">
          <span>{t("setting.memo-related-settings.content-lenght-limit")}</span>
          <input data-testid="content-length-limit" className={field} inputMode="numeric" value={limitText} onChange={(e) => setLimitText(e.currentTarget.value)} onBlur={checkLimit} />
          <span className="block text-xs text-muted-foreground">{t("setting.memo-related-settings.content-length-limit-hint")}</span>
        </label>
        <div className="space-y-2 px-4 py-3 text-sm">
          <span>{t("setting.memo-related-settings.reactions")}</span>
          <div className="flex flex-wrap gap-1">
            {draft.reactions.map((r) => (
              <span key={r} className="flex items-center gap-1 rounded-full bg-muted px-2 py-0.5">
                {r}
                <button type="button" aria-label={t("common.delete")} onClick={() => edit({ reactions: draft.reactions.filter((x) => x !== r) })}>
                  ×
                </button>
              </span>
            ))}
          </div>
          <div className="flex gap-2">
            <input
              className={field}
              placeholder={t("common.input")}
              value={reaction}
              onChange={(e) => setReaction(e.currentTarget.value.trim())}
              onKeyDown={(e) => {
                if (e.key === "Enter") add();
              }}
            />
            <button type="button" className={btn} onClick={add}>
              +
            </button>
          </div>
        </div>
      </Group>
      <div className="flex justify-end">
        <button type="button" className={primary} disabled={sameValue(draft, loaded)} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

export function StorageSection() {
  const { t } = useTranslation();
  const { loaded, draft, setDraft, reload } = useLoaded(getStorage, "Load storage settings");
  const [limitText, setLimitText] = useState("");
  useEffect(() => {
    if (loaded) setLimitText(String(loaded.uploadLimitMb));
  }, [loaded]);
  if (!loaded || !draft) return null;
  const edit = (patch: Partial<StorageDraft>) => setDraft({ ...draft, ...patch });
  const s3 = (patch: Partial<StorageDraft["s3"]>) => setDraft({ ...draft, s3: { ...draft.s3, ...patch } });
  const save = async () => {
    try {
      await setStorage(draft);
      reload();
    } catch (e) {
      failed("Update storage settings", e);
    }
  };
  const text = (key: "accessKeyId" | "accessKeySecret" | "endpoint" | "region" | "bucket", secret = false) => (
    <label className={label}>
      <span>{key}</span>
      <input data-testid={`s3-${key}`} className={field} type={secret ? "password" : "text"} value={draft.s3[key]} onChange={(e) => s3({ [key]: e.currentTarget.value })} />
    </label>
  );
  return (
    <div data-testid="storage-section">
      <Group title={t("setting.storage-section.current-storage")}>
        <div role="radiogroup" className="flex gap-4 px-4 py-3 text-sm">
          {(["DATABASE", "LOCAL", "S3"] as const).map((type) => (
            <label key={type} className="flex items-center gap-1">
              <input type="radio" name="storage-type" data-testid={`storage-${type}`} checked={draft.type === type} onChange={() => edit({ type })} />
              {type === "DATABASE" ? t("setting.storage-section.type-database") : type === "LOCAL" ? t("setting.storage-section.type-local") : "S3"}
            </label>
          ))}
        </div>
        <label className="block space-y-1 px-4 py-3 text-sm" title={t("setting.system-section.max-upload-size-hint")}>
          <span>{t("setting.system-section.max-upload-size")}</span>
          <input
            className={field}
            value={limitText}
            onChange={(e) => {
              setLimitText(e.currentTarget.value);
              edit({ uploadLimitMb: uploadLimitMb(e.currentTarget.value) });
            }}
          />
        </label>
        {draft.type !== "DATABASE" && (
          <label className="block space-y-1 px-4 py-3 text-sm">
            <span>{t("setting.storage-section.filepath-template")}</span>
            <input className={field} placeholder="assets/{timestamp}_{filename}" value={draft.template} onChange={(e) => edit({ template: e.currentTarget.value })} />
          </label>
        )}
      </Group>
      {draft.type === "S3" && (
        <Group title={t("setting.storage-section.s3-configuration")}>
          <div className="space-y-2 p-4">
            {text("accessKeyId")}
            {text("accessKeySecret", true)}
            {text("endpoint")}
            {text("region")}
            {text("bucket")}
          </div>
          <SwitchRow label={t("setting.storage-section.use-path-style")} checked={draft.s3.usePathStyle} onChange={(on) => s3({ usePathStyle: on })} />
        </Group>
      )}
      <div className="flex justify-end">
        <button type="button" data-testid="storage-save" className={primary} disabled={!storageSavable(draft, loaded)} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}
