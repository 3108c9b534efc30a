import { describe, expect, it, vi } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import {
  keyboardShortcutsSettingName,
  readShortcutOverrides,
  withOverride,
  writeShortcutOverrides,
  type UserSettingClient,
} from "./overrides";

function client(get: UserSettingClient["getUserSetting"]): UserSettingClient & { updates: unknown[] } {
  const updates: unknown[] = [];
  return {
    updates,
    getUserSetting: get,
    updateUserSetting: async (req) => {
      updates.push(req);
      return {};
    },
  };
}

describe("withOverride", () => {
  it.each([
    ["appends a new override", [], "editor.bold", "alt+mod+b", [{ id: "editor.bold", keyCombo: "alt+mod+b" }]],
    [
      "replaces every earlier override of the id",
      [
        { id: "editor.bold", keyCombo: "alt+mod+b" },
        { id: "editor.italic", keyCombo: "alt+mod+i" },
        { id: "editor.bold", keyCombo: "shift+mod+b" },
      ],
      "editor.bold",
      "alt+shift+mod+b",
      [
        { id: "editor.italic", keyCombo: "alt+mod+i" },
        { id: "editor.bold", keyCombo: "alt+shift+mod+b" },
      ],
    ],
    ["the default in another order removes it", [{ id: "editor.bold", keyCombo: "alt+mod+b" }], "editor.bold", "b+mod", []],
    [
      "the platform default is the non-Apple one",
      [{ id: "editor.highlight", keyCombo: "mod+h" }],
      "editor.highlight",
      "h+alt+mod",
      [],
    ],
  ])("%s", (_name, current, id, combo, expected) => {
    expect(withOverride(current, id, combo, false)).toEqual(expected);
  });

  it("refuses an unknown id", () => {
    expect(() => withOverride([], "editor.nope", "mod+q", false)).toThrow("unknown shortcut id: editor.nope");
  });
});

describe("reading and writing the setting", () => {
  it("names the setting after the user", () => {
    expect(keyboardShortcutsSettingName("users/7")).toBe("users/7/settings/KEYBOARD_SHORTCUTS");
  });

  it("reads the overrides of the keyboard-shortcuts value case", async () => {
    const get = vi.fn(async () => ({
      value: { case: "keyboardShortcutsSetting", value: { overrides: [{ id: "editor.bold", keyCombo: "alt+mod+b" }] } },
    }));
    expect(await readShortcutOverrides(client(get), "users/7")).toEqual([{ id: "editor.bold", keyCombo: "alt+mod+b" }]);
    expect(get).toHaveBeenCalledWith({ name: "users/7/settings/KEYBOARD_SHORTCUTS" });
  });

  it.each([
    ["another value case", async () => ({ value: { case: "generalSetting", value: {} } })],
    ["no value", async () => ({})],
    [
      "NotFound",
      async () => {
        throw new ConnectError("missing", Code.NotFound);
      },
    ],
  ])("%s counts as no overrides", async (_n, get) => {
    expect(await readShortcutOverrides(client(get as UserSettingClient["getUserSetting"]), "users/1")).toEqual([]);
  });

  it("lets other errors fail the read", async () => {
    const get = async () => {
      throw new ConnectError("down", Code.Unavailable);
    };
    await expect(readShortcutOverrides(client(get), "users/1")).rejects.toThrow("down");
  });

  it("writes the whole list under the value mask", async () => {
    const c = client(async () => ({}));
    await writeShortcutOverrides(c, "users/2", [{ id: "editor.bold", keyCombo: "alt+mod+b" }]);
    expect(c.updates).toEqual([
      {
        setting: {
          name: "users/2/settings/KEYBOARD_SHORTCUTS",
          value: { case: "keyboardShortcutsSetting", value: { overrides: [{ id: "editor.bold", keyCombo: "alt+mod+b" }] } },
        },
        updateMask: { paths: ["value"] },
      },
    ]);
  });
});

describe("against the generated user service", () => {
  it("round-trips overrides through a Connect client", async () => {
    const { createClient, createRouterTransport } = await import("@connectrpc/connect");
    const { create } = await import("@bufbuild/protobuf");
    const proto = await import("@quorvale/proto");
    const stored = new Map<string, unknown>();
    const transport = createRouterTransport(({ service }) => {
      service(proto.UserService, {
        getUserSetting(req: { name: string }) {
          const s = stored.get(req.name);
          if (!s) throw new ConnectError("not found", Code.NotFound);
          return s as never;
        },
        updateUserSetting(req: { updateMask?: { paths: string[] }; setting?: unknown }) {
          expect(req.updateMask?.paths).toEqual(["value"]);
          const s = create(proto.UserSettingSchema, req.setting as never);
          stored.set(s.name, s);
          return s;
        },
      } as never);
    });
    const c: UserSettingClient = createClient(proto.UserService, transport);
    expect(await readShortcutOverrides(c, "users/3")).toEqual([]);
    await writeShortcutOverrides(c, "users/3", [{ id: "editor.italic", keyCombo: "alt+mod+i" }]);
    expect(await readShortcutOverrides(c, "users/3")).toEqual([{ id: "editor.italic", keyCombo: "alt+mod+i" }]);
  });
});
