// Where this device keeps the credential record: the shell's credential file inside the shell, an
// IndexedDB store in a plain browser.
import { inShell, invoke } from "../platform/bridge";

const DB_NAME = "quorvale-app-lock";
const STORE = "credential";
const KEY = "default";

/** The text a loaded byte sequence holds; null for none. */
export function decodeLoadedBytes(payload: unknown): string | null {
  if (payload === null || payload === undefined) return null;
  let bytes: Uint8Array;
  if (payload instanceof Uint8Array) bytes = payload;
  else if (payload instanceof ArrayBuffer) bytes = new Uint8Array(payload);
  else if (Array.isArray(payload)) {
    if (!payload.every((b) => typeof b === "number" && Number.isInteger(b) && b >= 0 && b <= 255)) {
      throw new Error("app_lock_load: invalid byte sequence");
    }
    bytes = Uint8Array.from(payload as number[]);
  } else {
    throw new Error("app_lock_load: unexpected payload");
  }
  if (bytes.length === 0) return null;
  return new TextDecoder().decode(bytes);
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error ?? new Error("IndexedDB request failed"));
  });
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open(DB_NAME, 1);
    r.onupgradeneeded = () => {
      if (!r.result.objectStoreNames.contains(STORE)) r.result.createObjectStore(STORE, { keyPath: "id" });
    };
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error ?? new Error("IndexedDB open failed"));
  });
}

async function withStore<T>(mode: IDBTransactionMode, fn: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDb();
  try {
    const tx = db.transaction(STORE, mode);
    const result = request(fn(tx.objectStore(STORE)));
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
      tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
    });
    return await result;
  } finally {
    db.close();
  }
}

export async function loadBlob(): Promise<string | null> {
  if (inShell()) return decodeLoadedBytes(await invoke("app_lock_load"));
  const row = await withStore<{ id: string; json: string } | undefined>("readonly", (s) => s.get(KEY));
  return row && typeof row.json === "string" && row.json ? row.json : null;
}

export async function saveBlob(text: string): Promise<void> {
  if (inShell()) {
    await invoke("app_lock_save", { bytes: Array.from(new TextEncoder().encode(text)) });
    return;
  }
  await withStore("readwrite", (s) => s.put({ id: KEY, json: text }));
}

export async function clearBlob(): Promise<void> {
  if (inShell()) {
    await invoke("app_lock_clear");
    return;
  }
  await withStore("readwrite", (s) => s.delete(KEY));
}
