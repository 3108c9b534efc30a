import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TodoItem } from "../items";
import type { PendingReminderEvents, ReminderPermission } from "./bridge";
import type { ReminderEvent, ReminderRequest } from "./schedule";
import { ShownReminders } from "./cards";
import { ReminderSync, pollReminderEvents, type ReminderPlugin, type SyncInput } from "./useTodoReminders";

const at = (h: number, mi: number) => new Date(2027, 0, 15, h, mi).getTime();
const hhmm = (ms: number) => {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

function task(text: string, reminder: string | undefined, index: number, extra: Partial<TodoItem> = {}): TodoItem {
  return { text, checked: false, taskIndex: index, memoName: "memos/m", memoUid: "m", sourceContent: "", reminder, ...extra };
}

class FakePlugin implements ReminderPlugin {
  synced: ReminderRequest[][] = [];
  cancels = 0;
  asked = 0;
  permission: ReminderPermission = "granted";
  answer: ReminderPermission | null = "granted";
  getReminderPermission = async () => this.permission;
  requestReminderPermissionOnce = async () => (this.asked++, this.answer);
  syncReminders = async (r: ReminderRequest[]) => void this.synced.push(r);
  cancelAllReminders = async () => void this.cancels++;
  takeReminderEvents = async (): Promise<PendingReminderEvents> => ({ fired: [], tapped: [] });
}

const input = (items: TodoItem[], now: number, more: Partial<SyncInput> = {}): SyncInput => ({
  supported: true,
  ready: true,
  items,
  lists: [],
  bodyFallback: "待办",
  permission: "granted",
  now,
  ...more,
});

describe("handing reminders to the plugin", () => {
  it("sends the 64 earliest of 100, again only when the set changed, the 65th once one has passed", async () => {
    const plugin = new FakePlugin();
    const sync = new ReminderSync(plugin);
    const items = Array.from({ length: 100 }, (_, i) => task(`t${i}`, `2027-01-15 ${hhmm(at(9, 0) + i * 60_000)}`, i));
    await sync.evaluate(input(items, at(8, 0)));
    expect(plugin.synced).toHaveLength(1);
    expect(plugin.synced[0].map((r) => r.title)).toEqual(items.slice(0, 64).map((i) => i.text));

    await sync.evaluate(input([...items], at(8, 30))); // a new list, the same set
    expect(plugin.synced).toHaveLength(1);

    await sync.evaluate(input([...items], at(9, 0)));
    expect(plugin.synced).toHaveLength(2);
    expect(plugin.synced[1].map((r) => r.title)).toEqual(items.slice(1, 65).map((i) => i.text));
  });

  it("keeps the older title while only the text changed, and removes every timer once when nothing is upcoming", async () => {
    const plugin = new FakePlugin();
    const sync = new ReminderSync(plugin);
    await sync.evaluate(input([task("old", "2027-01-15 09:00", 0)], at(8, 0)));
    await sync.evaluate(input([task("new", "2027-01-15 09:00", 0)], at(8, 0)));
    expect(plugin.synced.map((s) => s.map((r) => r.title))).toEqual([["old"]]);
    await sync.evaluate(input([], at(8, 0)));
    await sync.evaluate(input([task("done", "2027-01-15 09:00", 0, { checked: true })], at(8, 0)));
    expect(plugin.synced.map((s) => s.map((r) => r.title))).toEqual([["old"], []]);
    expect(plugin.cancels).toBe(0);
  });

  it("keeps the tap of a reminder that fired behind the window when the items change before the user is back", async () => {
    // the plugin as the shell keeps it: a notified event waits for a focused window; cancel-all drops it
    class ShellLike extends FakePlugin {
      notified: ReminderEvent[] = [];
      focused = false;
      override cancelAllReminders = async () => void ((this.cancels++, (this.notified = [])));
      override takeReminderEvents = async (): Promise<PendingReminderEvents> => {
        if (!this.focused) return { fired: [], tapped: [] };
        const tapped = this.notified;
        this.notified = [];
        return { fired: [], tapped };
      };
    }
    const plugin = new ShellLike();
    const sync = new ReminderSync(plugin);
    const items = [task("a", "2027-01-15 09:00", 0)];
    await sync.evaluate(input(items, at(8, 0)));
    // 09:00: posted while another window is in front
    plugin.notified.push({ id: plugin.synced[0][0].id, taskKey: "memos/m:0", reminder: "2027-01-15 09:00" });
    // 09:01: the lists were read again (a sync cycle, another edit): a new item array, nothing upcoming
    await sync.evaluate(input([...items], at(9, 1)));
    plugin.focused = true;
    expect((await plugin.takeReminderEvents()).tapped.map((e) => e.taskKey)).toEqual(["memos/m:0"]);
  });

  it("does nothing while loading, failed or unsupported", async () => {
    const plugin = new FakePlugin();
    const sync = new ReminderSync(plugin);
    const items = [task("a", "2027-01-15 09:00", 0)];
    for (const more of [{ ready: false }, { supported: false }]) await sync.evaluate(input(items, at(8, 0), more));
    expect(plugin.synced).toEqual([]);
    expect(plugin.cancels).toBe(0);
  });

  it.each([
    ["denied", "granted", "granted", 0, 0, null],
    ["unsupported", "granted", "granted", 0, 0, null],
    [null, "granted", "granted", 1, 0, "granted"],
    ["not_determined", "not_determined", "granted", 1, 1, "granted"],
    ["not_determined", "not_determined", null, 0, 1, null],
    [null, "denied", "denied", 0, 1, "denied"],
  ] as const)("known %s, system %s, asked %s: %i syncs, %i questions, learnt %s", async (known, system, answer, syncs, questions, learnt) => {
    const plugin = new FakePlugin();
    plugin.permission = system;
    plugin.answer = answer;
    const result = await new ReminderSync(plugin).evaluate(input([task("a", "2027-01-15 09:00", 0)], at(8, 0), { permission: known }));
    expect(plugin.synced).toHaveLength(syncs);
    expect(plugin.asked).toBe(questions);
    expect(result).toBe(learnt);
  });
});

describe("polling the plugin", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("takes at once and every 3 s, and drops an answer that comes after the page went away", async () => {
    const answers: Array<(e: PendingReminderEvents) => void> = [];
    const take = () => new Promise<PendingReminderEvents>((resolve) => answers.push(resolve));
    const seen: string[] = [];
    const stop = pollReminderEvents(take, (e) => seen.push(...e.fired.map((f) => f.id)));
    expect(answers).toHaveLength(1);
    answers[0]({ fired: [{ id: "a", taskKey: "k", reminder: "r" }], tapped: [] });
    await vi.advanceTimersByTimeAsync(2999);
    expect(answers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers).toHaveLength(2);
    stop();
    answers[1]({ fired: [{ id: "late", taskKey: "k", reminder: "r" }], tapped: [] });
    await vi.advanceTimersByTimeAsync(9000);
    expect(answers).toHaveLength(2);
    expect(seen).toEqual(["a"]);
  });
});

describe("cards shown in one page session", () => {
  it("shows each task and reminder once, whoever reports it; a snoozed reminder may come again", () => {
    const shown = new ShownReminders();
    const item = task("交报告", "2027-01-15 09:00", 0);
    const items = [item, task("done", "2027-01-15 09:00", 1, { checked: true })];
    const event = { id: "memos/m:0@2027-01-15 09:00", taskKey: "memos/m:0", reminder: "2027-01-15 09:00" };
    expect(shown.fired(event, items)).toBe(item);
    // dismissed: neither the plugin again nor the page's check brings it back
    expect(shown.fired(event, items)).toBeNull();
    expect(shown.due(items, at(9, 1))).toBeNull();
    expect(shown.fired({ ...event, taskKey: "memos/m:1" }, items)).toBeNull();
    expect(shown.fired({ ...event, taskKey: "memos/gone:0" }, items)).toBeNull();
    const snoozed = { ...item, reminder: "2027-01-15 09:10" };
    expect(shown.due([snoozed], at(9, 11))).toBe(snoozed);
    expect(shown.due([snoozed], at(9, 12))).toBeNull();
  });
});
