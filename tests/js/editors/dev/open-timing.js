#!/usr/bin/env node
// Measures the word editor's time from openDocument to the document painted
// for a generated document of about 100 pages, in WebKitGTK (MiniBrowser)
// driven by WebKitWebDriver. Run under a display (xvfb-run -a) with the
// repository root served over HTTP:
//   python3 -m http.server 8765 --bind 127.0.0.1 &
//   xvfb-run -a node tests/js/editors/dev/open-timing.js [paragraphs] [runs]
// Prints one line per run and the median, in milliseconds.
"use strict";
const { spawn } = require("node:child_process");

const paragraphs = Number(process.argv[2] || 3150);
const runs = Number(process.argv[3] || 3);
const base = process.env.DEV_HOST_URL || "http://127.0.0.1:8765/tests/js/editors/dev/host.html";
const browser = process.env.MINIBROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function once(port) {
  const url = `http://127.0.0.1:${port}`;
  const req = async (method, path, body) => (await fetch(url + path, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) })).json();
  for (let i = 0; i < 50; i++) { try { await req("GET", "/status"); break; } catch { await sleep(100); } }
  const s = await req("POST", "/session", { capabilities: { alwaysMatch: { browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] } } } });
  const sid = s.value.sessionId;
  try {
    await req("POST", `/session/${sid}/url`, { url: `${base}?kind=word&big=1&n=${paragraphs}` });
    for (let i = 0; i < 300; i++) {
      const r = await req("POST", `/session/${sid}/execute/sync`, { script: "var f=document.querySelector('iframe'); var a=f&&f.contentWindow.Asc&&f.contentWindow.Asc.editor; return a&&a.openTiming&&[a.openTiming.openToPaintMs, a.view.pageCount];", args: [] });
      if (r.value) return r.value;
      await sleep(100);
    }
    throw new Error("the document did not open");
  } finally {
    await req("DELETE", `/session/${sid}`).catch(() => {});
  }
}

(async () => {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const port = 4700 + i;
    const drv = spawn("WebKitWebDriver", ["--port=" + port], { stdio: "ignore" });
    try {
      const [ms, pages] = await once(port);
      times.push(ms);
      console.log(`run ${i + 1}: ${Math.round(ms)} ms for ${pages} pages`);
    } finally {
      drv.kill();
    }
  }
  times.sort((a, b) => a - b);
  console.log(`median open-to-paint: ${Math.round(times[Math.floor(times.length / 2)])} ms`);
})().catch((e) => { console.error(e.message); process.exit(1); });
