/*
 * Headless environment for the editor engines: lets the DOM-free parts of
 * the suite (model, change texts, engines, editor APIs) run outside a
 * browser window, for example in a renderer process or a test runner.
 * In a browser it changes nothing.
 */
(function (root) {
  "use strict";
  if (typeof root.window === "undefined") root.window = root;
  if (typeof root.self === "undefined") root.self = root;
  if (typeof root.navigator === "undefined") root.navigator = { userAgent: "headless", platform: "", language: "en" };
  if (typeof root.setTimeout !== "function") {
    // Without timers, deferred work runs at once, in order.
    root.setTimeout = function (fn) { fn(); return 0; };
    root.clearTimeout = function () {};
  }
  root.IS_HEADLESS_EDITOR = typeof root.document === "undefined";
})(typeof globalThis !== "undefined" ? globalThis : this);
