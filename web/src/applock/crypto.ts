// The client hash of a PIN: PBKDF2-SHA256 through WebCrypto, compared without stopping early.

function toBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> | null {
  try {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

export const base64 = { encode: toBase64, decode: fromBase64 };

export function randomSaltB64(bytes: number): string {
  return toBase64(crypto.getRandomValues(new Uint8Array(bytes)));
}

/** PBKDF2 with SHA-256 over the PIN's UTF-8 bytes, 256 bits, in standard Base64. */
export async function deriveClientHash(pin: string, saltB64: string, iterations: number): Promise<string> {
  const salt = fromBase64(saltB64);
  if (!salt) throw new Error("app lock: the salt is not base64");
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt, iterations }, key, 256);
  return toBase64(new Uint8Array(bits));
}

/** Equal decoded lengths and every byte equal, looked at over the whole length. */
export function hashesMatch(a: string, b: string): boolean {
  const x = fromBase64(a);
  const y = fromBase64(b);
  if (!x || !y || x.length !== y.length || x.length === 0) return false;
  let diff = 0;
  for (let i = 0; i < x.length; i++) diff |= x[i]! ^ y[i]!;
  return diff === 0;
}
