// Each test file runs on an X display of its own, so files can run side by side without sharing focus,
// pointer, clipboard or window stacking. Everything the harness starts (the shell, WebDriver, xdotool)
// takes the display from the environment.
import { spawn } from "node:child_process";
import { afterAll } from "vitest";

async function ownDisplay(): Promise<() => void> {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise<string>((resolve, reject) => {
    let out = "";
    xvfb.stdio[3]!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("\n")) resolve(out.trim());
    });
    xvfb.once("error", reject);
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited (${code}) before it named its display`)));
  });
  process.env.DISPLAY = `:${number}`;
  // The display has no access control to match a cookie against.
  delete process.env.XAUTHORITY;
  return () => xvfb.kill();
}

if (process.env.QV_E2E_SHARED_DISPLAY !== "1") {
  const stop = await ownDisplay();
  afterAll(stop);
}
