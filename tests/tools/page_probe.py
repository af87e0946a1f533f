#!/usr/bin/env python3
"""Drives a page in headless Chromium over the DevTools protocol for the page tests.

usage: page_probe.py CHROMIUM PAGE.html ACTIONS-JSON

The page's animation frames are taken over before it loads: requestAnimationFrame only
queues its callback, and the "pump" action runs the queued callbacks with a clock the test
advances, so frame timing is exact and independent of the machine's load. Each action's
result is printed as one JSON list on standard output.

Actions:
  {"do": "state"}                     heading, info line, slider, button, error paragraph
  {"do": "pump", "n": N, "step": MS}  N animation frames, MS apart: [[slider value, hash], ...]
  {"do": "seek", "to": K}             moves the slider to K as a user would: [value, hash]
  {"do": "click"}                     presses the play button
  {"do": "eval", "js": EXPR}          the value of a script expression (promises awaited)
  {"do": "shot", "path": P}           a PNG screenshot of the whole page
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

SHIM = r"""
(function () {
  var queue = [];
  window.requestAnimationFrame = function (cb) { queue.push(cb); return queue.length; };
  window.__probe = {
    now: 0,
    pump: function (step) {
      var callbacks = queue;
      queue = [];
      this.now += step;
      for (var i = 0; i < callbacks.length; i++) callbacks[i](this.now);
    },
    hash: function () {
      var canvas = document.getElementById("stage");
      if (!canvas || canvas.width === 0) return "none";
      var data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      var words = new Uint32Array(data.buffer);
      var h1 = 0x811c9dc5, h2 = 0x01000193;
      for (var i = 0; i < words.length; i++) {
        h1 = Math.imul(h1 ^ words[i], 0x01000193) >>> 0;
        h2 = Math.imul(h2 + words[i], 0x5bd1e995) >>> 0;
      }
      return h1.toString(16) + "-" + h2.toString(16);
    },
  };
})();
"""

STATE = r"""
(function () {
  var text = function (id) { var e = document.getElementById(id); return e ? e.textContent : null; };
  var scrub = document.getElementById("scrub");
  var paragraphs = document.body.querySelectorAll("body > p");
  var canvas = document.getElementById("stage");
  return {
    title: text("title"),
    info: text("info"),
    max: scrub ? scrub.max : null,
    value: scrub ? scrub.value : null,
    button: text("play"),
    error: paragraphs.length ? paragraphs[0].textContent : null,
    error_style: paragraphs.length ? paragraphs[0].getAttribute("style") : null,
    images: document.getElementsByTagName("img").length,
    canvas: canvas ? [canvas.width, canvas.height] : null,
    doc_title: document.title,
  };
})()
"""


class DevTools:
    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=120, enable_multithread=False)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        ident = self.next_id
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == ident:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def wait_event(self, name, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for i, ev in enumerate(self.events):
                if ev["method"] == name:
                    del self.events[i]
                    return ev
            msg = json.loads(self.ws.recv())
            if "method" in msg:
                self.events.append(msg)
        raise RuntimeError(f"no {name} event")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")


def launch(chromium, profile):
    args = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--remote-debugging-port=0", f"--user-data-dir={profile}", "--window-size=1280,900",
            "--hide-scrollbars", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 120
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("chromium ended at start")
        try:
            with open(port_file) as f:
                lines = f.read().split("\n")
            if len(lines) >= 2 and lines[0]:
                return proc, int(lines[0])
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise RuntimeError("chromium did not open its DevTools port")


def main():
    chromium, page, actions = sys.argv[1], os.path.abspath(sys.argv[2]), json.loads(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="zembrio-probe-") as profile:
        proc, port = launch(chromium, profile)
        try:
            targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=60))
            target = next(t for t in targets if t.get("type") == "page")
            dt = DevTools(target["webSocketDebuggerUrl"])
            dt.call("Page.enable")
            dt.call("Page.addScriptToEvaluateOnNewDocument", source=SHIM)
            dt.call("Page.navigate", url="file://" + page)
            dt.wait_event("Page.loadEventFired")
            results = []
            for action in actions:
                kind = action["do"]
                if kind == "state":
                    results.append(dt.evaluate(STATE))
                elif kind == "pump":
                    out = []
                    for _ in range(action["n"]):
                        out.append(dt.evaluate(
                            f"(__probe.pump({action['step']}), [document.getElementById('scrub').value, __probe.hash()])"))
                    results.append(out)
                elif kind == "seek":
                    results.append(dt.evaluate(
                        "(function () { var s = document.getElementById('scrub'); s.value = '%d';"
                        " s.dispatchEvent(new Event('input')); return [s.value, __probe.hash()]; })()" % action["to"]))
                elif kind == "click":
                    results.append(dt.evaluate("(document.getElementById('play').click(), "
                                               "document.getElementById('play').textContent)"))
                elif kind == "eval":
                    results.append(dt.evaluate(action["js"]))
                elif kind == "shot":
                    shot = dt.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
                    with open(action["path"], "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                    results.append(action["path"])
                else:
                    raise RuntimeError(f"unknown action {kind}")
            print(json.dumps(results))
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()


if __name__ == "__main__":
    main()
