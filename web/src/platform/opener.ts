// The system's handlers for web, mail and phone addresses, and the file manager.
import { invoke } from "./bridge";

/** Opens an http, https, mailto or tel address with the system's handler; others are refused. */
export async function openUrl(url: string | URL): Promise<void> {
  await invoke("plugin:opener|open_url", { url: String(url) });
}

/** Shows a file or folder selected in the file manager (or opens the folder holding it). */
export async function revealItemInDir(path: string | string[]): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", Array.isArray(path) ? { paths: path } : { path });
}
