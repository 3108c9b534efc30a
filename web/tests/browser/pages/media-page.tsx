// Test page for the players: recordings are made in the page as WAV files, so their silences and
// lengths are known exactly.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import { AudioPlayer, type AudioLayout } from "../../../src/render/media/AudioPlayer";
import { seekAudioByName } from "../../../src/render/media/registry";

declare global {
  interface Window {
    makeWav: (parts: Array<[seconds: number, level: number]>, rate?: number) => string;
    mountPlayers: (players: Array<{ name: string; src: string; layout: AudioLayout; width?: number }>) => void;
    seekByName: (name: string, seconds: number) => boolean;
    ready: boolean;
  }
}

/** A mono 16-bit WAV of tone stretches: each part is its length in seconds and a level from 0 to 1. */
window.makeWav = (parts, rate = 8000) => {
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
  return URL.createObjectURL(new Blob([buf], { type: "audio/wav" }));
};

let root: Root | null = null;
window.mountPlayers = (players) => {
  root?.unmount();
  root = createRoot(document.getElementById("host")!);
  flushSync(() =>
    root!.render(
      <>
        {players.map((p) => (
          <div key={p.name} data-slot={p.name} style={{ width: p.width ?? 700, marginBottom: 24 }}>
            <AudioPlayer
              attachment={create(AttachmentSchema, { name: p.name, filename: `${p.name.split("/")[1]}.wav`, type: "audio/wav", size: 1n })}
              layout={p.layout}
              resolveSrc={() => p.src}
            />
          </div>
        ))}
        <Toaster />
      </>,
    ),
  );
};
window.seekByName = seekAudioByName;

void initI18n().then(() => {
  window.ready = true;
});
