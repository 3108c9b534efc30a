// The server instance this page talks to (profile and settings): the state behind InstanceProvider.
import { sessionBackend, type SessionBackend } from "./backend";
import { readInstanceSnapshot, writeInstanceSnapshot } from "./startupCache";
import type { InstanceProfile, InstanceSetting } from "./types";

export const INSTANCE_SETTING_PREFIX = "instance/settings/";

export function buildInstanceSettingName(key: string): string {
  return `${INSTANCE_SETTING_PREFIX}${key}`;
}

export interface InstanceState {
  profile: InstanceProfile;
  settings: InstanceSetting[];
  isInitialized: boolean;
  isLoading: boolean;
  hasError: boolean;
}

const ATTEMPTS = 3;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function upsert(list: InstanceSetting[], s: InstanceSetting): InstanceSetting[] {
  const i = list.findIndex((x) => x.name === s.name);
  if (i < 0) return [...list, s];
  const out = [...list];
  out[i] = s;
  return out;
}

export class InstanceStore {
  private state: InstanceState;
  private readonly hydrated: boolean;
  private listeners = new Set<() => void>();

  constructor(
    private backend: () => SessionBackend = sessionBackend,
    private pause: (ms: number) => Promise<unknown> = sleep,
  ) {
    const snap = readInstanceSnapshot();
    this.hydrated = !!snap;
    this.state = snap
      ? { profile: snap.profile, settings: snap.settings, isInitialized: true, isLoading: true, hasError: false }
      : { profile: {}, settings: [], isInitialized: false, isLoading: true, hasError: false };
  }

  getState = (): InstanceState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(next: InstanceState): void {
    this.state = next;
    if (next.isInitialized && !next.hasError && next.settings.length > 0)
      writeInstanceSnapshot({ profile: next.profile, settings: next.settings });
    for (const l of [...this.listeners]) l();
  }

  /** Profile and the GENERAL and MEMO_RELATED settings: three tries, 300 ms then 600 ms apart. */
  initialize = async (): Promise<void> => {
    this.set({ ...this.state, isLoading: true });
    let last: unknown;
    for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
      try {
        const b = this.backend();
        const [profile, general, memoRelated] = await Promise.all([
          b.getInstanceProfile(),
          b.getInstanceSetting(buildInstanceSettingName("GENERAL")),
          b.getInstanceSetting(buildInstanceSettingName("MEMO_RELATED")),
        ]);
        this.set({ profile, settings: [general, memoRelated], isInitialized: true, isLoading: false, hasError: false });
        return;
      } catch (e) {
        last = e;
        console.error(`Failed to initialize instance (attempt ${attempt}/${ATTEMPTS}):`, e);
        if (attempt < ATTEMPTS) await this.pause(300 * attempt);
      }
    }
    console.error("Failed to initialize instance:", last);
    this.set({ ...this.state, isInitialized: true, isLoading: false, hasError: !this.hydrated });
  };

  fetchSetting = async (key: string): Promise<void> => {
    const setting = await this.backend().getInstanceSetting(buildInstanceSettingName(key));
    this.set({ ...this.state, settings: upsert(this.state.settings, setting) });
  };

  updateSetting = async (setting: InstanceSetting): Promise<void> => {
    await this.backend().updateInstanceSetting(setting);
    this.set({ ...this.state, settings: upsert(this.state.settings, setting) });
  };
}
