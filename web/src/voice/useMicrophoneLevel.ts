// The microphone's level for meters: an analyser on the stream's shared audio graph (the one the PCM taps
// use, so a take runs one audio context), sampled on an animation frame at most every `intervalMs`,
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
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      graph = MicGraph.acquire(stream);
      const analyser = graph.analyserNode();
      const bytes = new Uint8Array(512);
      let last = -Infinity;
      // The next frame is asked for only when a sample is due: a frame asked for on every display refresh
      // makes the engine run its rendering steps 60 times a second for a 10-20 Hz meter.
      const loop = (now: number) => {
        frame = 0;
        if (!paused.current && now - last >= intervalMs) {
          last = now;
          analyser.getByteTimeDomainData(bytes);
          cb.current(levelOfBytes(bytes));
        }
        const wait = paused.current ? intervalMs : Math.max(0, last + intervalMs - performance.now());
        timer = setTimeout(() => {
          timer = undefined;
          frame = requestAnimationFrame(loop);
        }, wait);
      };
      frame = requestAnimationFrame(loop);
    } catch {
      graph?.release();
      return;
    }
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      graph?.release();
    };
  }, [stream, intervalMs]);
}
