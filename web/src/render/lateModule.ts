// Parts of the renderer that load on first need instead of with the start-up chunk (formula typesetting,
// the raw HTML parser). A render that needed one before it arrived is drawn with a stand-in and not
// cached; subscribers hear when a part arrives (or fails for good) and render again.

export interface LateModule<M> {
  /** The module when it has arrived; otherwise null, and the load is started. */
  get(): M | null;
  /** True once the load has failed: the renderer then shows the source instead of waiting. */
  failed(): boolean;
  load(): Promise<void>;
}

const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version++;
  listeners.forEach((fn) => fn());
}

/** Calls `fn` whenever a late part arrives or fails; returns the unsubscribe. */
export function subscribeLateModules(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Changes whenever a late part arrives or fails. */
export function lateModulesVersion(): number {
  return version;
}

export function lateModule<M>(importer: () => Promise<M>, what: string): LateModule<M> {
  let mod: M | null = null;
  let failed = false;
  let loading: Promise<void> | null = null;
  const load = () =>
    (loading ??= importer().then(
      (m) => {
        mod = m;
        changed();
      },
      (e: unknown) => {
        failed = true;
        console.error(`The renderer's ${what} could not be loaded; showing the source:`, e);
        changed();
      },
    ));
  return {
    get() {
      if (!mod && !failed) void load();
      return mod;
    },
    failed: () => failed,
    load,
  };
}
