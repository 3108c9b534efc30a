// Runs the bridge contract through the real shell and reports one JSON line per case.
const bridge = window.__QV_BRIDGE__;

async function settle(p) {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e), isError: e instanceof Error };
  }
}

async function report(obj) {
  await bridge.invoke("qv_test_report", { line: JSON.stringify(obj) });
}

async function main() {
  // Reveal first, as a real page does right after its first paint; the cases below take seconds.
  await bridge.invoke("reveal_main_window", {});
  const results = {};
  results.inlineRan = window.__inlineRan === true;
  results.bridgeFrozen = Object.isFrozen(bridge);
  results.label = bridge.label;
  results.fetchType = await fetch("/index.html").then((r) => r.headers.get("content-type"));
  results.csp = await fetch("/index.html").then((r) => r.headers.get("content-security-policy"));
  const cases = {
    appReady: ["app_ready", {}],
    iosVersion: ["ios_system_version", {}],
    notFound: ["run_native_menu_action", {}],
    caseSensitive: ["App_Ready", {}],
    missingKey: ["set_screen_awake", {}],
    wrongType: ["set_screen_awake", { awake: "yes" }],
    extraKeys: ["set_screen_awake", { awake: true, extra: 1 }],
    aclDenied: ["plugin:edge-to-edge|enable", {}],
    aclAllowedNotFound: ["plugin:quorvale-media|pick_images", {}],
    insets: ["plugin:edge-to-edge|get_safe_area_insets", {}],
    badgeBad: ["plugin:edge-to-edge|set_badge", { count: -1, prompt: true }],
    bytesPayload: ["set_screen_awake", new Uint8Array([1, 2, 3])],
    sqlBadName: ["plugin:sql|load", { db: "sqlite:other.db" }],
    sqlLoad: ["plugin:sql|load", { db: "sqlite:quorvale-local.db" }],
  };
  for (const [name, [cmd, args]] of Object.entries(cases)) results[name] = await settle(bridge.invoke(cmd, args));
  results.sqlTables = await settle(
    bridge.invoke("plugin:sql|select", {
      db: "sqlite:quorvale-local.db",
      query: "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '\\_%' ESCAPE '\\' ORDER BY name",
      values: [],
    }),
  );

  // A slow task must not hold up an immediate command sent after it.
  const t0 = performance.now();
  let fastAt = 0;
  const slow = bridge.invoke("qv_test_sleep", { ms: 1500 });
  await bridge.invoke("app_ready", {});
  fastAt = performance.now() - t0;
  await slow;
  results.concurrency = { fastMs: Math.round(fastAt), slowMs: Math.round(performance.now() - t0) };

  // Native -> page events.
  results.event = await new Promise((resolve) => {
    window.addEventListener("qv-native-event", (e) => resolve(e.detail), { once: true });
    bridge.invoke("qv_test_emit", { target: "main", event: "open-memo", payload: "abc" });
  });

  // Workers load their scripts from the app origin too.
  results.worker = await new Promise((resolve) => {
    const w = new Worker("/worker.js");
    w.onmessage = (e) => resolve(e.data);
    w.onerror = () => resolve("worker failed to load");
    w.postMessage("ping");
  });

  // Outside addresses go to the system and never replace the page.
  const link = document.createElement("a");
  link.href = "https://example.invalid/clicked";
  document.body.append(link);
  link.click();
  const blank = document.createElement("a");
  blank.href = "https://example.invalid/new-window";
  blank.target = "_blank";
  document.body.append(blank);
  blank.click();
  const mail = document.createElement("a");
  mail.href = "mailto:someone@example.invalid";
  document.body.append(mail);
  mail.click();
  await new Promise((r) => setTimeout(r, 300));
  location.href = "https://example.invalid/assigned";
  await new Promise((r) => setTimeout(r, 1500));
  results.stayedOn = location.href;
  results.bridgeAfterNavigation = await settle(bridge.invoke("ios_system_version", {}));

  await report({ results });
  await report({ done: true });

  // The close button hides the window; the process and the page live on.
  await new Promise((r) => setTimeout(r, 1500));
  await bridge.invoke("qv_test_close_window", { label: "main" });
  await report({ afterClose: await bridge.invoke("qv_test_window_state", { label: "main" }) });
}

main().catch((e) => report({ fatal: String(e && e.stack ? e.stack : e) }));
