// Update packages for the desktop shell's updater: a folder served under "/updates/" (the manifest
// "latest.json" and the packages beside it), and the signing that publishes into it. Signatures are
// in the minisign format (Ed25519 over the BLAKE2b-512 hash of the package, plus the trusted comment).
import { createHash, createPrivateKey, sign } from "node:crypto";
import { createReadStream, mkdirSync, statSync, writeFileSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import { basename, join } from "node:path";

/** Answers GET "/updates/<file>" from `dir`; false for any other request. */
export function serveUpdates(dir: string, req: IncomingMessage, res: ServerResponse): boolean {
  const path = new URL(req.url ?? "/", "http://x").pathname;
  const m = /^\/updates\/([A-Za-z0-9][A-Za-z0-9._-]*)$/.exec(path);
  if (!m || (req.method !== "GET" && req.method !== "HEAD")) return false;
  const file = join(dir, m[1]!);
  let size: number;
  try {
    const st = statSync(file);
    if (!st.isFile()) throw new Error("not a file");
    size = st.size;
  } catch {
    res.writeHead(404, { "Content-Type": "application/json" }).end('{"message":"not found"}');
    return true;
  }
  const type = m[1]!.endsWith(".json") ? "application/json" : "application/octet-stream";
  res.writeHead(200, { "Content-Type": type, "Content-Length": size, "Cache-Control": "no-store" });
  if (req.method === "HEAD") res.end();
  else createReadStream(file).pipe(res);
  return true;
}

export interface MinisignSecretKey {
  keyId: Buffer;
  seed: Buffer;
}

/** Reads an unencrypted minisign secret key file (as `minisign -G -W` writes it). */
export function readMinisignSecretKey(text: string): MinisignSecretKey {
  const line = text.split(/\r?\n/).find((l) => l && !l.startsWith("untrusted comment:"));
  const raw = Buffer.from(line ?? "", "base64");
  if (raw.length !== 158 || raw.toString("latin1", 0, 2) !== "Ed") throw new Error("not a minisign secret key");
  if (raw[2] !== 0 || raw[3] !== 0) throw new Error("the minisign secret key is password-protected");
  const keynum = raw.subarray(54);
  return { keyId: Buffer.from(keynum.subarray(0, 8)), seed: Buffer.from(keynum.subarray(8, 40)) };
}

/** A ".minisig" text for `data`, prehashed ("ED"). */
export function minisign(key: MinisignSecretKey, data: Buffer, trustedComment: string): string {
  const pkcs8 = Buffer.concat([Buffer.from("302e020100300506032b657004220420", "hex"), key.seed]);
  const priv = createPrivateKey({ key: pkcs8, format: "der", type: "pkcs8" });
  const hash = createHash("blake2b512").update(data).digest();
  const sig = sign(null, hash, priv);
  const global = sign(null, Buffer.concat([sig, Buffer.from(trustedComment, "utf8")]), priv);
  return [
    "untrusted comment: signature from minisign secret key",
    Buffer.concat([Buffer.from("ED", "latin1"), key.keyId, sig]).toString("base64"),
    `trusted comment: ${trustedComment}`,
    global.toString("base64"),
    "",
  ].join("\n");
}

export interface Publication {
  version: string;
  notes?: string;
  pubDate?: string;
  /** The package's bytes and file name. */
  fileName: string;
  data: Buffer;
  /** The signature text to put in the manifest (the package signed by `key` unless given). */
  signature?: string;
}

/** Writes the package and "latest.json" into `dir`; `baseUrl` is the server's origin. */
export function publishUpdate(dir: string, baseUrl: string, key: MinisignSecretKey, p: Publication): void {
  mkdirSync(dir, { recursive: true });
  const name = basename(p.fileName);
  writeFileSync(join(dir, name), p.data, { mode: 0o644 });
  const signature = p.signature ?? minisign(key, p.data, `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}`);
  const manifest = {
    version: p.version,
    notes: p.notes ?? "",
    pub_date: p.pubDate ?? new Date().toISOString(),
    platforms: {
      "linux-x86_64": { url: `${baseUrl}/updates/${name}`, signature: Buffer.from(signature, "utf8").toString("base64") },
    },
  };
  writeFileSync(join(dir, "latest.json"), JSON.stringify(manifest));
}
