// The microphone's level for meters: an analyser on the stream, sampled once per animation frame at
// most every `intervalMs`, as min(1, 4 x RMS) of the centred time-domain bytes.
import { useEffect, useRef } from "react";
import { audioContextType } from "./audio";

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
    const Ctor = audioContextType();
    if (!Ctor) return;
    let ctx: AudioContext | undefined;
    let source: MediaStreamAudioSourceNode | undefined;
    let frame = 0;
    try {
      ctx = new Ctor();
      void ctx.resume().catch(() => undefined);
      source = ctx.createMediaStreamSource(stream);
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 512;
      source.connect(analyser);
      const bytes = new Uint8Array(512);
      let last = 0;
      const loop = (now: number) => {
        frame = requestAnimationFrame(loop);
        if (paused.current || now - last < intervalMs) return;
        last = now;
        analyser.getByteTimeDomainData(bytes);
        cb.current(levelOfBytes(bytes));
      };
      frame = requestAnimationFrame(loop);
    } catch {
      void ctx?.close().catch(() => undefined);
      return;
    }
    return () => {
      cancelAnimationFrame(frame);
      source?.disconnect();
      void ctx?.close().catch(() => undefined);
    };
  }, [stream, intervalMs]);
}
