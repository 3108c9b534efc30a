// Saving the web picture under the caret as an attachment: fetched without credentials, uploaded, and its
// Markdown replaced by the new attachment's picture marker outside the undo history.

import type { Attachment } from "@quorvale/proto";
import type { EditorActions } from "../../editor/host";
import { remoteImageAt } from "../../editor/commands/remoteImage";
import { overlapsSelection } from "../../editor/commands/markers";
import { imageMarker } from "../../format/markers";

export interface SaveRemoteImageDeps {
  editor(): EditorActions | null;
  fetchPicture(address: string): Promise<File>;
  upload(file: File): Promise<Attachment>;
  addAttachment(attachment: Attachment): void;
  /** A message key shown to the user. */
  fail(key: "editor.save-remote-image-failed" | "editor.save-remote-image-retry"): void;
}

/** False when there was no web picture under the caret or it could not be saved. */
export async function saveRemoteImage(deps: SaveRemoteImageDeps): Promise<boolean> {
  const editor = deps.editor();
  if (!editor) return false;
  const image = remoteImageAt(editor.getContent(), editor.getCursorPosition());
  if (!image) return false;
  let file: File;
  try {
    file = await deps.fetchPicture(image.url);
  } catch {
    deps.fail("editor.save-remote-image-failed");
    return false;
  }
  const attachment = await deps.upload(file);
  deps.addAttachment(attachment);
  const now = deps.editor();
  if (!now) return false;
  // A selection over the picture would keep it from being replaced: the caret goes behind it first.
  const text = now.getContent();
  const sel = now.getSelectionRange();
  for (let at = text.indexOf(image.markdown); at >= 0; at = text.indexOf(image.markdown, at + 1)) {
    const end = at + image.markdown.length;
    if (overlapsSelection(at, end, sel)) {
      now.setCursorPosition(end);
      break;
    }
  }
  if (now.replaceTextSilently(image.markdown, imageMarker(attachment.name)) === 0) {
    deps.fail("editor.save-remote-image-retry");
    return false;
  }
  return true;
}
