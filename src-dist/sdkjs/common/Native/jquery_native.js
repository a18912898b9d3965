/*
 * Small DOM helpers the editors' views and shell build their elements with
 * (in the spirit of a tiny jQuery). Without a document (headless runs)
 * the helpers exist but build nothing.
 */
(function (root) {
  "use strict";
  var doc = root.document;

  // el("div", {id, className, text, html, ...properties or attributes}, children...)
  function el(tag, props) {
    if (!doc) return null;
    var node = doc.createElement(tag);
    props = props || {};
    Object.keys(props).forEach(function (k) {
      var v = props[k];
      if (v === undefined || v === null) return;
      if (k === "text") node.textContent = v;
      else if (k === "html") node.innerHTML = v;
      else if (k === "style" && typeof v === "object") Object.assign(node.style, v);
      else if (k in node && k !== "list") node[k] = v;
      else node.setAttribute(k, v);
    });
    for (var i = 2; i < arguments.length; i++) if (arguments[i]) node.append(arguments[i]);
    return node;
  }

  function on(node, type, fn, capture) {
    node.addEventListener(type, fn, !!capture);
    return function () { node.removeEventListener(type, fn, !!capture); };
  }

  function clear(node) {
    while (node && node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  // Runs fn at most once per animation frame.
  function throttleFrame(fn) {
    var pending = false;
    return function () {
      if (pending) return;
      pending = true;
      var raf = root.requestAnimationFrame || function (f) { return setTimeout(f, 16); };
      raf(function () { pending = false; fn(); });
    };
  }

  // The inline style of a text run of the shared model.
  function runCss(run) {
    var st = [];
    if (run.bold) st.push("font-weight:bold");
    if (run.italic) st.push("font-style:italic");
    var deco = [];
    if (run.underline) deco.push("underline");
    if (run.strike) deco.push("line-through");
    if (deco.length) st.push("text-decoration:" + deco.join(" "));
    if (run.font) st.push("font-family:\"" + String(run.font).replace(/["\\]/g, "") + "\", \"Carlito\", sans-serif");
    if (run.size) st.push("font-size:" + Number(run.size) + "pt");
    if (run.color && /^[0-9A-Fa-f]{6}$/.test(run.color)) st.push("color:#" + run.color);
    return st.join(";");
  }

  root.AscDom = { el: el, on: on, clear: clear, throttleFrame: throttleFrame, runCss: runCss };
})(typeof window !== "undefined" ? window : globalThis);
