// Tells the server, at most once a day per module and page, which module the user worked in.
const MODULES: Record<string, string> = {
  "": "home",
  "random-review": "review",
  insight: "insight",
  todo: "todo",
  memos: "detail",
  m: "detail",
  inbox: "inbox",
  attachments: "attachments",
  archived: "archived",
  stats: "stats",
  me: "me",
  setting: "setting",
  "quick-memo": "quick-memo",
};

export const ACTIVITY_PATH = "/api/v1/activity";
export const RESEND_AFTER_MS = 60_000;
const UTC8_OFFSET_MS = 28_800_000;

export function moduleForRoute(routePath: string): string {
  const first = routePath.replace(/^\/+/, "").split(/[/?#]/)[0] ?? "";
  return Object.prototype.hasOwnProperty.call(MODULES, first) ? MODULES[first] : "other";
}

export function activityKey(nowMs: number, module: string): string {
  return `${new Date(nowMs + UTC8_OFFSET_MS).toISOString().slice(0, 10)}|${module}`;
}

/** The module an event belongs to: the nearest marked ancestor of its target, else the route's. */
export function moduleForEvent(target: EventTarget | null, routePath: string): string {
  let el = target instanceof Element ? target : null;
  while (el) {
    const m = el.getAttribute("data-activity-module");
    if (m) return m;
    el = el.parentElement;
  }
  return moduleForRoute(routePath);
}

export type ActivityPoster = (module: string) => Promise<{ ok: boolean }>;

export class ActivityHeartbeat {
  private lastTry = new Map<string, number>();
  private done = new Set<string>();

  constructor(
    private readonly post: ActivityPoster,
    private readonly now: () => number = Date.now,
  ) {}

  /** Answers whether a post was started. */
  record(module: string): boolean {
    const t = this.now();
    const key = activityKey(t, module);
    if (this.done.has(key)) return false;
    const last = this.lastTry.get(key);
    if (last !== undefined && t - last < RESEND_AFTER_MS) return false;
    this.lastTry.set(key, t);
    this.post(module).then(
      (res) => {
        if (res.ok) this.done.add(key);
      },
      () => {
        // a network error: the next qualifying event after a minute tries again
      },
    );
    return true;
  }
}

export const ACTIVITY_EVENTS = ["pointerdown", "keydown", "wheel", "touchstart"] as const;
