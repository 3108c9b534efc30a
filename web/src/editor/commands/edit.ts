// The shape every formatting command works on: a document, the main selection, and the edit it asks for.
// Commands are pure, so they can be checked without a view; the control object applies the edit.

import { ChangeSet, Text, type ChangeSpec } from "@codemirror/state";

export interface Change {
  from: number;
  to?: number;
  insert?: string;
}

export interface CommandInput {
  doc: Text;
  /** The main selection, from <= to. */
  from: number;
  to: number;
}

export interface TextEdit {
  changes: Change[];
  /** Selection in the new document. */
  selection: { anchor: number; head?: number };
  userEvent?: string;
}

export function inputOf(text: string, from: number, to = from): CommandInput {
  return { doc: Text.of(text.split("\n")), from: Math.min(from, to), to: Math.max(from, to) };
}

/** Applies an edit to a string (tests and callers that work on plain text). */
export function applyToText(text: string, edit: TextEdit): string {
  const doc = Text.of(text.split("\n"));
  return ChangeSet.of(edit.changes as ChangeSpec, doc.length).apply(doc).toString();
}

export function changeSet(doc: Text, changes: Change[]): ChangeSet {
  return ChangeSet.of(changes as ChangeSpec, doc.length);
}

/** The edit for `changes`, with the selection mapped (or placed by `select` in new-document positions). */
export function editFor(
  input: CommandInput,
  changes: Change[],
  select?: (map: (pos: number, assoc?: -1 | 1) => number) => { anchor: number; head?: number },
): TextEdit {
  const cs = changeSet(input.doc, changes);
  const map = (pos: number, assoc: -1 | 1 = 1) => cs.mapPos(pos, assoc);
  const selection = select
    ? select(map)
    : input.from === input.to
      ? { anchor: map(input.from, 1) }
      : { anchor: map(input.from, 1), head: map(input.to, -1) };
  return { changes, selection };
}

export const slice = (input: CommandInput, from: number, to: number) =>
  input.doc.sliceString(Math.max(0, from), Math.min(input.doc.length, to));

export const selectedText = (input: CommandInput) => input.doc.sliceString(input.from, input.to);

export function pad2(n: number): string {
  return String(n).padStart(2, "0");
}
