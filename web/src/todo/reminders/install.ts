// The reminders in the todo page's slot.

import { installTodoPlugins } from "../page/timerSlot";
import { TodoReminders } from "./TodoReminders";

installTodoPlugins({ Reminders: TodoReminders });
