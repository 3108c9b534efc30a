// Loaded from the app origin as a dedicated worker.
self.onmessage = (e) => self.postMessage(`worker got ${e.data}`);
