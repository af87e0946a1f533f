/*
 * Turns a recorded parade into the text of one HTML page that plays itself in a browser.
 * export_page records the blob, gives up on a recording error, and passes the result to
 * render_page, which chooses the manifest text; fill_template then encodes the blob, escapes the
 * manifest and copies the template with its markers swapped for those texts. In the browser the
 * script reads both texts back from their elements, checks the blob's head, and decodes each frame
 * from the one before it. The C++ functions share no mutable state, only the constant template and
 * script.
 */
#include "core/export/html.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"

namespace zembrio::html {

// The blob and the manifest sit in script elements of types text/plain and application/json, which
// a browser keeps as inert text instead of running; the player fetches them by id. The ids title,
// info, stage, play, scrub, zembrio-blob and zembrio-manifest are looked up in PAGE_SCRIPT, so a
// rename has to be made in both texts. The pixelated rendering keeps cell edges sharp when the
// style shrinks a wide canvas to fit. The markers must match the constants in the header letter
// for letter: a misspelt one is not found and stays in the page as plain text, with no error.
const std::string_view PAGE_TEMPLATE = R"html(<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <title>ZEmbrio — a parade</title>
    <style>
      :root {
        color-scheme: dark;
        --ink: #e8e8e8;
        --dim: #8a8a8a;
        --bg: #101014;
        --panel: #1a1a20;
      }
      *, *::before, *::after { box-sizing: border-box; }
      html, body {
        margin: 0;
        padding: 0;
        background: var(--bg);
        color: var(--ink);
        font: 14px/1.5 ui-monospace, "Cascadia Mono", Menlo, Consolas, monospace;
      }
      body {
        display: flex;
        flex-direction: column;
        min-height: 100vh;
        gap: 0.75rem;
        padding: 0.75rem;
      }
      header {
        display: flex;
        flex-wrap: wrap;
        align-items: baseline;
        gap: 0.75rem;
      }
      h1 {
        font-size: 1rem;
        font-weight: 600;
        margin: 0;
        letter-spacing: 0.08em;
        text-transform: uppercase;
      }
      #info { color: var(--dim); font-size: 0.85rem; }
      .stage {
        flex: 1 1 auto;
        min-height: 0;
        display: flex;
        align-items: center;
        justify-content: center;
        background: #000;
        border: 1px solid #26262e;
      }
      canvas {
        display: block;
        max-width: 100%;
        max-height: 100%;
        width: auto;
        height: auto;
        image-rendering: pixelated;
      }
      .controls {
        display: flex;
        align-items: center;
        gap: 0.75rem;
        background: var(--panel);
        border: 1px solid #26262e;
        padding: 0.5rem 0.75rem;
      }
      button {
        font: inherit;
        color: var(--ink);
        background: #26262e;
        border: 1px solid #3a3a46;
        border-radius: 3px;
        padding: 0.2rem 0.9rem;
        cursor: pointer;
        min-width: 5rem;
      }
      button:hover { background: #33333d; }
      input[type="range"] { flex: 1 1 auto; accent-color: #ffd250; }
      footer { color: var(--dim); font-size: 0.75rem; }
    </style>
  </head>
  <body>
    <header>
      <h1 id="title">a parade</h1>
      <span id="info">made with ZEmbrio</span>
    </header>
    <div class="stage"><canvas id="stage"></canvas></div>
    <div class="controls">
      <button id="play" type="button">pause</button>
      <input id="scrub" type="range" min="0" max="0" step="1" value="0">
    </div>
    <footer>A single self-contained file: no network, no assets, no fonts. Made<br>with <strong>ZEmbrio</strong>.</footer>
    <script id="zembrio-blob" type="text/plain">@@ZEMBRIO_BLOB@@</script>
    <script id="zembrio-manifest" type="application/json">@@ZEMBRIO_MANIFEST@@</script>
    <script>
      @@ZEMBRIO_SCRIPT@@
    </script>
  </body>
</html>
)html";

// The player. Every text it shows goes in through textContent, never as markup.
const std::string_view PAGE_SCRIPT = R"js((function () {
  "use strict";

  // Bounds tested before any grid exists: cells a frame, cells in all (a frame's limit for
  // each of the 3,600 frames a recording may hold); every row of every frame takes a byte.
  var MAX_FRAME_CELLS = 4194304;
  var MAX_TOTAL_CELLS = 4194304 * 3600;

  function fault(message) { return new Error(message); }

  function Reader(bytes) {
    this.bytes = bytes;
    this.pos = 0;
  }
  Reader.prototype.u8 = function () {
    if (this.pos >= this.bytes.length) throw fault("the blob ends in the middle of a byte");
    return this.bytes[this.pos++];
  };
  Reader.prototype.u16 = function () {
    var lo = this.u8();
    return lo | (this.u8() << 8);
  };
  Reader.prototype.take = function (n) {
    if (n > this.bytes.length - this.pos) throw fault("the blob ends before the data it promises");
    var part = this.bytes.subarray(this.pos, this.pos + n);
    this.pos += n;
    return part;
  };
  Reader.prototype.varint = function () {
    var value = 0;
    var scale = 1;
    for (var i = 0; i < 5; i++) {
      var b = this.u8();
      value += (b & 0x7f) * scale;
      if ((b & 0x80) === 0) return value;
      scale *= 128;
    }
    throw fault("the blob carries a varint that is too long");
  };
  Reader.prototype.zvarint = function () {
    var u = this.varint();
    return ((u >>> 1) ^ -(u & 1)) | 0;
  };

  function readHead(bytes) {
    var r = new Reader(bytes);
    var magic = [r.u8(), r.u8(), r.u8(), r.u8()];
    if (magic[0] !== 0x51 || magic[1] !== 0x52 || magic[2] !== 0x4c || magic[3] !== 0x46) {
      throw fault("this file is not a zembrio frame blob");
    }
    var version = r.u8();
    if (version !== 2) throw fault("this blob is version " + version + ", the page speaks 2");
    var h = {};
    h.hasSky = (r.u8() & 1) === 1;
    h.cols = r.u16();
    h.rows = r.u16();
    h.cellW = r.u16();
    h.cellH = r.u16();
    h.ground = r.u16();
    h.fps = r.u16();
    var paletteLength = r.u16();
    h.frames = r.u16();
    var glyphCount = r.u16();
    var layerCount = r.u16();

    var cells = h.cols * h.rows;
    if (!isFinite(cells) || cells > MAX_FRAME_CELLS) {
      throw fault("this blob claims a " + h.cols + " x " + h.rows + " grid, which is impossible");
    }
    var total = cells * h.frames;
    if (total > MAX_TOTAL_CELLS) throw fault("this blob decodes into " + total + " cells, which is impossible");
    if (h.rows * h.frames > bytes.length) throw fault("this blob does not carry the frames it claims");

    h.band = null;
    if (r.u8() === 1) {
      var band = { row: r.u16(), col: r.u16(), width: r.u16(), height: r.u16() };
      band.cells = r.take(band.width * band.height);
      h.band = band;
    }
    var raw = r.take(paletteLength * 4);
    h.palette = [];
    for (var i = 0; i < paletteLength; i++) {
      h.palette.push({ glyph: raw[4 * i], r: raw[4 * i + 1], g: raw[4 * i + 2], b: raw[4 * i + 3] });
    }
    h.glyphs = {};
    for (var g = 0; g < glyphCount; g++) {
      var code = r.u8();
      var w = r.u16();
      var gh = r.u16();
      h.glyphs[code] = { width: w, height: gh, coverage: r.take(w * gh) };
    }
    h.layers = [];
    for (var l = 0; l < layerCount; l++) {
      var layer = { cols: r.u16(), rows: r.u16(), top: r.u16(), drawn: r.u16(), rate: r.u16() };
      layer.cells = r.take(layer.cols * layer.rows);
      h.layers.push(layer);
    }
    h.framesAt = r.pos;
    return h;
  }

  // One sprite per palette entry: the entry's colour with the glyph's coverage as alpha.
  function buildSprites(h) {
    var solid = h.cellW <= 6 && h.cellH <= 6;
    return h.palette.map(function (entry) {
      var glyph = h.glyphs[entry.glyph];
      if (glyph === undefined) return null;
      var w = Math.max(1, glyph.width);
      var hh = Math.max(1, glyph.height);
      var px = new Uint8ClampedArray(w * hh * 4);
      for (var k = 0; k < w * hh; k++) {
        var a = k < glyph.coverage.length ? glyph.coverage[k] : 0;
        if (solid && a > 0) a = 255;
        px[4 * k] = entry.r;
        px[4 * k + 1] = entry.g;
        px[4 * k + 2] = entry.b;
        px[4 * k + 3] = a;
      }
      return { width: w, height: hh, pixels: px };
    });
  }

  function Player(h, bytes) {
    this.h = h;
    this.bytes = bytes;
    var n = h.cols * h.rows;
    this.prev = new Uint16Array(n);
    this.cur = new Uint16Array(n);
    this.layerOffsets = new Int32Array(h.layers.length);
    this.reset();
  }
  Player.prototype.reset = function () {
    this.prev.fill(0);
    this.sky = null;
    this.paradeOffset = 0;
    this.layerOffsets.fill(0);
    this.shown = -1;
    this.pos = this.h.framesAt;
  };
  // Decodes the next frame; false at the end of the recording.
  Player.prototype.step = function () {
    var h = this.h;
    if (this.shown >= h.frames - 1) return false;
    var r = new Reader(this.bytes);
    r.pos = this.pos;
    var paradeOffset = r.zvarint();
    var sky = this.sky;
    if (r.u8() === 0) {
      sky = r.take(h.rows * 3).slice();
    } else if (sky === null && h.hasSky) {
      throw fault("this blob repeats a sky it never sent");
    }
    var offsets = new Int32Array(h.layers.length);
    for (var l = 0; l < h.layers.length; l++) offsets[l] = r.zvarint();

    var cols = h.cols;
    var prev = this.prev;
    var cur = this.cur;
    cur.set(prev);
    for (var row = 0; row < h.rows; row++) {
      var mode = r.u8();
      if (mode === 4) continue;
      var at = row * cols;
      if ((mode === 1 || mode === 3) && row === 0) throw fault("this blob's first row claims a row above it");
      if (mode === 1) {
        cur.copyWithin(at, at - cols, at);
      } else if (mode === 2 || mode === 3) {
        var s = r.zvarint();
        var from = mode === 2 ? prev : cur;
        var base = mode === 2 ? at : at - cols;
        for (var c = 0; c < cols; c++) {
          var k = c + s;
          cur[at + c] = k >= 0 && k < cols ? from[base + k] : 0;
        }
      }
      var runs = r.varint();
      var position = 0;
      for (var n = 0; n < runs; n++) {
        var start = position + r.varint();
        var end = start + r.varint();
        var index = r.u8();
        if (start < 0 || end > cols) throw fault("this blob carries a run that runs past the row");
        cur.fill(index, at + start, at + end);
        position = end;
      }
    }
    this.prev = cur;
    this.cur = prev;
    this.sky = sky;
    this.paradeOffset = paradeOffset;
    this.layerOffsets = offsets;
    this.shown += 1;
    this.pos = r.pos;
    return true;
  };
  Player.prototype.seek = function (n) {
    if (n < this.shown) this.reset();
    while (this.shown < n && this.step()) { /* decode forward */ }
  };

  function Painter(h, canvas) {
    this.h = h;
    this.width = h.cols * h.cellW;
    this.height = h.rows * h.cellH;
    canvas.width = this.width;
    canvas.height = this.height;
    this.ctx = canvas.getContext("2d");
    this.image = this.width > 0 && this.height > 0 ? this.ctx.createImageData(this.width, this.height) : null;
    this.sprites = buildSprites(h);
  }
  // Blends a sprite over the frame with its top-left pixel at (x, y), clipped to the canvas.
  Painter.prototype.blit = function (index, x, y) {
    var sprite = this.sprites[index];
    if (!sprite) return;
    var out = this.image.data;
    var W = this.width;
    var H = this.height;
    var sp = sprite.pixels;
    for (var j = 0; j < sprite.height; j++) {
      var py = y + j;
      if (py < 0 || py >= H) continue;
      for (var i = 0; i < sprite.width; i++) {
        var px = x + i;
        if (px < 0 || px >= W) continue;
        var s = 4 * (j * sprite.width + i);
        var a = sp[s + 3];
        if (a === 0) continue;
        var d = 4 * (py * W + px);
        var keep = 255 - a;
        out[d] = ((a * sp[s] + keep * out[d] + 127) / 255) | 0;
        out[d + 1] = ((a * sp[s + 1] + keep * out[d + 1] + 127) / 255) | 0;
        out[d + 2] = ((a * sp[s + 2] + keep * out[d + 2] + 127) / 255) | 0;
        out[d + 3] = 255;
      }
    }
  };
  Painter.prototype.draw = function (p) {
    if (!this.image) return;
    var h = this.h;
    var cw = h.cellW;
    var ch = h.cellH;
    var out = this.image.data;
    var W = this.width;
    // The sky, one band of cell height per row; black without one.
    for (var row = 0; row < h.rows; row++) {
      var cr = 0, cg = 0, cb = 0;
      if (p.sky) {
        cr = p.sky[3 * row];
        cg = p.sky[3 * row + 1];
        cb = p.sky[3 * row + 2];
      }
      for (var d = row * ch * W * 4, e = (row + 1) * ch * W * 4; d < e; d += 4) {
        out[d] = cr;
        out[d + 1] = cg;
        out[d + 2] = cb;
        out[d + 3] = 255;
      }
    }
    if (cw > 0) {
      // Backdrop layers, back to front, each scrolled by its offset and repeated.
      for (var l = 0; l < h.layers.length; l++) {
        var layer = h.layers[l];
        var o = p.layerOffsets[l];
        if (layer.cols === 0) continue;
        var first = Math.max(0, Math.floor(-o / cw));
        var last = Math.min(h.cols + layer.cols, Math.ceil((W - o) / cw));
        var drawn = Math.min(layer.drawn, layer.rows);
        for (var r = 0; r < drawn; r++) {
          for (var col = first; col < last; col++) {
            var index = layer.cells[r * layer.cols + (((col % layer.cols) + layer.cols) % layer.cols)];
            if (index !== 0) this.blit(index, col * cw + o, (r + layer.top) * ch);
          }
        }
      }
    }
    // The grid: the parade above the ground row shifted by the frame's offset.
    var grid = p.prev;
    for (var gr = 0; gr < h.rows; gr++) {
      var shift = gr < h.ground ? p.paradeOffset : 0;
      var at = gr * h.cols;
      for (var c = 0; c < h.cols; c++) {
        var cell = grid[at + c];
        if (cell !== 0) this.blit(cell, c * cw + shift, gr * ch);
      }
    }
    // The message band, last and unshifted.
    var band = h.band;
    if (band) {
      for (var br = 0; br < band.height; br++) {
        for (var bc = 0; bc < band.width; bc++) {
          var bi = band.cells[br * band.width + bc];
          if (bi !== 0) this.blit(bi, (band.col + bc) * cw, (band.row + br) * ch);
        }
      }
    }
    this.ctx.putImageData(this.image, 0, 0);
  };

  function decodeBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function showFailure(error) {
    var message = error && error.message !== undefined ? error.message : String(error);
    var p = document.createElement("p");
    p.style.color = "#eee";
    p.style.font = "16px sans-serif";
    p.style.padding = "2rem";
    p.textContent = "This file carries no parade (" + message + ").";
    while (document.body.firstChild) document.body.removeChild(document.body.firstChild);
    document.body.appendChild(p);
  }

  function start() {
    var manifest;
    try {
      manifest = JSON.parse(document.getElementById("zembrio-manifest").textContent);
    } catch (e) {
      manifest = { name: "a parade" };
    }
    var name = manifest && typeof manifest.name === "string" && manifest.name !== "" ? manifest.name : "a parade";

    var button = document.getElementById("play");
    var scrub = document.getElementById("scrub");
    var player, painter, h;
    try {
      var bytes = decodeBase64(document.getElementById("zembrio-blob").textContent.trim());
      h = readHead(bytes);
      painter = new Painter(h, document.getElementById("stage"));
      scrub.max = String(Math.max(0, h.frames - 1));
      document.getElementById("title").textContent = name;
      document.getElementById("info").textContent = "made with ZEmbrio \u2014 " + h.frames + " frames at " + h.fps +
        " fps, " + h.cols + "x" + h.rows + " cells";
      player = new Player(h, bytes);
      player.step();
      painter.draw(player);
    } catch (e) {
      showFailure(e);
      return;
    }

    var playing = true;
    var dead = false;
    var last = null;
    var pending = 0;
    var frameTime = 1000 / h.fps;

    function die(e) {
      dead = true;
      playing = false;
      showFailure(e);
    }

    function tick(now) {
      if (dead) return;
      var elapsed = last === null ? 0 : now - last;
      last = now;
      if (playing) {
        pending += elapsed;
        var decoded = false;
        try {
          while (pending >= frameTime) {
            pending -= frameTime;
            if (!player.step()) {
              player.reset();
              player.step();
            }
            decoded = true;
          }
        } catch (e) {
          die(e);
          return;
        }
        if (decoded) {
          scrub.value = String(player.shown);
          painter.draw(player);
        }
      }
      requestAnimationFrame(tick);
    }

    button.addEventListener("click", function () {
      playing = !playing;
      button.textContent = playing ? "pause" : "play";
      if (playing) last = null;
    });
    scrub.addEventListener("input", function () {
      if (dead) return;
      playing = false;
      button.textContent = "play";
      var n = Number(scrub.value);
      if (isNaN(n)) n = 0;
      try {
        player.seek(n);
      } catch (e) {
        die(e);
        return;
      }
      scrub.value = String(player.shown);
      painter.draw(player);
    });
    requestAnimationFrame(tick);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();)js";

// Joins three bytes at a time into a 24-bit number and writes it as four 6-bit indices into the
// alphabet, highest bits first. The bytes 77, 97, 110 give v = 0x4D616E, the indices 19, 22, 5, 46
// and the text "TWFu". An empty input gives an empty string. The script's decodeBase64 reverses
// this with atob.
std::string base64(std::span<const std::uint8_t> bytes) {
    // The order of the characters is the encoding itself: position 0 is 'A', position 62 is '+',
    // position 63 is '/'. atob expects exactly these, so the URL variant with '-' and '_' would
    // not decode. Masking with 63 keeps an index off the literal's closing zero.
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length: the size rounded up to whole groups of three, four characters for
    // each. Four bytes give (4 + 2) / 3 = 2 groups and so 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The bound is written as i + 3 <= size because size - 3 would wrap to a huge value for inputs
    // shorter than three bytes. The loop leaves zero, one or two bytes for the tail.
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each byte is widened to 32 bits before its shift and lands in its own eight bits, so the
        // OR joins them without overlap.
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        out.push_back(ALPHABET[(v >> 6) & 63]);
        out.push_back(ALPHABET[v & 63]);
    }
    // Here i is the largest multiple of three that fits in the size, so rest is 0, 1 or 2.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The tail is padded with zero bits up to a full group. The single byte 77 gives v =
        // 0x4D0000, the indices 19 and 16, and "TQ=="; the bytes 77 and 97 give "TWE=".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        // With two bytes left the third character carries the low four bits of the second byte;
        // with one byte left there is nothing for it to carry, so it is padding like the fourth.
        out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string escape_manifest(std::string_view json) {
    std::string out;
    // A lower bound only: an escaped character takes six bytes instead of one, so the string may
    // still grow.
    out.reserve(json.size());
    for (const char c : json) {
        switch (c) {
            // Besides a closing tag this also breaks up "<!--", which inside script text changes
            // how a browser looks for the element's end. The doubled backslash in the literals
            // puts one real backslash into the page; with a single one the literal would hold the
            // character itself.
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Walks the template from left to right: copies the constant text up to the nearest marker,
// appends that marker's replacement, and goes on behind the marker. Only the manifest is escaped.
// The base64 alphabet has no '<', so the blob cannot end its element, while PAGE_SCRIPT goes in
// exactly as written and therefore must never contain a closing script tag, not even in a string
// or a comment.
std::string fill_template(std::span<const std::uint8_t> blob, std::string_view manifest_json) {
    // markers and replacements are parallel arrays joined by index. Reordering one without the
    // other would put a text into the wrong element.
    const std::array<std::string_view, 3> markers{BLOB_MARKER, MANIFEST_MARKER, SCRIPT_MARKER};
    // The replacements are complete strings before the page is begun, so the encoded blob is in
    // memory twice at the end, here and in the page. A blob of 3 MB becomes 4 MB of base64 and so
    // accounts for 8 MB beside its own 3.
    const std::array<std::string, 3> replacements{base64(blob), escape_manifest(manifest_json),
                                                  std::string(PAGE_SCRIPT)};
    std::string out;
    // Counts the markers' own characters too, so with each marker present once this is slightly
    // more than the page needs and the appends below never reallocate.
    out.reserve(PAGE_TEMPLATE.size() + replacements[0].size() + replacements[1].size() +
                replacements[2].size());
    // The first position of the template that has not been copied yet. It counts in the template,
    // not in the output, whose positions run ahead once a replacement is in.
    std::size_t at = 0;
    // Each round moves past one marker, so the loop ends when none is left. A marker spelled twice
    // in the template would be filled twice, and a marker that is absent leaves its replacement
    // out of the page without an error.
    for (;;) {
        // The earliest marker in the rest of the template; ties go to the earlier in the list.
        std::optional<std::pair<std::size_t, std::size_t>> next;
        // Searches for every marker afresh from the current position. The template now has them in
        // the order of the list, but the comparison of positions lets its elements be moved about
        // without a change here.
        for (std::size_t m = 0; m < markers.size(); ++m) {
            const std::size_t found = PAGE_TEMPLATE.find(markers[m], at);
            if (found != std::string_view::npos && (!next || found < next->first)) next = std::pair(found, m);
        }
        if (!next) break;
        // The substring is a view into the template, so the append makes the only copy. It is
        // empty when a marker directly follows the previous one.
        out.append(PAGE_TEMPLATE.substr(at, next->first - at));
        out.append(replacements[next->second]);
        // Advances by the length of the marker, not of its replacement, because the position
        // belongs to the template.
        at = next->first + markers[next->second].size();
    }
    // The rest behind the last marker, here the closing tags. Without it the page would break off
    // in the middle of the script element.
    out.append(PAGE_TEMPLATE.substr(at));
    return out;
}

// A failed manifest costs the page its name and nothing else: the script finds no "name" in the
// empty object and shows "a parade", while the blob plays as usual.
std::string render_page(const BlobRecording& recording, const ManifestJson& manifest) {
    if (!manifest) {
        trace::warn(format("export: the manifest could not be rendered, the page carries an empty one: {}",
                           manifest.error()));
    }
    // An empty object rather than an empty text, which JSON.parse would reject. Both branches are
    // made string views so that the manifest is not copied; the views point into the caller's
    // string or into a literal, and both outlast the call.
    return fill_template(recording.blob, manifest ? std::string_view(*manifest) : std::string_view("{}"));
}

// The manifest is an input that has been rendered, or has failed, before the recording starts. The
// two failures are treated differently: a recording error ends the export and goes to the caller,
// since there is nothing to play, but a manifest error is carried along to render_page.
std::expected<std::string, ExportError> export_page(const Config& config, std::uint32_t frames,
                                                    std::uint32_t fps, const AssetFolders& folders,
                                                    const ManifestJson& manifest, SceneArtSource source,
                                                    unsigned encoders) {
    // The art source arrives by value and is moved on, so it must not be used in this function
    // after the call.
    auto recording =
        frames::record_blob(config, frames, fps, folders, std::nullopt, std::move(source), encoders);
    // This test has to come before the dereference below: reading the value of an expected that
    // holds an error is undefined behaviour.
    if (!recording) return std::unexpected(recording.error());
    // The recording stays alive until the page text is finished, because fill_template reads the
    // blob through a span and does not own it.
    return render_page(*recording, manifest);
}

}  // namespace zembrio::html
