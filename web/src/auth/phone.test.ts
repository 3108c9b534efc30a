import { describe, expect, it } from "vitest";
import { codeFieldValue, isValidPhone, phoneFieldValue } from "./phone";

describe("phone field", () => {
  it.each([
    ["+86 138 0013 8000", "13800138000", true],
    ["  +8613800138000", "13800138000", true],
    ["0086 138 0013 8000", "00861380013", false],
    ["12800138000", "12800138000", false],
    ["1380013800", "1380013800", false],
    ["138-0013-8000-99", "13800138000", true],
  ])("%j keeps %s (valid: %s)", (typed, kept, valid) => {
    expect(phoneFieldValue(typed)).toBe(kept);
    expect(isValidPhone(phoneFieldValue(typed))).toBe(valid);
  });

  it("keeps at most six digits of a code", () => {
    expect(codeFieldValue("12a3 4567")).toBe("123456");
  });
});
