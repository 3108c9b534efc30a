// The store's suites on a real SQLite file through better-sqlite3 (same migrations as the shell).
import { openTempNodeDriver } from "../../src/store/node-driver";
import { localStoreSuite } from "./suites/local-store.suite";
import { memoQueriesSuite } from "./suites/memo-queries.suite";
import { mergeRowSuite } from "./suites/row-exec.suite";
import { queriesSuite } from "./suites/queries.suite";
import { writesSuite } from "./suites/writes.suite";

const makeDriver = async () => {
  const driver = openTempNodeDriver();
  return { ...driver, close: async () => driver.dispose() };
};

localStoreSuite(makeDriver);
queriesSuite(makeDriver);
writesSuite(makeDriver);
mergeRowSuite(makeDriver);
memoQueriesSuite(makeDriver);
