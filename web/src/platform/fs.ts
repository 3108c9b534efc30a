// Files through the shell's file service. Paths are absolute, or relative to a base directory;
// reads, listings and removals reach only the application's data directory, writes also the file
// the user picked in the save dialog.
import { invoke } from "./bridge";
import { base64ToBytes, bytesToBase64 } from "./http";

/** The application's data directory (both names mean the same place on this system). */
export type BaseDirectory = "AppData" | "AppLocalData";

export interface FsOptions {
  baseDir?: BaseDirectory;
}

export async function readFile(path: string, options: FsOptions = {}): Promise<Uint8Array> {
  const data = await invoke<string>("plugin:fs|read_file", { path, options });
  return base64ToBytes(data);
}

export async function writeFile(
  path: string,
  data: Uint8Array | ArrayBuffer | Blob,
  options: FsOptions & { append?: boolean; create?: boolean } = {},
): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data: await bytesToBase64(data), options });
}

export async function mkdir(path: string, options: FsOptions & { recursive?: boolean } = {}): Promise<void> {
  await invoke("plugin:fs|mkdir", { path, options });
}

export async function exists(path: string, options: FsOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", { path, options });
}

export async function remove(path: string, options: FsOptions & { recursive?: boolean } = {}): Promise<void> {
  await invoke("plugin:fs|remove", { path, options });
}

/** The application's data directory as an absolute path (the phone shells' path service). */
export async function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppData" });
}
