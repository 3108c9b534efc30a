// The template entry's submenu of the new-memo menu: the picker list without its structure column; a pick
// becomes a new memo seeded with the expanded skeleton.

import { useTranslation } from "react-i18next";
import { seedFromTemplate, type TemplateRef } from "./expand";
import { useTemplateGroups } from "./groups";
import { TemplatePickerPanel } from "./TemplatePicker";

export interface TemplateSubmenuProps {
  /** Opened by the keyboard: the list takes the focus at once. */
  focus: boolean;
  onBack: () => void;
  onCompose: (request: { seed: string; caret: number; template: TemplateRef }) => void;
}

export function TemplateSubmenu({ focus, onBack, onCompose }: TemplateSubmenuProps) {
  const { t } = useTranslation();
  const { groups, notice } = useTemplateGroups();
  return (
    <TemplatePickerPanel
      groups={groups}
      notice={notice}
      dense
      hideFooter
      preview={false}
      autoFocus={focus}
      onBack={onBack}
      onPick={(item) => onCompose(seedFromTemplate(item))}
      hint={groups.length === 0 ? t("template.picker.empty") : undefined}
    />
  );
}
