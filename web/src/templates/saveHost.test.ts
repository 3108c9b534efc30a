import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { pendingSaveTemplate, templateMenuSlot } from "./saveHost";

const t = (key: string) => `t:${key}`;

describe("the memo menu's save-as-template entry", () => {
  it("offers the whole memo for memos the user may change, and nothing for a blank one or a read-only one", async () => {
    const memo = create(MemoSchema, { name: "memos/a", content: "### Plan\n\n- [ ] " });
    expect(templateMenuSlot(memo, { readonly: true, hostPage: "list", t })).toEqual([]);
    const [entry] = templateMenuSlot(memo, { readonly: false, hostPage: "pane", t });
    expect(entry?.label).toBe("t:template.save.menu");
    await entry!.run(memo);
    expect(pendingSaveTemplate()).toMatchObject({ text: "### Plan\n\n- [ ] ", source: "note" });
    const before = pendingSaveTemplate();
    await entry!.run(create(MemoSchema, { name: "memos/b", content: "  \n" }));
    expect(pendingSaveTemplate()).toBe(before);
  });
});
