// The last console lines of the page, attached to feedback reports.
const LIMIT = 500;
const LEVELS = ["log", "info", "warn", "error"] as const;

let lines: string[] = [];
let installed = false;

function formatArg(a: unknown): string {
  if (typeof a === "string") return a;
  if (a instanceof Error) return a.stack ?? `${a.name}: ${a.message}`;
  try {
    const json = JSON.stringify(a);
    return json === undefined ? String(a) : json;
  } catch {
    return String(a);
  }
}

export function formatConsoleLine(level: string, args: unknown[], now: Date = new Date()): string {
  return `[${now.toISOString()}] [${level}] ${args.map(formatArg).join(" ")}`;
}

export function installConsoleRing(target: Console = console): void {
  if (installed) return;
  installed = true;
  for (const level of LEVELS) {
    const original = target[level].bind(target);
    target[level] = (...args: unknown[]) => {
      lines.push(formatConsoleLine(level, args));
      if (lines.length > LIMIT) lines = lines.slice(lines.length - LIMIT);
      original(...args);
    };
  }
}

export function readConsoleRing(): string {
  return lines.join("\n");
}

export function clearConsoleRing(): void {
  lines = [];
}
