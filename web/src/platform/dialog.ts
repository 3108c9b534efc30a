// The shell's save dialog. The chosen path (or null when dismissed) may then be written by this
// window through writeFile.
import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A directory, or a directory joined with the suggested file name. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}
