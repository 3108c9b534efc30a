// The engine names its toasts by vocabulary key; the page turns them into the user's language and shows them.
import { beforeAll, expect, it, vi } from "vitest";
import { MemoryStorage } from "../fakes/browser";

vi.stubGlobal("localStorage", new MemoryStorage());
vi.stubGlobal("navigator", { language: "en-US" });
const shown = vi.hoisted(() => [] as string[]);
vi.mock("../../src/frame/toast", () => {
  const toast = (message: string) => shown.push(`neutral:${message}`);
  toast.success = (message: string) => shown.push(`success:${message}`);
  toast.error = (message: string) => shown.push(`error:${message}`);
  return { toast };
});

const { initI18n, setLocale } = await import("../../src/i18n");
const { syncEnvironment } = await import("../../src/sync/install");

beforeAll(() => initI18n(), 30_000);

it.each([
  ["en", 1, "neutral:1 note you deleted was changed on another device, so it was kept"],
  ["en", 3, "neutral:3 notes you deleted were changed on another device, so they were kept"],
  ["zh-Hans", 2, "neutral:你删除的 2 条笔记已在其他设备上改过，已保留"],
  ["zh-Hant", 2, "neutral:你刪除的 2 條筆記已在其他裝置上改過，已保留"],
])("shows the undone deletions in %s (count %d)", async (locale, count, text) => {
  await setLocale(locale);
  shown.length = 0;
  syncEnvironment().toast!("neutral", "offline.deleteKeptNewer", { count });
  await vi.waitFor(() => expect(shown).toEqual([text]));
});
