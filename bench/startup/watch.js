// Added to a copy of the built front end by layout.mts: reports the page's start-up marks to the
// shell's stderr ("[test] bench ...") through the test build's report command, so the benchmark can
// see from outside when the signed-in layout or the sign-in page has been painted.
(function () {
  var bridge = window.__QV_BRIDGE__;
  if (!bridge || !window.PerformanceObserver) return;
  var report = function (what, at) {
    bridge.invoke("qv_test_report", { line: "bench " + what + " " + at.toFixed(1) }).catch(function () {});
  };
  report("time-origin", performance.timeOrigin);
  var marks = {
    "qv-boot-start": 1,
    "qv-render-start": 1,
    "qv-first-render": 1,
    "qv-reveal-requested": 1,
    "qv-revealed": 1,
    "qv-layout-mounted": 1,
    "qv-layout-painted": 1,
  };
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) {
      if (!marks[e.name]) return;
      // Whether the painted layout shows the signed-in user (from the snapshot: the server never answers).
      if (e.name === "qv-layout-painted") report("user-row", document.querySelector("[data-testid=sidebar-user-row]") ? 1 : 0);
      report("mark " + e.name, e.startTime);
    });
  }).observe({ type: "mark", buffered: true });
  // The sign-in page has no mark of its own: the frame after it enters the document.
  var signIn = new MutationObserver(function () {
    if (!document.querySelector("[data-testid=page-sign-in]")) return;
    signIn.disconnect();
    report("sign-in-mounted", performance.now());
    requestAnimationFrame(function () {
      report("sign-in-painted", performance.now());
    });
  });
  signIn.observe(document.documentElement, { childList: true, subtree: true });
})();
