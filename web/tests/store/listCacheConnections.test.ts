// A second connection to the same file writes without the first one's log seeing it: the kept matches of
// the first must not hide that write.
import { afterEach, expect, it } from "vitest";
import { setLocalDbFactory } from "../../src/store/db";
import { configureStore, resetStoreEnv } from "../../src/store/env";
import { setLocalStoreUser } from "../../src/store/localStore";
import { openNodeDriver, openTempNodeDriver } from "../../src/store/nodeDriver";
import { listMemosSource } from "../../src/store/queries";

const main = openTempNodeDriver();
const other = openNodeDriver(main.path);

afterEach(() => {
  other.raw.close();
  main.dispose();
});

it("sees a write of another connection to the same file", async () => {
  resetStoreEnv();
  configureStore({ isShellWindow: () => true, isOnline: () => false, warn: () => {} });
  setLocalStoreUser("users/7");
  setLocalDbFactory(async () => main);
  const insert = "INSERT INTO memo (name, creator, content, display_time, payload) VALUES (?, 'users/7', ?, ?, '{}')";
  main.raw.prepare(insert).run("memos/a", "- [ ] one", 1);
  const listed = async () => (await listMemosSource({ filter: "has_incomplete_tasks", pageSize: 10 })).memos.map((m) => m.content);
  expect(await listed()).toEqual(["- [ ] one"]);
  other.raw.prepare("UPDATE memo SET content = ? WHERE name = ?").run("- [ ] one, changed elsewhere", "memos/a");
  other.raw.prepare(insert).run("memos/b", "- [ ] two", 2);
  expect(await listed()).toEqual(["- [ ] two", "- [ ] one, changed elsewhere"]);
});
