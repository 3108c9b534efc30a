// The stand-in's update folder and its minisign signatures, checked the way minisign checks them.
import { createHash, createPublicKey, verify } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { publishUpdate, readMinisignSecretKey } from "../src/index.js";
import { startTestServer, type TestServer } from "./helpers.js";

const fixtures = join(import.meta.dirname, "fixtures", "updater");
const key = readMinisignSecretKey(readFileSync(join(fixtures, "test-key.sec"), "utf8"));

function publicKey(file: string) {
  const raw = Buffer.from(readFileSync(join(fixtures, file), "utf8").split("\n")[1]!, "base64");
  const spki = Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"), raw.subarray(10)]);
  return { keyId: raw.subarray(2, 10), key: createPublicKey({ key: spki, format: "der", type: "spki" }) };
}

let server: TestServer;
let dir: string;
beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "standin-updates-"));
  server = await startTestServer({ updatesDir: dir });
});
afterAll(async () => {
  await server.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe("update folder", () => {
  it("serves the manifest and a package signed by the test key", async () => {
    const data = Buffer.from("#!/bin/sh\necho updated\n");
    publishUpdate(dir, server.url, key, { version: "1.7.7", notes: "- fixes", fileName: "quorvale-1.7.7.AppImage", data });
    const manifest = (await (await fetch(`${server.url}/updates/latest.json`)).json()) as {
      version: string;
      platforms: Record<string, { url: string; signature: string }>;
    };
    expect(manifest.version).toBe("1.7.7");
    const release = manifest.platforms["linux-x86_64"]!;
    expect(Buffer.from(await (await fetch(release.url)).arrayBuffer())).toEqual(data);

    const [, sigLine, trusted, globalLine] = Buffer.from(release.signature, "base64").toString("utf8").split("\n");
    const sig = Buffer.from(sigLine!, "base64");
    const pk = publicKey("test-key.pub");
    expect(sig.subarray(0, 2).toString("latin1")).toBe("ED");
    expect(sig.subarray(2, 10)).toEqual(pk.keyId);
    const hash = createHash("blake2b512").update(data).digest();
    expect(verify(null, hash, pk.key, sig.subarray(10))).toBe(true);
    const comment = trusted!.replace(/^trusted comment: /, "");
    expect(verify(null, Buffer.concat([sig.subarray(10), Buffer.from(comment)]), pk.key, Buffer.from(globalLine!, "base64"))).toBe(true);
    expect(verify(null, hash, publicKey("other-key.pub").key, sig.subarray(10))).toBe(false);
  });

  it("answers 404 for missing files and names outside the folder", async () => {
    for (const path of ["/updates/nothing.json", "/updates/..%2Fstandin.db", "/updates/.hidden"]) {
      expect((await fetch(`${server.url}${path}`)).status, path).toBe(404);
    }
  });
});
