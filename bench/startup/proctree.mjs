// The process tree of a program under test: its web and network processes are children of it.
import { readFileSync, readdirSync } from "node:fs";

/** Parent pid -> child pids, read from /proc. */
export function children() {
  const map = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(d));
    } catch {}
  }
  return map;
}

/** The pids of `root` and everything below it, parents first. */
export function tree(root) {
  const kids = children();
  const out = [];
  for (const stack = [root]; stack.length; ) {
    const pid = stack.pop();
    out.push(pid);
    stack.push(...(kids.get(pid) ?? []));
  }
  return out;
}

export function treePssKiB(root) {
  let total = 0;
  for (const pid of tree(root)) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

/** PSS and USS (private clean + dirty) of the whole tree, KiB. PSS shares pages with other WebKit
 * processes on the machine, so it moves with them; USS counts only what the tree alone holds. */
export function treeMemKiB(root) {
  let pss = 0;
  let uss = 0;
  for (const pid of tree(root)) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
      pss += field("Pss");
      uss += field("Private_Clean") + field("Private_Dirty");
    } catch {}
  }
  return { pss, uss };
}

// CPU time (user + system, children that were waited for included) the tree has used so far: a
// load-independent view of the start-up cost.
const TICK_MS = 1000 / 100;
export function treeCpuMs(root) {
  let ticks = 0;
  for (const pid of tree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
    } catch {}
  }
  return ticks * TICK_MS;
}

/** Minor page faults (fresh memory touched a page at a time) the tree has taken so far. */
export function treeMinorFaults(root) {
  let faults = 0;
  for (const pid of tree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      faults += Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[7]);
    } catch {}
  }
  return faults;
}

/** Kills the whole tree, children first, so nothing writes into the profile afterwards. */
export async function killTree(proc) {
  for (const pid of tree(proc.pid).reverse()) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.on("exit", r)));
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Nearest-rank percentile: with few runs the 95th is the slowest run. */
export const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
};
