import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVED_MARK_MS, SavedMark, makePreferenceWriter, type PreferenceWriterDeps } from "./writer";

function fakes(fail?: Error) {
  const log: string[] = [];
  const deps: PreferenceWriterDeps = {
    update: vi.fn(async (setting, mask) => {
      log.push(`update ${JSON.stringify(setting)} ${mask.join(",")}`);
      if (fail) throw fail;
    }),
    reload: vi.fn(async () => void log.push("reload")),
    markSaved: (key) => log.push(`saved ${key}`),
    showError: (text) => log.push(`error ${text}`),
  };
  return { deps, log };
}

describe("preference writer", () => {
  it("applies, sends one mask, marks the key saved and reloads", async () => {
    const { deps, log } = fakes();
    const write = makePreferenceWriter(deps);
    const ok = await write("font-size", { fontSize: "19" }, ["font_size"], {
      apply: () => log.push("apply"),
      revert: () => log.push("revert"),
    });
    expect(ok).toBe(true);
    expect(log).toEqual(["apply", 'update {"fontSize":"19"} font_size', "saved font-size", "reload"]);
  });

  it("reverts and toasts the context (or 'Update' and the key) when the write fails", async () => {
    const { deps, log } = fakes(new Error("[unavailable] down"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    const write = makePreferenceWriter(deps);
    expect(await write("font-size", { fontSize: "19" }, ["font_size"], { revert: () => log.push("revert") })).toBe(false);
    expect(await write("theme", { theme: "forest" }, ["theme", "appearance_mode"], { context: "Update theme choice" })).toBe(false);
    expect(log).toEqual([
      'update {"fontSize":"19"} font_size',
      "revert",
      "error Update font-size: [unavailable] down",
      'update {"theme":"forest"} theme,appearance_mode',
      "error Update theme choice: [unavailable] down",
    ]);
    expect(deps.reload).not.toHaveBeenCalled();
  });

  it("counts a stored write as saved even when the reload fails", async () => {
    const { deps, log } = fakes();
    deps.reload = async () => {
      throw new Error("offline");
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await makePreferenceWriter(deps)("memo-fold", { memoFold: "never" }, ["memo_fold"])).toBe(true);
    expect(log).toContain("saved memo-fold");
  });
});

describe("saved mark", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows a key for 1,400 ms; a newer key replaces it at once and runs its own time", () => {
    const mark = new SavedMark();
    const seen: (string | null)[] = [];
    mark.subscribe(() => seen.push(mark.current()));
    mark.mark("font-size");
    vi.advanceTimersByTime(1000);
    mark.mark("line-width");
    expect(mark.current()).toBe("line-width");
    vi.advanceTimersByTime(SAVED_MARK_MS - 1);
    expect(mark.current()).toBe("line-width");
    vi.advanceTimersByTime(1);
    expect(mark.current()).toBeNull();
    expect(seen).toEqual(["font-size", "line-width", null]);
  });
});
