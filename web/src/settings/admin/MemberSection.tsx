// Members: the user table, the user dialog, archiving, restoring and deleting.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { User } from "@quorvale/proto";
import { useCurrentUser } from "../../api/session";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { ConfirmDialog } from "../ui";
import { failed, users } from "./api";
import { btn, field, primary } from "./styles";

const isAdmin = (u: User) => (u.role as unknown) === 2 || (u.role as unknown) === "ADMIN";
const isArchived = (u: User) => (u.state as unknown) === 2 || (u.state as unknown) === "ARCHIVED";

function UserDialog(props: { user: User | null; open: boolean; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [role, setRole] = useState("USER");
  useEffect(() => {
    if (!props.open) return;
    setUsername(props.user?.username ?? "");
    setPassword("");
    setRole(props.user && isAdmin(props.user) ? "ADMIN" : "USER");
  }, [props.open, props.user]);
  const save = async () => {
    if (!props.user) {
      if (!username.trim() || !password) {
        toast.error(t("setting.username-password-empty"));
        return;
      }
      try {
        await users.create(username.trim(), password, role);
      } catch (e) {
        failed("Create user", e);
        return;
      }
    } else {
      const fields: { username?: string; password?: string; role?: string } = {};
      if (username.trim() !== props.user.username) fields.username = username.trim();
      if (password) fields.password = password;
      if (role !== (isAdmin(props.user) ? "ADMIN" : "USER")) fields.role = role;
      if (Object.keys(fields).length > 0) {
        try {
          await users.update(props.user.name, fields);
        } catch (e) {
          failed("Update user", e);
          return;
        }
      }
    }
    props.onSaved();
    props.onClose();
  };
  return (
    <Dialog open={props.open} onClose={props.onClose} width={420} closeOnEscape testId="member-dialog">
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{`${props.user ? t("common.edit") : t("common.create")} ${t("common.user")}`}</h3>
        <input className={field} data-testid="member-username" placeholder={t("common.username")} value={username} onChange={(e) => setUsername(e.currentTarget.value)} />
        <input className={field} data-testid="member-password" type="password" placeholder={t("common.password")} value={password} onChange={(e) => setPassword(e.currentTarget.value)} />
        <select className={field} value={role} onChange={(e) => setRole(e.currentTarget.value)}>
          <option value="USER">{t("setting.member-section.user")}</option>
          <option value="ADMIN">{t("setting.member-section.admin")}</option>
        </select>
        <div className="flex justify-end gap-2">
          <button type="button" className={btn} onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className={primary} data-testid="member-save" onClick={() => void save()}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export default function MemberSection() {
  const { t } = useTranslation();
  const me = useCurrentUser();
  const [list, setList] = useState<User[]>([]);
  const [editing, setEditing] = useState<User | null>(null);
  const [dialog, setDialog] = useState(false);
  const [confirm, setConfirm] = useState<{ user: User; kind: "archive" | "delete" } | null>(null);
  const load = useCallback(() => {
    users.list().then(
      (r) => setList([...r.users].sort((a, b) => Number(a.name.split("/")[1]) - Number(b.name.split("/")[1]))),
      (e: unknown) => failed("List users", e),
    );
  }, []);
  useEffect(load, [load]);
  const act = async (context: string, run: () => Promise<unknown>) => {
    try {
      await run();
    } catch (e) {
      failed(context, e);
    }
    load();
  };
  return (
    <div data-testid="member-section">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-base font-semibold">{t("setting.member-list")}</h3>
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
      <table className="w-full text-left text-sm">
        <thead className="text-xs text-muted-foreground">
          <tr>
            <th className="py-2">{t("common.username")}</th>
            <th>{t("common.role")}</th>
            <th>{t("common.nickname")}</th>
            <th>{t("common.email")}</th>
            <th />
          </tr>
        </thead>
        <tbody className="divide-y divide-border">
          {list.map((u) => (
            <tr key={u.name} data-testid="member-row">
              <td className="py-2">
                {u.username}
                {isArchived(u) && " (Archived)"}
              </td>
              <td>{isAdmin(u) ? t("setting.member-section.admin") : t("setting.member-section.user")}</td>
              <td>{u.displayName}</td>
              <td>{u.email}</td>
              <td className="space-x-2 text-right">
                {u.name === me?.name ? (
                  <span className="text-muted-foreground">{t("common.yourself")}</span>
                ) : isArchived(u) ? (
                  <>
                    <button type="button" className="text-primary" onClick={() => void act("Restore user", () => users.setState(u.name, false))}>
                      {t("common.restore")}
                    </button>
                    <button type="button" className="text-destructive" onClick={() => setConfirm({ user: u, kind: "delete" })}>
                      {t("setting.member-section.delete-member")}
                    </button>
                  </>
                ) : (
                  <>
                    <button
                      type="button"
                      className="text-primary"
                      onClick={() => {
                        setEditing(u);
                        setDialog(true);
                      }}
                    >
                      {t("common.update")}
                    </button>
                    <button type="button" className="text-destructive" onClick={() => setConfirm({ user: u, kind: "archive" })}>
                      {t("setting.member-section.archive-member")}
                    </button>
                  </>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <UserDialog user={editing} open={dialog} onClose={() => setDialog(false)} onSaved={load} />
      <ConfirmDialog
        open={confirm !== null}
        destructive
        title={confirm ? t(`setting.member-section.${confirm.kind}-warning`, { username: confirm.user.username }) : ""}
        description={confirm ? t(`setting.member-section.${confirm.kind}-warning-description`) : ""}
        confirm={confirm?.kind === "delete" ? t("setting.member-section.delete-member") : t("setting.member-section.archive-member")}
        onClose={() => setConfirm(null)}
        onConfirm={() => {
          const c = confirm!;
          void act(c.kind === "delete" ? "Delete user" : "Archive user", () => (c.kind === "delete" ? users.remove(c.user.name) : users.setState(c.user.name, true)));
        }}
      />
    </div>
  );
}
