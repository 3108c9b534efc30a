import { describe, expect, it } from "vitest";
import { createHoverTimer, type HoverTarget } from "./hover";

/** A clock that runs its timers only when told how much time passed. */
function manualClock() {
  let now = 0;
  let timers: Array<{ at: number; run: () => void; id: number }> = [];
  let ids = 0;
  return {
    set: (run: () => void, ms: number) => {
      timers.push({ at: now + ms, run, id: ++ids });
      return ids;
    },
    clear: (id: unknown) => void (timers = timers.filter((t) => t.id !== id)),
    pass(ms: number) {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      for (const t of due) t.run();
    },
  };
}

const link = (uid: string): HoverTarget => ({ uid, rect: { left: 0, top: 0, bottom: 10 } });

type Step = ["link", string] | ["away"] | ["cardEnter"] | ["cardLeave"] | ["scrolled"] | ["pass", number];

describe("the hover card's timing", () => {
  it.each<[string, Step[], Array<string | null>]>([
    ["opens 400 ms after the pointer stops on a link", [["link", "a"], ["pass", 399], ["pass", 1]], ["a"]],
    ["a link left before 400 ms never opens", [["link", "a"], ["pass", 200], ["away"], ["pass", 1000]], [null]],
    ["moving to another link restarts the wait for that one", [["link", "a"], ["pass", 300], ["link", "b"], ["pass", 300], ["pass", 100]], ["b"]],
    ["moving away closes it after 150 ms", [["link", "a"], ["pass", 400], ["away"], ["pass", 149], ["pass", 1]], ["a", null]],
    ["nothing closes it while the pointer is on the card", [["link", "a"], ["pass", 400], ["away"], ["cardEnter"], ["pass", 1000]], ["a"]],
    ["leaving the card closes it after the grace", [["link", "a"], ["pass", 400], ["cardEnter"], ["cardLeave"], ["pass", 150]], ["a", null]],
    ["back on the link before the grace ends keeps it", [["link", "a"], ["pass", 400], ["away"], ["pass", 100], ["link", "a"], ["pass", 400]], ["a", "a"]],
    ["a scroll closes it at once and drops a pending open", [["link", "a"], ["pass", 400], ["link", "b"], ["scrolled"], ["pass", 1000]], ["a", null]],
  ])("%s", (_name, steps, shown) => {
    const clock = manualClock();
    const seen: Array<string | null> = [];
    const timer = createHoverTimer((t) => seen.push(t?.uid ?? null), clock);
    for (const step of steps) {
      if (step[0] === "link") timer.overLink(link(step[1]));
      else if (step[0] === "pass") clock.pass(step[1]);
      else timer[step[0]]();
    }
    expect(seen).toEqual(shown);
  });
});
