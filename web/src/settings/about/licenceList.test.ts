import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { collectLicences } from "./licenceList";

const root = mkdtempSync(join(tmpdir(), "qv-licences-"));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function pkg(dir: string, json: object, files: Record<string, string> = {}) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "package.json"), JSON.stringify(json));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
}

describe("licence list", () => {
  it("lists each dependency with its version, licence and text, found up the tree, leaving out our own and type packages", () => {
    const web = join(root, "web");
    pkg(web, { dependencies: { zeta: "1", "@scope/alpha": "1", "@quorvale/proto": "*", "@types/x": "1", missing: "1" } });
    pkg(join(root, "node_modules", "zeta"), { version: "2.0.0", license: "MIT" }, { "LICENSE.md": "MIT text\n" });
    pkg(join(web, "node_modules", "@scope", "alpha"), { version: "1.2.3", license: { type: "ISC" } }, { COPYING: "ISC text" });
    pkg(join(root, "node_modules", "@quorvale", "proto"), { version: "0.0.0" });
    expect(collectLicences(web)).toEqual([
      { name: "@scope/alpha", version: "1.2.3", licence: "ISC", text: "ISC text" },
      { name: "zeta", version: "2.0.0", licence: "MIT", text: "MIT text" },
    ]);
  });
});
