import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../../tests/fakes/browser";

type Bridge = typeof import("./bridge");

// Each page loads its own copy of the modules: the platform is decided when they load.
async function page(opts: { invoke?: (cmd: string, args: unknown) => Promise<unknown> } = {}): Promise<{ bridge: Bridge; calls: Array<[string, unknown]>; local: MemoryStorage; session: MemoryStorage }> {
  vi.resetModules();
  const calls: Array<[string, unknown]> = [];
  const local = new MemoryStorage();
  const session = new MemoryStorage();
  const win: Record<string, unknown> = { addEventListener: () => undefined, location: { protocol: opts.invoke ? "app:" : "http:" } };
  if (opts.invoke) {
    const answer = opts.invoke;
    win.__QV_BRIDGE__ = { invoke: (cmd: string, args: unknown) => (calls.push([cmd, args]), answer(cmd, args)), label: "main" };
  }
  vi.stubGlobal("window", win);
  vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", maxTouchPoints: 0 });
  vi.stubGlobal("localStorage", local);
  vi.stubGlobal("sessionStorage", session);
  return { bridge: await import("./bridge"), calls, local, session };
}

afterEach(() => void vi.unstubAllGlobals());

describe("the reminders bridge", () => {
  it("outside the shell answers for itself and asks nothing", async () => {
    const { bridge, local } = await page();
    expect(await bridge.getReminderCapabilities()).toEqual({ platform: "web", supportsSystemNotifications: false, canScheduleExact: false });
    expect(await bridge.getReminderPermission()).toBe("unsupported");
    expect(await bridge.requestReminderPermissionOnce()).toBe("unsupported");
    expect(local.getItem(bridge.PERMISSION_ASKED_KEY)).toBeNull();
    expect(await bridge.takeReminderEvents()).toEqual({ fired: [], tapped: [] });
    await bridge.syncReminders([]);
    await bridge.cancelAllReminders();
    await bridge.openReminderSettings();
  });

  it("in the shell calls the plugin and keeps the page's own platform name", async () => {
    const answers: Record<string, unknown> = {
      capabilities: { platform: "linux", supportsSystemNotifications: true, canScheduleExact: "yes" },
      permission_state: "granted",
      request_permission: "granted",
      take_pending_events: { fired: [{ id: "a", taskKey: "k", reminder: "r" }] },
    };
    const { bridge, calls, local } = await page({ invoke: async (cmd) => answers[cmd.split("|")[1]] ?? null });
    expect(await bridge.getReminderCapabilities()).toEqual({ platform: "desktop", supportsSystemNotifications: true, canScheduleExact: false });
    expect(await bridge.getReminderPermission()).toBe("granted");
    expect(await bridge.takeReminderEvents()).toEqual({ fired: [{ id: "a", taskKey: "k", reminder: "r" }], tapped: [] });
    const request = { id: "k@r", taskKey: "k", reminder: "r", title: "t", body: "b", atMs: 1 };
    await bridge.syncReminders([request]);
    expect(await bridge.requestReminderPermissionOnce()).toBe("granted");
    expect(local.getItem(bridge.PERMISSION_ASKED_KEY)).toBe("1");
    expect(await bridge.requestReminderPermissionOnce()).toBeNull();
    expect(calls.map(([c]) => c)).toEqual([
      "plugin:quorvale-reminders|capabilities",
      "plugin:quorvale-reminders|permission_state",
      "plugin:quorvale-reminders|take_pending_events",
      "plugin:quorvale-reminders|sync_reminders",
      "plugin:quorvale-reminders|request_permission",
    ]);
    expect(calls[3][1]).toEqual({ requests: [request] });
  });

  it("swallows every failure of the plugin", async () => {
    const { bridge, local } = await page({ invoke: async () => Promise.reject(new Error("Command not found")) });
    expect(await bridge.getReminderCapabilities()).toEqual({ platform: "desktop", supportsSystemNotifications: false, canScheduleExact: false });
    expect(await bridge.getReminderPermission()).toBe("not_determined");
    expect(await bridge.requestReminderPermissionOnce()).toBe("not_determined");
    expect(local.getItem(bridge.PERMISSION_ASKED_KEY)).toBe("1");
    expect(await bridge.takeReminderEvents()).toEqual({ fired: [], tapped: [] });
    await expect(bridge.syncReminders([])).resolves.toBeUndefined();
    await expect(bridge.cancelAllReminders()).resolves.toBeUndefined();
    await expect(bridge.openReminderSettings()).resolves.toBeUndefined();
  });

  it("hands fired events and the tapped task over once", async () => {
    const { bridge, session } = await page();
    bridge.queueFiredReminders([{ id: "a", taskKey: "k1", reminder: "r" }]);
    bridge.queueFiredReminders([{ id: "b", taskKey: "k2", reminder: "r" }]);
    expect(bridge.drainFiredReminders().map((e) => e.id)).toEqual(["a", "b"]);
    expect(bridge.drainFiredReminders()).toEqual([]);
    bridge.storeReminderTap("memos/1:0");
    expect(session.getItem(bridge.REMINDER_TAP_KEY)).toBe("memos/1:0");
    expect(bridge.consumeReminderTap()).toBe("memos/1:0");
    expect(bridge.consumeReminderTap()).toBeNull();
    vi.stubGlobal("sessionStorage", {
      getItem: () => {
        throw new Error("denied");
      },
    });
    expect(bridge.consumeReminderTap()).toBeNull();
  });
});
