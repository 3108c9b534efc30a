// The timer's parts in the todo page's slots.

import { installTodoPlugins } from "../page/timerSlot";
import { RunBadge, TimerControls } from "./TimerControls";
import { RunBar } from "./RunBar";
import { startTimerFromPage } from "./startTimer";
import "./store"; // ending a timer from the todo actions

installTodoPlugins({
  TimerControls,
  RunBadge,
  RunBar,
  startTimer: (item, listName) => startTimerFromPage(item, listName, true),
});
