// Test page: the todo page's reminders outside the shell (the page's own due check), over four tasks
// whose reminders lie relative to the page's load; the actions are recorded.
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import { TodoReminders } from "../../../src/todo/reminders/TodoReminders";
import type { TodoItem } from "../../../src/todo/items";

declare global {
  interface Window {
    calls: Array<[string, string]>;
    items: TodoItem[];
  }
}

window.calls = [];
const pad = (n: number) => String(n).padStart(2, "0");
const stamp = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
};
const now = Date.now();
const task = (text: string, reminder: string, memo: string, index = 0): TodoItem => ({
  text,
  checked: false,
  taskIndex: index,
  memoName: `memos/${memo}`,
  memoUid: memo,
  sourceContent: `- [ ] ${text} ⏰ ${reminder}`,
  reminder,
});
// Reminders are whole minutes: counted from this minute's start, each keeps its place in the five-minute
// window for at least a minute after the load, whichever second the page loads in.
const minute = Math.floor(now / 60_000) * 60_000;
const items = [
  task("六分钟前", stamp(minute - 6 * 60_000), "old"),
  task("四分钟前", stamp(minute - 3 * 60_000), "four"),
  task("两分钟前", stamp(minute - 60_000), "two"),
  task("一分钟前", stamp(minute), "one"),
  task("地址", stamp(now + 86_400_000), "addr", 1),
];

const actions = {
  complete: async (item: TodoItem) => (window.calls.push(["complete", item.text]), true),
  writeTask: async (_: TodoItem, content: string) => (window.calls.push(["write", content]), true),
  updateTransient: async (item: TodoItem) => (window.calls.push(["transient", item.text]), true),
};

void initI18n().then(() => {
  createRoot(document.getElementById("root")!).render(
    <HashRouter>
      <TodoReminders items={items} loading={false} isError={false} lists={[]} actions={actions} select={(key) => window.calls.push(["select", key])} />
      <Toaster />
    </HashRouter>,
  );
  document.body.dataset.ready = "1";
  window.items = items;
});
