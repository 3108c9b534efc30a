// Starting the timer from the page: a toast says whether another task's timer gave way.

import i18next from "i18next";
import { toast } from "../../frame/toast";
import type { TodoItem } from "../items";
import { runSessionStore } from "./store";
import { focusScreen } from "./focusState";

export function startTimerFromPage(item: TodoItem, listName: string | undefined, narrow: boolean): void {
  const before = runSessionStore.get();
  toast(i18next.t(before ? "todo.run.switched-toast" : "todo.run.started-toast"));
  runSessionStore.dispatch({ type: "start", item, listName });
  if (narrow) focusScreen.open();
}

/** The name of the item's list, when it has one and the list is loaded. */
export function listNameOf(item: TodoItem, lists: readonly { uid: string; name: string }[] | undefined): string | undefined {
  return item.listUid ? lists?.find((l) => l.uid === item.listUid)?.name : undefined;
}
