// Page side of the editor benchmarks: the time of the frame after the next one, i.e. once a change is painted.
export const paintedFrame = () =>
  new Promise<number>((resolve) =>
    requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => resolve(performance.now());
      c.port2.postMessage(null);
    }),
  );
