// The store's suites on a real SQLite file through better-sqlite3 (same migrations as the shell).
import { openTempNodeDriver } from "../../src/store/nodeDriver";
import { localStoreSuite } from "./suites/localStore.suite";
import { memoQueriesSuite } from "./suites/memoQueries.suite";
import { mergeRowSuite } from "./suites/rowExec.suite";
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
