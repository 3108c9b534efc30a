// The two-device sync suite with each device's database in a real shell: every statement of the engine
// goes from this process through WebDriver into the page's bridge and that shell's SQLite file (the 14
// migrations, the SQL service's binding and batches); the server is the stand-in on loopback.
import { afterAll, beforeAll } from "vitest";
import type { Entry } from "../../web/tests/sync/testing/profile";
import { twoDevicesSuite } from "../../web/tests/sync/suites/twoDevices.suite";
import { makeProfile, startDriverSession, type DriverSession, type Profile } from "../src/harness";

const shells: { profile: Profile; app: DriverSession }[] = [];

beforeAll(async () => {
  for (let i = 0; i < 2; i++) {
    const profile = makeProfile();
    const app = await startDriverSession(profile);
    shells.push({ profile, app });
    await app.find("#root");
  }
});

afterAll(async () => {
  for (const s of shells) {
    await s.app.close();
    s.profile.dispose();
  }
});

const viaShell = (i: number) => (m: Entry) =>
  m.openShellDriver(undefined, async (cmd, args) => {
    const r = await shells[i].app.invoke(cmd, args);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok;
  });

twoDevicesSuite({ databases: [viaShell(0), viaShell(1)] });
