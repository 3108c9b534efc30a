import { describe, expect, it } from "vitest";
import {
  ACTIONS_TAG_LINE,
  actionBlock,
  actionsFilter,
  changeState,
  checkAction,
  insertAction,
  newActionsMemo,
  parseActions,
  recordDetail,
} from "./actionsMemo";

const memo = [
  "- [ ] 早起写作  一小时",
  "  - 来源：《深度工作》的下一步",
  "  - 加入：2026-03-01",
  "  - 结果：写了三次",
  "  some indented note",
  "  - 结果：写了五次",
  "- [x] 读完第三章 ✅ 2026-03-05",
  "  - 来源：手动",
  "",
  "  - 结果：not mine, after a blank line",
  "",
  ACTIONS_TAG_LINE,
].join("\n");

describe("reading the actions memo", () => {
  it("reads titles, checks and the last detail of each label, stopping at the next task or a blank line", () => {
    expect(parseActions(memo)).toEqual([
      { title: "早起写作 一小时", checked: false, taskIndex: 0, doneDate: undefined, source: "《深度工作》的下一步", joinedAt: "2026-03-01", result: "写了五次", update: undefined },
      { title: "读完第三章", checked: true, taskIndex: 1, doneDate: "2026-03-05", source: "手动", joinedAt: undefined, result: undefined, update: undefined },
    ]);
  });

  it("stops at a quoted or numbered task line", () => {
    const text = ["- [ ] a", "  - 来源：x", "> 1. [ ] b", "  - 来源：y"].join("\n");
    expect(parseActions(text)[0]!.source).toBe("x");
  });

  it("builds the list filter with and without a user", () => {
    expect(actionsFilter("7")).toBe('creator_id == 7 && tag in ["我的行动"]');
    expect(actionsFilter(undefined)).toBe('tag in ["我的行动"]');
  });
});

describe("writing the actions memo", () => {
  const block = actionBlock({ title: "  试着   早起 ", source: "书", joinedAt: "2026-03-10" });

  it("writes a new memo with the tag line last", () => {
    const text = newActionsMemo(block);
    expect(text).toBe("- [ ] 试着 早起\n  - 来源：书\n  - 加入：2026-03-10\n\n#我的行动");
    expect(text.split("\n").at(-1)).toBe(ACTIONS_TAG_LINE);
  });

  it.each([
    ["before the first task", "intro\n- [ ] old\n\n#我的行动\n", "intro\n- [ ] 试着 早起\n  - 来源：书\n  - 加入：2026-03-10\n\n- [ ] old\n\n#我的行动"],
    ["before the tag line", "just text\n\n #我的行动 \n\n", "just text\n\n- [ ] 试着 早起\n  - 来源：书\n  - 加入：2026-03-10\n\n #我的行动"],
    ["at the end", "nothing else", "nothing else\n\n- [ ] 试着 早起\n  - 来源：书\n  - 加入：2026-03-10"],
  ])("inserts %s", (_l, before, after) => {
    expect(insertAction(before, block)).toBe(after);
  });

  it("records a result by replacing the last one, and an update by adding it after the details", () => {
    const withResult = recordDetail(memo, "早起写作 一小时", "结果", "  写了七次 ");
    expect(parseActions(withResult)[0]!.result).toBe("写了七次");
    expect(withResult.split("\n")[5]).toBe("  - 结果：写了七次");
    expect(withResult.split("\n")[3]).toBe("  - 结果：写了三次");

    const withUpdate = recordDetail(memo, "读完第三章", "更新", "想法变了");
    expect(withUpdate.split("\n").slice(6, 9)).toEqual(["- [x] 读完第三章 ✅ 2026-03-05", "  - 来源：手动", "  - 更新：想法变了"]);
    expect(recordDetail(memo, "读完第三章", "更新", "   ")).toBe(memo);
    expect(recordDetail(memo, "missing", "更新", "x")).toBe(memo);
  });

  it("checks by title through the task engine and leaves a missing title alone", () => {
    const checked = checkAction(memo, "早起写作 一小时", true, new Date(2026, 2, 20));
    expect(parseActions(checked)[0]).toMatchObject({ checked: true, doneDate: "2026-03-20", title: "早起写作 一小时" });
    expect(checkAction(memo, "Missing", true, new Date())).toBe(memo);
  });
});

describe("a change of thinking's state", () => {
  const actions = parseActions("- [ ] Write  Daily\n- [x] call a friend\n");
  it.each([
    ["write daily", [], "added"],
    ["something new", ["Call a Friend"], "done"],
    ["nothing", ["other"], "todo"],
  ] as const)("%s is %s", (title, history, state) => {
    expect(changeState(actions, title, history).state).toBe(state);
  });
});
