// The microphone's level for meters: an analyser on the stream's shared audio graph (the one the PCM taps
// use, so a take runs one audio context), sampled on a timer every `intervalMs` while the page is visible,
// as min(1, 4 x RMS) of the centred time-domain bytes.
import { useEffect, useRef } from "react";
import { MicGraph } from "./micGraph";

export function levelOfBytes(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bytes.length; i++) {
    const v = (bytes[i]! - 128) / 128;
    sum += v * v;
  }
  return Math.min(1, 4 * Math.sqrt(sum / bytes.length));
}

export function useMicrophoneLevel(stream: MediaStream | null, onLevel: (level: number) => void, options: { paused?: boolean; intervalMs?: number } = {}): void {
  const cb = useRef(onLevel);
  cb.current = onLevel;
  const paused = useRef(options.paused ?? false);
  paused.current = options.paused ?? false;
  const intervalMs = options.intervalMs ?? 100;
  useEffect(() => {
    if (!stream) return;
    let graph: MicGraph | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      graph = MicGraph.acquire(stream);
      const analyser = graph.analyserNode();
      const bytes = new Uint8Array(512);
      // A timer, not an animation frame: a frame asked for makes the engine run a rendering update even
      // when the meter then draws nothing; the meter's own drawing asks for the updates it needs.
      const loop = () => {
        if (!paused.current && document.visibilityState !== "hidden") {
          analyser.getByteTimeDomainData(bytes);
          cb.current(levelOfBytes(bytes));
        }
        timer = setTimeout(loop, intervalMs);
      };
      timer = setTimeout(loop, intervalMs);
    } catch {
      graph?.release();
      return;
    }
    return () => {
      clearTimeout(timer);
      graph?.release();
    };
  }, [stream, intervalMs]);
}
