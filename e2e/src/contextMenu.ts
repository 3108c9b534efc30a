// The shell's native right-click menus, driven as a user does: a right click with the real pointer at an
// element of main's page, the menu on screen read through the test build, an entry clicked with xdotool.
import { visibleWindowsOf, waitFor, windowName, xdotool, type DriverSession } from "./harness";

export interface ShownEntry {
  kind: "separator" | "item" | "check" | "submenu" | "predefined";
  label?: string;
  id?: string;
  enabled?: boolean;
  checked?: boolean;
  icon?: boolean;
  screen?: { x: number; y: number; width: number; height: number };
  entries?: ShownEntry[];
}

async function call<T = unknown>(app: DriverSession, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

/** The native menu on screen with its entries' places, or null. */
export const shownContextMenu = (app: DriverSession) => call<{ owner: string; entries: ShownEntry[] } | null>(app, "qv_test_context_menu");

/** Right-clicks an element of main's page with the real pointer, at its middle or at its text's middle. */
export async function rightClick(app: DriverSession, css: string, onText = false): Promise<{ x: number; y: number }> {
  const line = await app.find(css);
  const at = await app.driver.executeScript<{ x: number; y: number }>(
    `const line = arguments[0], range = document.createRange(); range.selectNodeContents(line);
     const box = arguments[1] ? range.getBoundingClientRect() : line.getBoundingClientRect();
     return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`,
    line,
    onText,
  );
  // The page's point on the screen: main's window, the view's place in it, the point in the view.
  const pid = await call<number>(app, "qv_test_pid");
  const main = await waitFor(() => visibleWindowsOf(pid).find((id) => windowName(id) === "quorvale"), 10_000, "the main window");
  const geometry = Object.fromEntries(
    xdotool(["getwindowgeometry", "--shell", main])
      .split("\n")
      .map((l) => l.split("=")),
  );
  const { view } = await call<{ view: { x: number; y: number } }>(app, "qv_test_embed_geometry");
  const x = Number(geometry.X) + view.x + Math.round(at.x);
  const y = Number(geometry.Y) + view.y + Math.round(at.y);
  xdotool(["mousemove", String(x), String(y), "click", "3"]);
  return { x, y };
}

/** Points at an entry ("mousemove --sync" would wait for a move that never comes when the pointer is there). */
export function pointAt(e: ShownEntry): void {
  const r = e.screen!;
  xdotool(["mousemove", String(Math.round(r.x + r.width / 2)), String(Math.round(r.y + r.height / 2))]);
}

/** Clicks an entry as a user does: not within the first half second, whose release GTK leaves to the button
 *  that opened the menu. */
export async function clickAt(e: ShownEntry): Promise<void> {
  await new Promise((done) => setTimeout(done, 600));
  pointAt(e);
  xdotool(["click", "1"]);
}
