// Reports what the previous run stored, stores anew, then ends the process.
(async () => {
  const bridge = window.__QV_BRIDGE__;
  const previous = localStorage.getItem("qv-smoke");
  localStorage.setItem("qv-smoke", "stored");
  const indexed = await new Promise((resolve) => {
    const open = indexedDB.open("qv-smoke", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("s");
    open.onerror = () => resolve(`error ${open.error}`);
    open.onsuccess = () => {
      const tx = open.result.transaction("s", "readwrite");
      const store = tx.objectStore("s");
      const get = store.get("x");
      get.onsuccess = () => {
        store.put("stored", "x");
        tx.oncomplete = () => resolve(get.result ?? null);
      };
    };
  });
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("a")).then(() => "ok", (e) => String(e));
  const line = JSON.stringify({ storage: { previous, indexed, digest, secure: isSecureContext, origin: location.origin } });
  await bridge.invoke("qv_test_report", { line });
  setTimeout(() => bridge.invoke("qv_test_exit", { code: 0 }), 500);
})();
