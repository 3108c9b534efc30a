// The texts pushes are sending right now, by memo name: a server copy of one of them that arrives before
// the push's answer (the change stream, a pull) is this device's own version, not another device's edit.
// Owned by the store; the push marks and clears, the row events read.

const sending = new Map<string, string>();

export function markPushInFlight(name: string, content: string): void {
  sending.set(name, content);
}

export function clearPushInFlight(name: string): void {
  sending.delete(name);
}

export function pushInFlight(name: string): string | undefined {
  return sending.get(name);
}
