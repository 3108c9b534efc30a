// The page's one app lock, created (and its record read) on first use.
import { deriveClientHash, hashesMatch, randomSaltB64 } from "./crypto";
import { clearBlob, loadBlob, saveBlob } from "./storage";
import { AppLockStore, ATTEMPTS_KEY, CHANNEL_NAME, type AppLockDeps, type AppLockServer, type ChannelMessage } from "./store";
import { SALT_BYTES } from "./record";

const server: AppLockServer = {
  async getMetadata() {
    const { userServiceClient } = await import("../api/clients");
    const r = await userServiceClient.getAppLockCredentialMetadata({});
    return { salt: r.salt, iterations: r.iterations, generation: Number(r.generation) };
  },
  async set(salt, iterations, clientHash) {
    const { userServiceClient } = await import("../api/clients");
    const r = await userServiceClient.setAppLockCredential({ salt, iterations, clientHash });
    return { generation: Number(r.generation) };
  },
  async remove() {
    const { userServiceClient } = await import("../api/clients");
    await userServiceClient.deleteAppLockCredential({});
  },
  async verify(clientHash) {
    const { userServiceClient } = await import("../api/clients");
    const r = await userServiceClient.verifyAppLockCredential({ clientHash });
    return { ok: r.ok, generation: Number(r.generation) };
  },
};

function channel(): AppLockDeps["channel"] {
  if (typeof BroadcastChannel === "undefined") return null;
  const bc = new BroadcastChannel(CHANNEL_NAME);
  return {
    post: (m: ChannelMessage) => bc.postMessage(m),
    listen: (fn) => bc.addEventListener("message", (e) => fn((e as MessageEvent).data)),
  };
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

let the: AppLockStore | null = null;

/** The page's app lock. */
export function appLockStore(): AppLockStore {
  if (!the) {
    the = new AppLockStore({
      storage: { load: loadBlob, save: saveBlob, clear: clearBlob },
      server,
      channel: channel(),
      local: localStorageOrNull(),
      onSharedChange: (fn) => window.addEventListener("storage", (e) => e.key === ATTEMPTS_KEY && fn()),
      now: () => Date.now(),
      derive: deriveClientHash,
      matches: hashesMatch,
      randomSalt: () => randomSaltB64(SALT_BYTES),
    });
    void the.hydrate();
  }
  return the;
}

