// Test page: a tone as the microphone, the level meter and the live-socket tap on it; counts the audio
// contexts the app's code builds and keeps what the meter and the tap deliver.
import { createRoot, type Root } from "react-dom/client";
import { PcmRealtimeStreamer } from "../../../src/voice/pcmTap";
import { useMicrophoneLevel } from "../../../src/voice/useMicrophoneLevel";

declare global {
  interface Window {
    ready: boolean;
    built: AudioContext[];
    levels: number[];
    tapFrames: Uint8Array[];
    frameAsks: number;
    stopAll: () => void;
  }
}

window.built = [];
window.levels = [];
window.tapFrames = [];
window.frameAsks = 0;
const ask = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (f) => {
  window.frameAsks++;
  return ask(f);
};

function Meter({ stream }: { stream: MediaStream }) {
  useMicrophoneLevel(stream, (l) => window.levels.push(l), { intervalMs: 50 });
  return null;
}

document.getElementById("start")!.addEventListener("click", async () => {
  // The tone: amplitude 0.05, so its RMS is 0.05 / sqrt(2).
  const toneCtx = new AudioContext();
  await toneCtx.resume();
  const osc = toneCtx.createOscillator();
  osc.frequency.value = 440;
  const gain = toneCtx.createGain();
  gain.gain.value = 0.05;
  const out = toneCtx.createMediaStreamDestination();
  osc.connect(gain).connect(out);
  osc.start();
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(o?: AudioContextOptions) {
      super(o);
      window.built.push(this);
    }
  };
  let root: Root | null = createRoot(document.getElementById("root")!);
  root.render(<Meter stream={out.stream} />);
  const tap = new PcmRealtimeStreamer((f) => window.tapFrames.push(f));
  await tap.start(out.stream);
  window.stopAll = () => {
    tap.stop();
    root?.unmount();
    root = null;
  };
  window.ready = true;
});
