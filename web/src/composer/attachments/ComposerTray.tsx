// The tray as the composer shows it: attachments whose markers are in the text (inline insertion on) and
// those the host hides stay out of it, and its changes are written back after them.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../../frame/toast";
import { markerPresent } from "../../format/markers";
import type { ComposerController } from "../save/controller";
import { editorActions } from "../state/reducer";
import { AttachmentTray } from "./AttachmentTray";
import { trayItems, type TrayItem } from "./trayItems";

export function ComposerTray(props: { controller: ComposerController; inlineImages: boolean; hideAttachmentNames?: readonly string[] }) {
  const { t } = useTranslation();
  const { controller } = props;
  const [state, setState] = useState(() => controller.peekState());
  useEffect(() => controller.subscribe(() => setState(controller.peekState())), [controller]);
  const hiddenNames = new Set(props.hideAttachmentNames ?? []);
  const hidden = state.metadata.attachments.filter((a) => hiddenNames.has(a.name) || (props.inlineImages && markerPresent(state.content, a)));
  const shown = state.metadata.attachments.filter((a) => !hidden.includes(a));
  const items = trayItems(shown, state.localFiles);
  const write = (next: TrayItem[]) => {
    controller.dispatch(editorActions.setMetadata({ attachments: [...hidden, ...next.flatMap((i) => (i.attachment ? [i.attachment] : []))] }));
    controller.dispatch(editorActions.setLocalFiles(next.flatMap((i) => (i.local ? [i.local] : []))));
  };
  return (
    <AttachmentTray
      items={items}
      onChange={write}
      onRemoved={(undo) => toast(t("editor.attachment-removed"), { action: { label: t("common.undo"), onClick: undo } })}
    />
  );
}
