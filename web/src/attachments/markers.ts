// Marker names between local and server attachment names.

import { dbSelect } from "../store";
import { hasAttachmentMarker, referencedAttachmentNames, renameMarkers, type NameMap } from "../format/markers";
import { attachmentEnv as env } from "./env";

export interface MarkerNamePair {
  localName: string;
  remoteName: string;
}

export const hasAttachmentMarkers = hasAttachmentMarker;
export const markerAttachmentNames = referencedAttachmentNames;

export function rewriteMarkerNames(text: string, map: NameMap): { content: string; changed: number } {
  return renameMarkers(text, map);
}

/** Every marker name mapped to the server name of its row (itself when it has none). */
export async function resolveMarkerNames(text: string): Promise<{ pairs: MarkerNamePair[]; map: Map<string, string> }> {
  const names = markerAttachmentNames(text);
  const map = new Map(names.map((n) => [n, n]));
  if (names.length > 0) {
    const marks = names.map(() => "?").join(", ");
    const rows = await dbSelect<{ name: string; remote_name: string | null; prev_local_name: string | null }>(
      `SELECT name, remote_name, prev_local_name FROM attachment WHERE name IN (${marks}) OR prev_local_name IN (${marks})`,
      [...names, ...names],
    );
    for (const r of rows) {
      const target = r.remote_name || r.name;
      if (r.prev_local_name) map.set(r.prev_local_name, target);
      map.set(r.name, target);
    }
  }
  const pairs = names.filter((n) => map.get(n) !== n).map((n) => ({ localName: n, remoteName: map.get(n)! }));
  return { pairs, map };
}

/** The text as the server should see it: markers of uploaded attachments name their server copies. */
export async function rewriteMarkersForServer(text: string): Promise<string> {
  if (!hasAttachmentMarkers(text)) return text;
  const { pairs, map } = await resolveMarkerNames(text);
  return pairs.length === 0 ? text : rewriteMarkerNames(text, map).content;
}

type RewriteListener = (memoName: string, pairs: MarkerNamePair[]) => void;
const listeners = new Set<RewriteListener>();

export function onMarkersRewritten(listener: RewriteListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function announceMarkersRewritten(memoName: string, pairs: MarkerNamePair[]): void {
  for (const l of [...listeners]) {
    try {
      l(memoName, pairs);
    } catch (e) {
      env.warn("[inline-image] 改写订阅者抛错", e);
    }
  }
}
