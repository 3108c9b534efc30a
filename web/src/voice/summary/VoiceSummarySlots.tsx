// The composer's part of the summary block: a card in every summary slot the editor draws whose data
// holds a valid summary. Unchanged slots keep their cards; the editor re-measures when a slot resizes.

import { type JSX, type RefObject } from "react";
import { createPortal } from "react-dom";
import { normalizeVoiceSummary, type VoiceSummary } from "../../format";
import { useEditorSlots } from "../../editor/slots/slots";
import { VoiceSummaryCard } from "./VoiceSummaryCard";

const SLOT = ".cm-voice-summary-slot";
const keyOf = (el: HTMLElement) => el.dataset.voiceSummarySlot ?? "";

/** The slot's summary, or null when its JSON does not parse into one. */
export function slotSummary(json: string | undefined): VoiceSummary | null {
  if (!json) return null;
  try {
    return normalizeVoiceSummary(JSON.parse(json), 0);
  } catch {
    return null;
  }
}

export function VoiceSummarySlots({ host }: { host: RefObject<HTMLElement | null> }): JSX.Element {
  const slots = useEditorSlots(host, SLOT, keyOf);
  return (
    <>
      {slots.map((slot) => {
        const summary = slotSummary(slot.data.voiceSummary);
        return summary ? createPortal(<VoiceSummaryCard summary={summary} />, slot.el, slot.key) : null;
      })}
    </>
  );
}
