// The account section: profile, bindings, the app lock, sign-out and account deletion.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { AppLockProvider } from "../../applock/context";
import { appLockStore } from "../../applock/instance";
import { AppLockSettingsGroup } from "../../applock/PinDialog";
import { clearUnretainedLocalStorage, useAuth, useUserStats } from "../../api/session";
import { ROUTES } from "../../frame/routes/constants";
import { toast } from "../../frame/toast";
import { Group, ValueRow } from "../ui";
import { loadBindings, updateUser, type Bindings } from "./api";
import { avatarDataUrl } from "./avatar";
import { DeletionDialog, EmailDialog, PhoneDialog, SignOutDialog } from "./dialogs";
import { cleanNickname, isValidNickname, shownPhone } from "./rules";
import { wechatBinding } from "./wechatHook";

type Open = "phone" | "wechat" | "email" | "sign-out" | "deletion" | null;

function NicknameEditor(props: { stored: string; onSave: (name: string) => Promise<boolean>; onCancel: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(props.stored);
  const [saving, setSaving] = useState(false);
  const valid = isValidNickname(cleanNickname(text));
  const save = () => {
    if (saving) return;
    const cleaned = cleanNickname(text);
    if (!isValidNickname(cleaned)) {
      toast.error(t("setting.account-section.nickname-rules"));
      return;
    }
    setSaving(true);
    void props.onSave(cleaned).finally(() => setSaving(false));
  };
  return (
    <div className="space-y-2 px-4 py-3" data-testid="nickname-editor">
      <div className="flex gap-2">
        <input
          autoFocus
          data-testid="nickname-input"
          maxLength={16}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            if (e.key === "Escape") {
              e.stopPropagation();
              props.onCancel();
            }
          }}
          className="flex-1 rounded-md border border-border bg-background px-3 py-1.5 text-sm"
        />
        <button type="button" data-testid="nickname-save" disabled={saving} onClick={save} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50">
          {t("common.save")}
        </button>
        <button type="button" onClick={props.onCancel} className="rounded-md px-3 py-1.5 text-sm hover:bg-muted">
          {t("common.cancel")}
        </button>
      </div>
      <p data-testid="nickname-rules" data-valid={valid} className={`text-xs ${valid ? "text-muted-foreground" : "text-destructive"}`}>
        {t("setting.account-section.nickname-rules")}
      </p>
    </div>
  );
}

export default function AccountSection() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { currentUser, refreshCurrentUser, logout } = useAuth();
  const [bindings, setBindings] = useState<Bindings | null>(null);
  const [open, setOpen] = useState<Open>(null);
  const [editingName, setEditingName] = useState(false);
  const [avatarBusy, setAvatarBusy] = useState(false);
  const [email, setEmail] = useState<string | undefined>(undefined);
  const file = useRef<HTMLInputElement>(null);
  const stats = useUserStats(open === "deletion" ? currentUser?.name : undefined);

  const reloadBindings = useCallback(() => {
    // Bindings that cannot be read leave the rows as they were.
    loadBindings().then(setBindings, (e: unknown) => console.warn("[account] bindings not read", e));
  }, []);
  useEffect(reloadBindings, [reloadBindings]);

  if (!currentUser) return null;
  const phone = shownPhone(bindings?.phone, currentUser.username);
  const shownEmail = email ?? currentUser.email ?? "";
  const WechatDialog = wechatBinding.Dialog;

  const saveUser = async (fields: { displayName?: string; avatarUrl?: string; email?: string }, mask: string, success = "common.saved"): Promise<boolean> => {
    try {
      await updateUser({ name: currentUser.name, ...fields }, [mask]);
      await refreshCurrentUser();
      toast.success(t(success));
      return true;
    } catch (e) {
      console.error(`[account] update ${mask} failed`, e);
      if (mask !== "email") toast.error(t("message.save-failed"));
      return false;
    }
  };

  const signOut = async () => {
    await logout();
    clearUnretainedLocalStorage();
    navigate(ROUTES.AUTH, { replace: true });
  };

  const placeholder = (v: string) => (v ? v : undefined);
  return (
    <div data-testid="account-section">
      <Group title={t("setting.preference-section.personal-info")}>
        <button
          type="button"
          data-testid="avatar-row"
          disabled={avatarBusy}
          onClick={() => file.current?.click()}
          className="flex w-full items-center justify-between px-4 py-3 text-left text-sm hover:bg-muted disabled:opacity-50"
        >
          <span>{t("common.avatar")}</span>
          {avatarBusy ? (
            <span data-testid="avatar-busy" className="h-8 w-8 animate-spin rounded-full border-2 border-primary border-t-transparent" />
          ) : currentUser.avatarUrl ? (
            <img data-testid="avatar-image" src={currentUser.avatarUrl} alt="" className="h-8 w-8 rounded-full object-cover" />
          ) : (
            <span className="flex h-8 w-8 items-center justify-center rounded-full bg-muted text-xs">{(currentUser.displayName || currentUser.username || "?").slice(0, 1)}</span>
          )}
        </button>
        <input
          ref={file}
          type="file"
          accept="image/*"
          hidden
          data-testid="avatar-file"
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = "";
            if (!f) return;
            setAvatarBusy(true);
            void avatarDataUrl(f)
              .then((url) => saveUser({ avatarUrl: url }, "avatar_url"))
              .finally(() => setAvatarBusy(false));
          }}
        />
        {editingName ? (
          <NicknameEditor
            stored={currentUser.displayName ?? ""}
            onCancel={() => setEditingName(false)}
            onSave={async (name) => {
              const ok = await saveUser({ displayName: name }, "display_name");
              if (ok) setEditingName(false);
              return ok;
            }}
          />
        ) : (
          <ValueRow
            testId="nickname-row"
            label={t("setting.account-section.display-name")}
            value={<span className={currentUser.displayName ? "" : "opacity-60"}>{currentUser.displayName || currentUser.username || "-"}</span>}
            onClick={() => setEditingName(true)}
          />
        )}
      </Group>

      <Group title={t("setting.account-binding-section.title")}>
        <ValueRow testId="phone-row" label={t("setting.account-binding-section.phone")} value={placeholder(phone) ?? <span className="opacity-60">{t("setting.account-binding-section.not-bound")}</span>} onClick={() => setOpen("phone")} />
        <ValueRow
          testId="wechat-row"
          label={t("setting.account-binding-section.wechat")}
          disabled={!WechatDialog}
          value={
            bindings?.wechatNickname ||
            (bindings?.wechatBound ? t("setting.account-binding-section.bound") : <span className="opacity-60">{t("setting.account-binding-section.not-bound")}</span>)
          }
          onClick={() => setOpen("wechat")}
        />
        <ValueRow testId="email-row" label={t("setting.account-binding-section.email")} value={placeholder(shownEmail) ?? <span className="opacity-60">{t("setting.account-binding-section.not-bound")}</span>} onClick={() => setOpen("email")} />
      </Group>

      <div id="app-lock" className="mb-5">
        <AppLockProvider store={appLockStore()}>
          <AppLockSettingsGroup />
        </AppLockProvider>
      </div>

      <Group title={t("setting.account-deletion-section.title")}>
        <ValueRow testId="sign-out-row" label={t("common.sign-out")} value="›" onClick={() => setOpen("sign-out")} />
        <ValueRow testId="deletion-row" label={t("setting.account-deletion-section.action")} sub={t("setting.account-deletion-section.hint")} value="›" destructive onClick={() => setOpen("deletion")} />
      </Group>

      <PhoneDialog open={open === "phone"} boundPhone={bindings?.phone ?? ""} onClose={() => setOpen(null)} onBound={reloadBindings} />
      {WechatDialog && (
        <WechatDialog
          open={open === "wechat"}
          bound={bindings?.wechatBound ?? false}
          nickname={bindings?.wechatNickname ?? ""}
          avatarUrl={bindings?.wechatAvatarUrl ?? ""}
          onClose={() => setOpen(null)}
          onChanged={reloadBindings}
        />
      )}
      <EmailDialog
        open={open === "email"}
        current={shownEmail}
        onClose={() => setOpen(null)}
        onSave={async (address) => {
          const ok = await saveUser({ email: address }, "email", "setting.account-binding-section.email-update-success");
          if (ok) {
            setEmail(address);
            reloadBindings();
          }
          return ok;
        }}
      />
      <SignOutDialog open={open === "sign-out"} onSignOut={signOut} onClose={() => setOpen(null)} />
      <DeletionDialog open={open === "deletion"} boundPhone={bindings?.phone ?? ""} stats={stats.data} onSignOut={signOut} onClose={() => setOpen(null)} />
    </div>
  );
}
