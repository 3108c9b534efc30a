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
import { wavOf } from "./wav";

declare global {
  interface Window {
    makeWav: (parts: Array<[seconds: number, level: number]>, rate?: number) => string;
    mountPlayers: (players: Array<{ name: string; src: string; layout: AudioLayout; width?: number }>) => void;
    seekByName: (name: string, seconds: number) => boolean;
    ready: boolean;
  }
}

window.makeWav = (parts, rate = 8000) => URL.createObjectURL(wavOf(parts, rate));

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
