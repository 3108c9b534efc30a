// Command line: npm start -w server -- --data-dir <dir> [--port 8081] [--host 127.0.0.1]
//   [--access-ttl-seconds N] [--refresh-ttl-seconds N] [--keepalive-seconds N] [--max-upload-mb N] [--allow-origin O]...
//   [--no-change-stream] [--updates-dir <dir>] [--ai]
// --ai offers the fake AI service (text recognition through the tesseract command; tags, polish, compose, split, index from the input).
// The app lock's hashing key comes from the environment (QV_APP_LOCK_SECRET), never the command line.
import { parseArgs } from "node:util";
import { startServer } from "./server.js";

function positiveInt(name: string, text: string | undefined, min = 1): number | undefined {
  if (text === undefined) return undefined;
  if (!/^[0-9]+$/.test(text) || Number(text) < min) {
    console.error(`--${name} takes a whole number of at least ${min}`);
    process.exit(2);
  }
  return Number(text);
}

const { values } = parseArgs({
  options: {
    "data-dir": { type: "string" },
    port: { type: "string" },
    host: { type: "string" },
    "access-ttl-seconds": { type: "string" },
    "refresh-ttl-seconds": { type: "string" },
    "keepalive-seconds": { type: "string" },
    "max-upload-mb": { type: "string" },
    "allow-origin": { type: "string", multiple: true },
    "no-change-stream": { type: "boolean" },
    "updates-dir": { type: "string" },
    ai: { type: "boolean" },
  },
  strict: true,
});

if (!values["data-dir"]) {
  console.error("usage: --data-dir <dir> [--port 8081] [--host 127.0.0.1] [--access-ttl-seconds N] ...");
  process.exit(2);
}

const maxUploadMb = positiveInt("max-upload-mb", values["max-upload-mb"]);
const server = await startServer({
  dataDir: values["data-dir"],
  port: positiveInt("port", values.port, 0) ?? 8081,
  host: values.host,
  accessTtlSeconds: positiveInt("access-ttl-seconds", values["access-ttl-seconds"]),
  refreshTtlSeconds: positiveInt("refresh-ttl-seconds", values["refresh-ttl-seconds"]),
  keepAliveSeconds: positiveInt("keepalive-seconds", values["keepalive-seconds"]),
  maxUploadBytes: maxUploadMb === undefined ? undefined : maxUploadMb * 1024 * 1024,
  allowOrigins: values["allow-origin"],
  changeStream: !values["no-change-stream"],
  appLock: { secret: process.env.QV_APP_LOCK_SECRET || undefined },
  updatesDir: values["updates-dir"],
  ai: values.ai ? {} : undefined,
});
console.log(`[server] listening on ${server.url}`);

let closing = false;
const stop = () => {
  if (closing) return;
  closing = true;
  server.close().then(
    () => process.exit(0),
    () => process.exit(1),
  );
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
