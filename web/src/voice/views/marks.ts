// Saving a recording's marks: each toggle works on the latest list (two quick presses see each other),
// saves are sent one after another per attachment, and a failed save puts the list back.

import { useCallback, useEffect, useRef, useState } from "react";
import { attachmentEnv } from "../../attachments/env";
import { toggleMark } from "../voiceNote";

// The lists this session saved, so a card mounted again shows them before the memo is read again.
const saved = new Map<string, number[]>();
const queues = new Map<string, Promise<unknown>>();

export interface MarkSaver {
  (name: string, marks: number[]): Promise<void>;
}

export const saveMarksWithService: MarkSaver = async (name, marks) => {
  await attachmentEnv.attachments.updateAttachment({ attachment: { name, voiceMarks: marks }, updateMask: { paths: ["voice_marks"] } });
};

/** A mark toggle for an attachment: the list, and the toggle at a time. */
export function useVoiceMarks(
  name: string,
  initial: readonly number[],
  onFailed: () => void,
  save: MarkSaver = saveMarksWithService,
): { marks: number[]; toggle: (time: number) => void } {
  const [marks, setMarks] = useState<number[]>(() => saved.get(name) ?? [...initial]);
  const latest = useRef(marks);
  useEffect(() => {
    const list = saved.get(name) ?? [...initial];
    latest.current = list;
    setMarks(list);
    // a new attachment, or new marks from the server
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name, initial.join(",")]);
  const failed = useRef(onFailed);
  failed.current = onFailed;
  const toggle = useCallback(
    (time: number) => {
      const before = latest.current;
      const next = toggleMark(before, time);
      latest.current = next;
      setMarks(next);
      const run = (queues.get(name) ?? Promise.resolve()).then(() => save(name, next));
      queues.set(name, run.catch(() => undefined));
      run.then(
        () => saved.set(name, next),
        (e: unknown) => {
          console.error("[voice] marks not saved:", e);
          // Only the newest change is undone; an older failure is overtaken by the later list.
          if (latest.current === next) {
            latest.current = before;
            setMarks(before);
          }
          failed.current();
        },
      );
    },
    [name, save],
  );
  return { marks, toggle };
}
