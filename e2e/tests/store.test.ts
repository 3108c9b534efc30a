// The local store's suites once more, through the real shell's SQL service: every statement goes from
// this process through WebDriver into the page's bridge and the shell's SQLite file.
import { afterAll, beforeAll } from "vitest";
import { openShellDriver } from "../../web/src/store/db";
import { localStoreSuite } from "../../web/tests/store/suites/localStore.suite";
import { memoQueriesSuite } from "../../web/tests/store/suites/memoQueries.suite";
import { mergeRowSuite } from "../../web/tests/store/suites/rowExec.suite";
import { queriesSuite } from "../../web/tests/store/suites/queries.suite";
import { writesSuite } from "../../web/tests/store/suites/writes.suite";
import { makeProfile, startDriverSession, type DriverSession, type Profile } from "../src/harness";

let profile: Profile;
let app: DriverSession;

beforeAll(async () => {
  profile = makeProfile();
  app = await startDriverSession(profile);
  await app.find("#root");
});

afterAll(async () => {
  await app?.close();
  profile?.dispose();
});

const makeDriver = () =>
  openShellDriver(undefined, async (cmd, args) => {
    const r = await app.invoke(cmd, args);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok;
  });

localStoreSuite(makeDriver);
queriesSuite(makeDriver);
writesSuite(makeDriver);
mergeRowSuite(makeDriver);
memoQueriesSuite(makeDriver);
