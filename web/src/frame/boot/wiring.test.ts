// Start-up wiring: the frame's sync seam as the engine fills it (every window gets the store user, only the
// window that starts the triggers becomes the sync user), and the test probes of test builds only.
import { afterEach, expect, it, vi } from "vitest";
import { neighbours } from "../neighbours";
import { configureStore, localStoreUserName, resetStoreEnv } from "../../store";
import { loadSyncEngine } from "../../sync/install";
import { wireServices } from "./wiring";

afterEach(async () => {
  vi.unstubAllGlobals();
  const engine = await loadSyncEngine();
  engine.resetSyncCycleState();
  resetStoreEnv();
});

it("sets the store user in every window and the sync user only where the triggers start", async () => {
  wireServices();
  configureStore({ isShellWindow: () => true, isOnline: () => true });
  const sync = neighbours.sync;
  sync.setSyncUser("users/3");
  expect(localStoreUserName()).toBe("users/3");
  const engine = await loadSyncEngine();
  expect(engine.getSyncUserName()).toBe("");
  expect(sync.canSyncNow()).toBe(false);

  sync.startTriggers("users/3");
  await loadSyncEngine();
  await Promise.resolve();
  expect(engine.getSyncUserName()).toBe("users/3");
  expect(sync.canSyncNow()).toBe(true);

  sync.stopTriggers();
  await Promise.resolve();
  await Promise.resolve();
  expect(engine.getSyncUserName()).toBe("");
  sync.setSyncUser(null);
  expect(localStoreUserName()).toBe("");
});

it.each([
  ["a test build, which says so before the page runs", true],
  ["a release build", false],
])("installs the end-to-end probe only in %s, asking the shell nothing", async (_label, testBuild) => {
  const asked: string[] = [];
  const win = {
    __QV_BRIDGE__: {
      invoke: async (cmd: string) => {
        asked.push(cmd);
        throw new Error(`unknown command ${cmd}`);
      },
    },
    __QV_TEST_BUILD__: testBuild,
    addEventListener: () => {},
    removeEventListener: () => {},
  } as unknown as Window;
  vi.stubGlobal("window", win);
  wireServices();
  if (testBuild) {
    // The probe is a chunk of its own: its first import can take seconds on a busy machine.
    await vi.waitFor(() => expect(win.__QV_SYNC_PROBE__).toBeDefined(), { timeout: 30_000 });
    expect(typeof win.__QV_SYNC_PROBE__!.create).toBe("function");
  } else {
    await new Promise((r) => setTimeout(r, 200));
    expect(win.__QV_SYNC_PROBE__).toBeUndefined();
  }
  expect(asked).toEqual([]);
});
