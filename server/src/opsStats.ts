// The administrators' usage dashboard, computed from this server's own tables.
import type { Db } from "./db.js";

/** Comma (also full-width) or white-space separated ids; only positive whole numbers are kept. */
export function parseExcludedIds(text: string): number[] {
  const out = new Set<number>();
  for (const part of text.split(/[,，\s]+/)) {
    if (/^[1-9][0-9]{0,15}$/.test(part)) out.add(Number(part));
  }
  return [...out];
}

function dayKey(sec: number, tz: string): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone: tz, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date(sec * 1000));
}

export function validTimeZone(tz: string | null): string {
  if (!tz || tz.length > 64) return "UTC";
  try {
    new Intl.DateTimeFormat("en-CA", { timeZone: tz });
    return tz;
  } catch {
    return "UTC";
  }
}

interface Row {
  id: number;
  username: string;
  create_time: number;
}

export function opsStats(db: Db, tz: string, excluded: number[], nowSec = Math.floor(Date.now() / 1000)): Record<string, unknown> {
  const skip = new Set(excluded);
  const users = (db.prepare("SELECT id, username, create_time FROM user ORDER BY id").all() as Row[]).filter((u) => !skip.has(u.id));
  const imported = new Set((db.prepare("SELECT memo_uid FROM import_origin").all() as { memo_uid: string }[]).map((r) => r.memo_uid));
  const memos = db.prepare("SELECT uid, creator_id, create_time FROM memo WHERE parent_uid IS NULL").all() as { uid: string; creator_id: number; create_time: number }[];
  const activity = db.prepare("SELECT user_id, day, module, count, last_time FROM activity").all() as {
    user_id: number;
    day: string;
    module: string;
    count: number;
    last_time: number;
  }[];
  const today = dayKey(nowSec, tz);
  const days: string[] = [];
  for (let i = 0; i < 30; i++) days.push(dayKey(nowSec - i * 86_400, tz));
  const daily = new Map(days.map((d) => [d, { active: new Set<number>(), writers: new Set<number>(), importers: new Set<number>(), signups: 0, memos: 0, importedMemos: 0 }]));

  const perUser = new Map(users.map((u) => [u.id, { memos: 0, outputDays: new Set<string>(), lastOutput: 0, lastActive: 0, features: new Map<string, number>() }]));
  let memosTotal = 0;
  for (const m of memos) {
    const u = perUser.get(m.creator_id);
    if (!u) continue;
    const d = daily.get(dayKey(m.create_time, tz));
    if (imported.has(m.uid)) {
      if (d) {
        d.importedMemos++;
        d.importers.add(m.creator_id);
      }
      continue;
    }
    memosTotal++;
    u.memos++;
    u.outputDays.add(dayKey(m.create_time, tz));
    u.lastOutput = Math.max(u.lastOutput, m.create_time);
    if (d) {
      d.memos++;
      d.writers.add(m.creator_id);
    }
  }
  for (const a of activity) {
    const u = perUser.get(a.user_id);
    if (!u) continue;
    u.lastActive = Math.max(u.lastActive, Math.floor(a.last_time / 1000));
    u.features.set(a.module, (u.features.get(a.module) ?? 0) + a.count);
    daily.get(a.day)?.active.add(a.user_id);
  }
  for (const u of users) {
    const d = daily.get(dayKey(u.create_time, tz));
    if (d) d.signups++;
  }
  const week = new Set(days.slice(0, 7));
  const activeWeek = new Set<number>();
  for (const a of activity) if (week.has(a.day) && perUser.has(a.user_id)) activeWeek.add(a.user_id);
  return {
    today,
    memosTotal,
    summary: [
      { key: "users", value: users.length },
      { key: "active-7d", value: activeWeek.size },
      { key: "writers", value: [...perUser.values()].filter((u) => u.memos > 0).length },
    ],
    users: users.map((u) => {
      const s = perUser.get(u.id)!;
      return {
        id: u.id,
        username: u.username,
        signupTime: u.create_time,
        memos: s.memos,
        outputDays: s.outputDays.size,
        lastOutputTime: s.lastOutput || null,
        silentDays: s.lastOutput ? Math.floor((nowSec - s.lastOutput) / 86_400) : null,
        status: s.outputDays.size === 0 ? "never" : s.outputDays.size === 1 ? "tried" : "returned",
        lastActiveTime: s.lastActive || null,
        topFeatures: [...s.features.entries()].sort((a, b) => b[1] - a[1]).slice(0, 3).map(([module, count]) => ({ module, count })),
      };
    }),
    daily: days.map((date) => {
      const d = daily.get(date)!;
      const importersOnly = [...d.importers].filter((id) => !d.writers.has(id)).length;
      return { date, active: d.active.size, writers: d.writers.size, importersOnly, signups: d.signups, memos: d.memos, importedMemos: d.importedMemos };
    }),
  };
}
