import { describe, expect, it } from "vitest";
import { bindingState, openDecision, throttle, type BindingState } from "./rules";

describe("assistant page rules", () => {
  it.each([
    [{ isPending: true, isError: false }, "loading"],
    [{ isPending: false, isError: true }, "failed"],
    [{ isPending: false, isError: true, data: { wechatBound: true, wechatUnionidReady: true } }, "failed"],
    [{ isPending: false, isError: false, data: { wechatBound: true, wechatUnionidReady: false } }, "rebind"],
    [{ isPending: false, isError: false, data: { wechatBound: true, wechatUnionidReady: true } }, "bound"],
    [{ isPending: false, isError: false, data: { wechatBound: false, wechatUnionidReady: false } }, "unbound"],
  ] as const)("bindings %o read as %s", (q, state) => {
    expect(bindingState(q)).toBe(state);
  });

  const ready = { isPending: false, data: { openUrl: "https://assistant.example/chat" } };
  it.each<[BindingState, { isPending: boolean; data?: { openUrl: string } }, unknown]>([
    ["loading", ready, { toast: "info", key: "binding.loading" }],
    ["failed", ready, { toast: "error", key: "binding.failed" }],
    ["unbound", ready, { toast: "info", key: "binding.required" }],
    // Never opens WeChat for an identity that is not ready.
    ["rebind", ready, { toast: "info", key: "binding.rebind-required" }],
    ["bound", { isPending: true }, { toast: "info", key: "assistant.open-pending" }],
    ["bound", ready, { open: "https://assistant.example/chat" }],
    ["bound", { isPending: false, data: { openUrl: "assistant.example/chat" } }, { open: "https://assistant.example/chat" }],
    ["bound", { isPending: false, data: { openUrl: "javascript:alert(1)" } }, { toast: "error", key: "assistant.open-failed" }],
    ["bound", { isPending: false, data: { openUrl: "weixin://dl/chat" } }, { toast: "error", key: "assistant.open-failed" }],
    ["bound", { isPending: false, data: { openUrl: "" } }, { toast: "error", key: "assistant.open-failed" }],
    ["bound", { isPending: false }, { toast: "error", key: "assistant.open-failed" }],
  ])("%s with status %o: %o", (binding, status, decision) => {
    expect(openDecision(binding, status)).toEqual(decision);
  });

  it("lets one call through per second", () => {
    let now = 10_000;
    const pass = throttle(1000, () => now);
    expect(pass()).toBe(true);
    now += 999;
    expect(pass()).toBe(false);
    now += 1;
    expect(pass()).toBe(true);
    expect(pass()).toBe(false);
  });
});
