// The user's template list as the page holds it (through the device cache where the local mirror is in use,
// so templates work offline), the four changes every screen makes with their revision bookkeeping, and the
// common answer to a revision conflict.

import { useCallback } from "react";
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { templateServiceClient } from "../api/services/template";
import { useCurrentUser } from "../api/session/AuthProvider";
import { toast } from "../frame/toast";
import { isLocalMirrorEnabled, isOnline } from "../store";
import { Code, connectCode } from "../sync/errors";
import {
  bindDefault,
  cacheFromListResponse,
  deleteTemplateOffline,
  getTemplatesSnapshot,
  saveTemplateOffline,
  saveTemplatesCache,
  updateTemplateSettingsOffline,
  type DefaultBinding,
  type TemplateCacheEntry,
} from "../sync/templates";
import { BUILTIN_PREFIX } from "./builtins";

export type TemplateEntry = TemplateCacheEntry;

export interface TemplateList {
  templates: TemplateEntry[];
  revision: bigint;
  hiddenBuiltinIds: string[];
  defaultTemplates: DefaultBinding[];
  pendingTemplateNames: string[];
  pendingCount: number;
  offlineNoCache: boolean;
  pendingConflict: boolean;
}

export const TEMPLATE_LISTS_KEY = ["templates", "list"] as const;
export const templateListKey = (user: string) => [...TEMPLATE_LISTS_KEY, user] as const;

export function standbyTemplateList(): TemplateList {
  return {
    templates: [],
    revision: 0n,
    hiddenBuiltinIds: [],
    defaultTemplates: [],
    pendingTemplateNames: [],
    pendingCount: 0,
    offlineNoCache: true,
    pendingConflict: false,
  };
}

function fromServer(res: Awaited<ReturnType<typeof templateServiceClient.listTemplates>>): TemplateList {
  const cache = cacheFromListResponse(res);
  return { ...cache, revision: res.revision, pendingTemplateNames: [], pendingCount: 0, offlineNoCache: false, pendingConflict: false };
}

export async function readTemplateList(user: string): Promise<TemplateList> {
  if (!isLocalMirrorEnabled()) return fromServer(await templateServiceClient.listTemplates({ parent: user }));
  const snapshot = await getTemplatesSnapshot(user);
  if (snapshot) {
    const { cache, pending, pendingNames } = snapshot;
    return {
      templates: cache.templates,
      revision: BigInt(cache.revision),
      hiddenBuiltinIds: cache.hiddenBuiltinIds,
      defaultTemplates: cache.defaultTemplates,
      pendingTemplateNames: pendingNames,
      pendingCount: pending.length,
      offlineNoCache: false,
      pendingConflict: cache.conflict,
    };
  }
  if (!isOnline()) return standbyTemplateList();
  try {
    const res = await templateServiceClient.listTemplates({ parent: user });
    await saveTemplatesCache(user, cacheFromListResponse(res));
    return fromServer(res);
  } catch (e) {
    console.warn("[offline] 模板列表首次拉取失败，退回内置模板", e);
    return standbyTemplateList();
  }
}

export function useTemplateUser(): string {
  return useCurrentUser()?.name ?? "";
}

export function useTemplates() {
  const user = useTemplateUser();
  return useQuery({
    queryKey: templateListKey(user),
    queryFn: () => readTemplateList(user),
    enabled: user !== "",
    retry: false,
    staleTime: 30_000,
  });
}

export function invalidateTemplateLists(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ queryKey: [...TEMPLATE_LISTS_KEY] });
}

/** The held list's revision, the expected revision of an online change (none before a list is held). */
function heldRevision(client: QueryClient, user: string): bigint | undefined {
  return client.getQueryData<TemplateList>(templateListKey(user))?.revision;
}

/** After an accepted online change: the held revision moves on at once, so a second change names the right one. */
function raiseHeldRevision(client: QueryClient, user: string): void {
  client.setQueryData<TemplateList>(templateListKey(user), (old) => (old ? { ...old, revision: old.revision + 1n } : old));
}

export interface UpsertValues {
  name?: string;
  title: string;
  content: string;
  order?: number;
  aiSpec?: string;
}

export interface SavedTemplateFields {
  name: string;
  title: string;
  content: string;
  order: number;
  aiSpec: string;
}

export async function upsertTemplate(client: QueryClient, user: string, values: UpsertValues): Promise<SavedTemplateFields> {
  if (!user) throw new Error("cannot save a template without a signed-in user");
  if (isLocalMirrorEnabled()) {
    const saved = await saveTemplateOffline(user, values);
    return { name: saved.name, title: saved.title, content: saved.content, order: saved.order, aiSpec: saved.aiSpec };
  }
  const held = client.getQueryData<TemplateList>(templateListKey(user));
  // Renaming or reordering never erases a template's AI instructions.
  const aiSpec = values.aiSpec ?? (values.name ? held?.templates.find((t) => t.name === values.name)?.aiSpec : undefined) ?? "";
  const t = await templateServiceClient.upsertTemplate({
    parent: user,
    template: { name: values.name ?? "", title: values.title, content: values.content, order: values.order ?? 0, aiSpec },
    expectedRevision: held?.revision,
  });
  raiseHeldRevision(client, user);
  return { name: t.name, title: t.title, content: t.content, order: t.order, aiSpec: t.aiSpec };
}

export async function deleteTemplate(client: QueryClient, user: string, name: string): Promise<void> {
  if (!user) throw new Error("cannot delete a template without a signed-in user");
  if (isLocalMirrorEnabled()) return deleteTemplateOffline(user, name);
  await templateServiceClient.deleteTemplate({ name, expectedRevision: heldRevision(client, user) });
  raiseHeldRevision(client, user);
}

/** A settings change shown at once and put back when it fails. */
async function changeSettings(
  client: QueryClient,
  user: string,
  optimistic: (held: TemplateList) => TemplateList,
  send: (held: TemplateList | undefined) => Promise<void>,
): Promise<void> {
  const key = templateListKey(user);
  await client.cancelQueries({ queryKey: key });
  const held = client.getQueryData<TemplateList>(key);
  if (held) client.setQueryData<TemplateList>(key, optimistic(held));
  try {
    await send(held);
    if (!isLocalMirrorEnabled()) raiseHeldRevision(client, user);
  } catch (e) {
    if (held) client.setQueryData<TemplateList>(key, held);
    throw e;
  } finally {
    void invalidateTemplateLists(client);
  }
}

export async function updateHiddenBuiltins(client: QueryClient, user: string, ids: string[]): Promise<void> {
  if (!user) throw new Error("cannot update template settings without a signed-in user");
  await changeSettings(
    client,
    user,
    (held) => ({ ...held, hiddenBuiltinIds: [...ids] }),
    async (held) => {
      if (isLocalMirrorEnabled()) return updateTemplateSettingsOffline(user, ids);
      await templateServiceClient.updateTemplateSettings({ parent: user, settings: { hiddenBuiltinIds: ids }, expectedRevision: held?.revision });
    },
  );
}

export async function setDefaultTemplate(client: QueryClient, user: string, templateId: string): Promise<void> {
  if (!user) throw new Error("cannot update the default template without a signed-in user");
  const binding = { scenario: "new", templateId };
  const hidden = client.getQueryData<TemplateList>(templateListKey(user))?.hiddenBuiltinIds ?? [];
  await changeSettings(
    client,
    user,
    (held) => ({
      ...held,
      defaultTemplates: bindDefault(held.defaultTemplates, binding),
      hiddenBuiltinIds: templateId.startsWith(BUILTIN_PREFIX) ? held.hiddenBuiltinIds.filter((h) => h !== templateId.slice(BUILTIN_PREFIX.length)) : held.hiddenBuiltinIds,
    }),
    async (held) => {
      if (isLocalMirrorEnabled()) return updateTemplateSettingsOffline(user, hidden, binding);
      await templateServiceClient.updateTemplateSettings({
        parent: user,
        settings: { hiddenBuiltinIds: hidden, defaultFor: binding },
        expectedRevision: held?.revision,
      });
    },
  );
}

function useTemplateMutation<V, R>(run: (client: QueryClient, user: string, values: V) => Promise<R>, settles = true) {
  const client = useQueryClient();
  const user = useTemplateUser();
  return useMutation({
    mutationFn: (values: V) => run(client, user, values),
    onSuccess: () => (settles ? invalidateTemplateLists(client) : undefined),
  });
}

export const useUpsertTemplate = () => useTemplateMutation(upsertTemplate);
export const useDeleteTemplate = () => useTemplateMutation((c, u, v: { name: string }) => deleteTemplate(c, u, v.name));
// The settings changes mark the lists stale themselves, after success and failure alike.
export const useUpdateHiddenBuiltins = () => useTemplateMutation(updateHiddenBuiltins, false);
export const useSetDefaultTemplate = () => useTemplateMutation(setDefaultTemplate, false);

export function isRevisionConflict(error: unknown): boolean {
  return connectCode(error) === Code.Aborted;
}

/** A stale revision reloads the lists and offers to do the same again; anything else goes to `fallback`. */
export function useTemplateConflictHandler() {
  const client = useQueryClient();
  const { t } = useTranslation();
  return useCallback(
    (error: unknown, retry: () => void, fallback: (error: unknown) => void) => {
      if (!isRevisionConflict(error)) return fallback(error);
      void invalidateTemplateLists(client);
      toast(t("template.conflict.refresh"), {
        action: {
          label: t("template.conflict.retry"),
          onClick: () => void client.refetchQueries({ queryKey: [...TEMPLATE_LISTS_KEY] }).then(retry),
        },
      });
    },
    [client, t],
  );
}
