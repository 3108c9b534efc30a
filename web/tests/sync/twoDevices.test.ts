// The two-device suite on fresh SQLite files (better-sqlite3, the shell's migrations).
import { twoDevicesSuite } from "./suites/twoDevices.suite";

twoDevicesSuite();
