// The seed of a blank new memo: the user's default template for the scenario "new", expanded with today's date.

import type { QueryClient } from "@tanstack/react-query";
import i18n from "i18next";
import { templateLocale } from "./builtins";
import { resolveDefaultTemplate, type TemplateRef } from "./expand";
import { readTemplateList, templateListKey, type TemplateList } from "./queries";

export async function defaultMemoSeed(client: QueryClient, user: string): Promise<{ seed: string; caret: number; template: TemplateRef } | null> {
  if (!user) return null;
  const list = await client.fetchQuery<TemplateList>({ queryKey: templateListKey(user), queryFn: () => readTemplateList(user), staleTime: 30_000 });
  return resolveDefaultTemplate({
    snapshot: list,
    locale: templateLocale(i18n.language ?? ""),
    builtinName: (id) => i18n.t(`template.builtin.${id}.name`),
  });
}
