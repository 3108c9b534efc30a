// Recordings for the test pages: a mono 16-bit WAV of 440 Hz tone stretches, so their silences and lengths
// are known exactly.

/** Each part is its length in seconds and a level from 0 to 1. */
export function wavOf(parts: Array<[seconds: number, level: number]>, rate = 8000): Blob {
  const frames = parts.reduce((n, [s]) => n + Math.round(s * rate), 0);
  const buf = new ArrayBuffer(44 + frames * 2);
  const v = new DataView(buf);
  const text = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  v.setUint32(4, 36 + frames * 2, true);
  text(8, "WAVEfmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, "data");
  v.setUint32(40, frames * 2, true);
  let i = 0;
  for (const [seconds, level] of parts) {
    const n = Math.round(seconds * rate);
    for (let k = 0; k < n; k++, i++) v.setInt16(44 + i * 2, Math.round(level * 32000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
  }
  return new Blob([buf], { type: "audio/wav" });
}
