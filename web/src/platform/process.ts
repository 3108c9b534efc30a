// Ending or restarting the application from the page.
import { invoke } from "./bridge";

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

/** Starts the application again in place of this process. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart", {});
}
