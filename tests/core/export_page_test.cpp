/*
 * Checks the single-file HTML page an export produces, from its parts up to its behaviour in a
 * browser. The first tests work on strings: the base64 coder, the template with its markers, and
 * the page built from a blob and a manifest. The rest write a page to a temporary directory, hand
 * headless Chromium a list of actions through a Python script, and compare the JSON results, which
 * come back in the order of the actions. Those browser tests are compiled where the nlohmann JSON
 * header is found and skip themselves at run time when Chromium or its Python module is missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/export/gif.hpp"
#include "core/export/html.hpp"
#include "tests/core/export_fixtures.hpp"
#include "tests/core/gif_reader.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/run_child.hpp"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define ZEMBRIO_PAGE_PROBE 1
#endif

namespace zembrio {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PageBase64, Rfc4648Vectors) {
    // The inputs cover the three remainders modulo 3, which give two, one or no padding
    // characters. The last one passes its length, since a plain literal would end at the zero
    // byte. Its bytes 255, 254, 0 split into the six-bit values 63, 63, 56, 0, hence "//4A".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(html::base64(bytes_of(in)), out) << out;
}

TEST(PageTemplate, MarkersAndScript) {
    const std::string t(html::PAGE_TEMPLATE);
    // Filling relies on one place per marker: a missing one would drop its part of the page, a
    // second one would leave it unclear where the part belongs.
    for (std::string_view m : {html::BLOB_MARKER, html::MANIFEST_MARKER, html::SCRIPT_MARKER}) {
        EXPECT_EQ(count_of(t, m), 1u) << m;
    }
    EXPECT_NE(t.find("\n      @@ZEMBRIO_SCRIPT@@\n"), std::string::npos);
    EXPECT_NE(t.find("<title>ZEmbrio — a parade</title>"), std::string::npos);
    EXPECT_NE(t.find(R"(<input id="scrub" type="range" min="0" max="0" step="1" value="0">)"),
              std::string::npos);
    // Nothing in the script may close its element early.
    std::string lower;
    // HTML matches end tags without regard to case, so the script is lowered before the search.
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char c : html::PAGE_SCRIPT)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    EXPECT_EQ(lower.find("</script"), std::string::npos);
    EXPECT_EQ(html::PAGE_SCRIPT.find("innerHTML"), std::string_view::npos);
}

// The name holds a closing tag, an ampersand and a marker at once. The first two must be escaped
// for the HTML around them, while the marker must survive as plain text.
TEST(PageTemplate, FillEscapesTheManifestAndNeverRescans) {
    const std::string manifest = R"({"name": "</script>&@@ZEMBRIO_SCRIPT@@ <b>"})";
    const std::vector<std::uint8_t> blob = {'Q', 'R', 'L', 'F', 2};
    const std::string page = html::fill_template(blob, manifest);
    EXPECT_NE(page.find(R"(<script id="zembrio-blob" type="text/plain">UVJMRgI=</script>)"),
              std::string::npos);
    EXPECT_NE(page.find(R"({"name": "\u003c/script\u003e\u0026@@ZEMBRIO_SCRIPT@@ \u003cb\u003e"})"),
              std::string::npos);
    // A second pass over inserted text would replace the marker inside the name as well, and the
    // script would then appear twice.
    EXPECT_EQ(count_of(page, html::PAGE_SCRIPT), 1u);
    EXPECT_EQ(count_of(page, "@@ZEMBRIO_SCRIPT@@"), 1u);  // the one in the name
    EXPECT_EQ(count_of(page, "@@ZEMBRIO_BLOB@@"), 0u);
    // One closing tag each for the blob, the manifest and the script. An unescaped name would make
    // it four.
    EXPECT_EQ(count_of(page, "</script>"), 3u);
    // A blob of n bytes takes 4 × ceil(n / 3) characters.
    for (std::size_t n = 0; n < 8; ++n) {
        // Adding 2 before the integer division rounds up: 4 bytes give (4 + 2) / 3 = 2 groups, so
        // 8 characters, and 0 bytes give none.
        EXPECT_EQ(html::base64(std::vector<std::uint8_t>(n, 7)).size(), 4 * ((n + 2) / 3));
    }
}

// A manifest error does not stop the page from being made: it falls back to "{}" and the reason
// goes into a warning.
TEST(PageRender, AManifestThatFailedLeavesAnEmptyOne) {
    BlobRecording rec;
    rec.blob = {1, 2, 3};
    const std::string page = html::render_page(rec, std::unexpected(std::string("no name given")));
    EXPECT_NE(page.find(R"(<script id="zembrio-manifest" type="application/json">{}</script>)"),
              std::string::npos);
    const auto& lines = test::trace_capture().lines;
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "WARN export: the manifest could not be rendered, the page carries an empty one: no name given"),
        lines.end());
}

#ifdef ZEMBRIO_PAGE_PROBE
// Headless Chromium, driven through tests/tools/page_probe.py (native only).
using nlohmann::json;

bool chromium_available() {
#ifdef _WIN32
    return false;
#else
    // The static makes the check run once per process, however many tests ask. The path test comes
    // first, so no Python child is started when the browser is absent.
    static const bool ok = std::filesystem::exists("/usr/bin/chromium") &&
                           testing::run_child("/usr/bin/python3", {"-c", "import websocket"}).exit_code == 0;
    return ok;
#endif
}

// Runs the actions against the page and returns one result per action. On a failing exit code it
// records the failure and returns an empty array, so callers must assert the size before they
// index into the result.
json probe(const std::filesystem::path& page, const json& actions) {
    const std::string script = std::string(ZEMBRIO_SOURCE_DIR) + "/tests/tools/page_probe.py";
    const auto r =
        testing::run_child("/usr/bin/python3", {script, "/usr/bin/chromium", page.string(), actions.dump()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.exit_code != 0) return json::array();
    return json::parse(r.out);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // probe opens the file. Binary mode keeps newlines as they are.
    std::ofstream(path, std::ios::binary) << text;
}

// Exports a page with the default configuration at 12 fps. A failed export is recorded as a test
// failure and yields an empty string; error() is evaluated only in that case.
std::string page_of(std::uint32_t frames, const std::string& manifest) {
    auto page = html::export_page(Config::defaults(), frames, 12, {}, manifest);
    EXPECT_TRUE(page) << page.error().to_string();
    return page ? *page : std::string();
}

// One frame time at 12 fps, a hair over so the sums of the page's clock never fall short.
constexpr double FRAME_MS = 1000.0 / 12.0 + 1e-6;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would run on.
#define SKIP_WITHOUT_CHROMIUM()                                                \
    if (!chromium_available())                                                 \
    GTEST_SKIP() << "headless chromium or python3-websocket is not available " \
                    "here"

// The default page: heading, info line, slider; continuous play and scrubbing show the same
// frames, and play loops without a pause.
TEST(PageInChromium, DefaultPagePlaysAndScrubs) {
    SKIP_WITHOUT_CHROMIUM();
    testing::TempDir dir;
    const auto path = dir / "out.html";
    write_text(path, page_of(240, R"({"name": "a zembrio parade"})"));
    // Of the 242 calls the first shows frame 0, the next 239 reach frame 239, and two more go past
    // the loop to frames 0 and 1. json::array keeps the outer list an array, while the inner lists
    // of string-keyed pairs become objects.
    json actions = json::array({{{"do", "state"}}, {{"do", "pump"}, {"n", 242}, {"step", FRAME_MS}}});
    // The order jumps forwards and backwards and returns to 0 and 239, so a picture that depended
    // on the frame shown before it would be noticed. The loop that reads the results must use the
    // same list.
    for (int k : {0, 1, 2, 120, 239, 0, 57, 58, 239}) actions.push_back({{"do", "seek"}, {"to", k}});
    actions.push_back({{"do", "state"}});
    actions.push_back({{"do", "shot"}, {"path", (dir / "page.png").string()}});
    const json r = probe(path, actions);
    ASSERT_EQ(r.size(), actions.size());

    const json& s = r[0];
    EXPECT_EQ(s["title"], "a zembrio parade");
    EXPECT_EQ(s["info"], "made with ZEmbrio — 240 frames at 12 fps, 960x360 cells");
    EXPECT_EQ(s["max"], "239");
    EXPECT_EQ(s["error"], nullptr);
    EXPECT_EQ(s["button"], "pause");
    // 960 cells of 2 pixels by 360 cells of 3 pixels.
    EXPECT_EQ(s["canvas"], json::array({1920, 1080}));
    EXPECT_EQ(s["doc_title"], "ZEmbrio — a parade");

    // The first animation frame has no elapsed time; then one frame per 83.3 ms, and after
    // frame 239 the next call shows frame 0 again.
    const json& play = r[1];
    // Keeps the picture hash of each frame as played, the reference for the seeks below.
    std::vector<std::string> hash(240);
    for (int i = 0; i < 241; ++i) {
        const int expected = i == 240 ? 0 : i;
        ASSERT_EQ(play[i][0], std::to_string(expected)) << i;
        if (i < 240) hash[i] = play[i][1];
    }
    EXPECT_EQ(play[240][1], hash[0]);
    EXPECT_EQ(play[241][0], "1");
    // Guards the comparisons themselves: if the hash were the same for different pictures, the
    // equalities would prove nothing.
    EXPECT_NE(hash[0], hash[1]);

    // Results 0 and 1 belong to the first state and the pump. After the nine seeks the index is
    // 11, the second state.
    std::size_t at = 2;
    for (int k : {0, 1, 2, 120, 239, 0, 57, 58, 239}) {
        EXPECT_EQ(r[at][0], std::to_string(k));
        EXPECT_EQ(r[at][1], hash[k]) << "seek to " << k;
        ++at;
    }
    EXPECT_EQ(r[at]["button"], "play");  // moving the slider paused
    // file_size throws when the file does not exist, so a screenshot that was not written fails
    // here too.
    EXPECT_TRUE(std::filesystem::file_size(dir / "page.png") > 10000);
}

TEST(PageInChromium, LongestRecordingPlays) {
    SKIP_WITHOUT_CHROMIUM();
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP()
        << "recording 3,600 frames takes minutes in the sanitizer build; the optimised build runs this";
#endif
    testing::TempDir dir;
    const auto path = dir / "long.html";
    write_text(path, page_of(3600, R"({"name": "long"})"));
    // The seek to the last frame pauses the page and the click starts it again. The first pumped
    // call has no elapsed time and the second moves on by one, which from 3599 means back to 0.
    const json actions = json::array({{{"do", "state"}},
                                      {{"do", "seek"}, {"to", 3599}},
                                      {{"do", "click"}},
                                      {{"do", "pump"}, {"n", 3}, {"step", FRAME_MS}},
                                      {{"do", "state"}}});
    const json r = probe(path, actions);
    ASSERT_EQ(r.size(), actions.size());
    EXPECT_EQ(r[0]["error"], nullptr);
    EXPECT_EQ(r[0]["max"], "3599");
    EXPECT_EQ(r[0]["info"], "made with ZEmbrio — 3600 frames at 12 fps, 960x360 cells");
    EXPECT_EQ(r[1][0], "3599");
    EXPECT_EQ(r[2], "pause");
    EXPECT_EQ(r[3][1][0], "0");  // looped round
    EXPECT_EQ(r[4]["error"], nullptr);
}

// Backdrop layers are drawn under the parade, scrolled per frame: the page with one differs
// from the page without, and scrubbing still shows what play showed.
TEST(PageInChromium, BackdropLayersDraw) {
    SKIP_WITHOUT_CHROMIUM();
    testing::TempDir dir;
    const Config config = testing::config_with_backdrop(dir.path());
    // Without a layer the two pages would be alike and the comparison below would have no meaning.
    ASSERT_EQ(config.backdrop.size(), 1u);
    auto with = html::export_page(config, 8, 12, {}, std::string("{}"));
    ASSERT_TRUE(with) << with.error().to_string();
    write_text(dir / "with.html", *with);
    write_text(dir / "without.html", page_of(8, "{}"));
    // Six calls on an eight-frame recording show frames 0 to 5 without looping, so the index into
    // the pump result is also the frame number.
    const json actions = json::array({{{"do", "pump"}, {"n", 6}, {"step", FRAME_MS}},
                                      {{"do", "seek"}, {"to", 0}},
                                      {{"do", "seek"}, {"to", 5}},
                                      {{"do", "state"}}});
    const json a = probe(dir / "with.html", actions);
    const json b = probe(dir / "without.html", actions);
    ASSERT_EQ(a.size(), actions.size());
    ASSERT_EQ(b.size(), actions.size());
    EXPECT_EQ(a[3]["error"], nullptr);
    EXPECT_EQ(a[1][1], a[0][0][1]);
    EXPECT_EQ(a[2][1], a[0][5][1]);
    EXPECT_NE(a[0][0][1], b[0][0][1]);
    EXPECT_NE(a[0][1][1], a[0][5][1]);
}

// User texts are set as text: a hostile name shows literally and runs nothing; a manifest
// that is not JSON gives the default heading.
TEST(PageInChromium, NamesShowAsText) {
    SKIP_WITHOUT_CHROMIUM();
    testing::TempDir dir;
    // Four things in one name: a tag that would end the manifest's element, an image whose error
    // handler changes the document title, an entity that must stay undecoded, and a template
    // marker.
    const std::string name = R"(</script><img src=x onerror="document.title='owned'">&amp; @@ZEMBRIO_BLOB@@)";
    write_text(dir / "hostile.html", page_of(3, json{{"name", name}}.dump()));
    write_text(dir / "broken.html", page_of(3, "this is not json"));
    const json hostile = probe(dir / "hostile.html", json::array({{{"do", "state"}}}));
    ASSERT_EQ(hostile.size(), 1u);
    EXPECT_EQ(hostile[0]["title"], name);
    EXPECT_EQ(hostile[0]["images"], 0);
    EXPECT_EQ(hostile[0]["doc_title"], "ZEmbrio — a parade");
    EXPECT_EQ(hostile[0]["error"], nullptr);
    const json broken = probe(dir / "broken.html", json::array({{{"do", "state"}}}));
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0]["title"], "a parade");
    // A bad manifest costs only the heading; the recording still loads. A bad blob, tested next,
    // replaces the page with a message.
    EXPECT_EQ(broken[0]["error"], nullptr);
}

TEST(PageInChromium, BrokenBlobsShowTheReason) {
    SKIP_WITHOUT_CHROMIUM();
    testing::TempDir dir;
    std::string page = page_of(3, "{}");
    const std::string open = R"(<script id="zembrio-blob" type="text/plain">)";
    // Offset of the first base64 character of the blob. The edits below count in groups of four
    // characters from here, each group standing for three bytes.
    const std::size_t at = page.find(open) + open.size();
    ASSERT_EQ(page.substr(at, 6), "UVJMRg");  // "QRLF"
    struct Case {
        std::string name;
        std::string blob;
        std::string message;
    };
    std::string magic = page;
    // 'U' is 010100 and 'V' is 010101 in base64. The first byte takes these six bits and two from
    // the next character, so 01010001 ('Q') becomes 01010101 ('U') and the other bytes stay.
    magic[at] = 'V';  // the first byte becomes 'U'
    std::string version = page;
    // Six bytes make exactly eight characters with no padding, so the text after them keeps its
    // alignment. The explicit length keeps the trailing zero byte.
    version.replace(at, 8, html::base64(bytes_of(std::string_view("QRLF\x03\x00", 6))));
    std::string cut = page;
    // The case list then drops the rest up to the closing tag. What remains, "UVJM", decodes to
    // the three bytes "QRL", so not even the four-byte magic is whole.
    cut.replace(at, 8, "UVJM");
    const std::vector<Case> cases = {
        {"magic", magic, "This file carries no parade (this file is not a zembrio frame blob)."},
        {"version", version, "This file carries no parade (this blob is version 3, the page speaks 2)."},
        {"cut", cut.substr(0, at + 4) + cut.substr(cut.find("</script>", at)),
         "This file carries no parade (the blob ends in the middle of a byte)."},
    };
    for (const Case& c : cases) {
        write_text(dir / (c.name + ".html"), c.blob);
        const json r = probe(dir / (c.name + ".html"), json::array({{{"do", "state"}}}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["error"], c.message) << c.name;
        EXPECT_EQ(r[0]["title"], nullptr) << c.name;  // the whole body was replaced
    }
}

// The GIF whose end code keeps the narrow width after a decoder's width has grown decodes in
// Chromium too.
TEST(PageInChromium, GifWidthEdgeDecodes) {
    SKIP_WITHOUT_CHROMIUM();
    std::vector<Pixmap> frames;
    std::string expected;
    // The row gives an encoder 254 dictionary entries, codes 258 to 511, and 511 is the last code
    // that fits in 9 bits.
    const std::vector<std::uint8_t> labels = testing::lzw_width_edge_labels();
    const Rgb colours[3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
    Pixmap p(static_cast<std::uint32_t>(labels.size()), 1);
    for (std::size_t x = 0; x < labels.size(); ++x) {
        const Rgb c = colours[labels[x]];
        p.data[4 * x] = c.r;
        p.data[4 * x + 1] = c.g;
        p.data[4 * x + 2] = c.b;
        p.data[4 * x + 3] = 255;
        // Same format as the string the script below builds, such as "250,10,10;" for one pixel,
        // so a plain comparison covers the whole row.
        expected += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ";";
    }
    frames.push_back(p);
    auto gif = gif::encode(frames, 12);
    ASSERT_TRUE(gif);
    testing::TempDir dir;
    // The image is embedded as a data URL because a canvas that has drawn an image from another
    // origin refuses to give its pixels back.
    write_text(dir / "edge.html",
               "<!doctype html><img id=\"g\" src=\"data:image/gif;base64," + html::base64(*gif) + "\">");
    // Waiting for decode() ensures the size and pixels are there before the canvas is set up. The
    // loop steps by four and leaves out alpha.
    const std::string js =
        "(async () => { const img = document.getElementById('g'); await img.decode();"
        " const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = "
        "img.naturalHeight;"
        " const x = c.getContext('2d'); x.drawImage(img, 0, 0);"
        " const d = x.getImageData(0, 0, c.width, c.height).data; let s = '';"
        " for (let i = 0; i < d.length; i += 4) s += d[i] + ',' + d[i + 1] + ',' + d[i + 2] + ';'; return s; "
        "})()";
    const json r = probe(dir / "edge.html", json::array({{{"do", "eval"}, {"js", js}}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], expected);
}

#else
// Stands in for the browser tests where the JSON header is absent, so the suite reports a skip
// with its reason instead of vanishing.
TEST(PageInChromium, NeedsTheNativeBuild) {
    GTEST_SKIP() << "headless chromium and the JSON reader of its probe are only in the native build";
}
#endif  // ZEMBRIO_PAGE_PROBE

}  // namespace
}  // namespace zembrio
