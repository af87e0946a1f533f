// The status line's variants per mode and band width, and what the top bar and status
// band put into the overlay grid.
#include "core/editor/top_bar.hpp"

#include <gtest/gtest.h>

#include "core/editor/note_strip.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

struct StatusCase {
    std::uint32_t width;
    std::string expected;
};

std::string line_at(const EditorState& s, std::uint32_t width) {
    return status_line(s, EditorLayout::compute(width, 600, s));
}

void expect_lines(const EditorState& s, const std::vector<StatusCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(line_at(s, c.width), c.expected) << "band of " << c.width / 6 << " cells";
}

// Widths worked out by hand from the glyph widths (space 2, '-' 3, ':' '.' 1, '/' 4,
// others 5, each plus 1); the band holds width / 6 cells.
TEST(StatusLine, DrawShortensToFit) {
    EditorState s = new_state(Config::defaults(), {});
    expect_lines(s, {{1920, "TYPE: SPRITE  BIG  DUCK 1  STATIC  FRAME 1/1  X  WHITE"},  // 274 of 320
                     {1392, "TYPE: SPRITE  BIG  DUCK 1  FRAME 1/1  X  WHITE"},          // 232 of 232
                     {1344, "TYPE: SPRITE  DUCK 1  FRAME 1/1  X  WHITE"},               // 208 of 224
                     {1014, "TYPE: SPRITE  FRAME 1/1  X  WHITE"},                       // 169 of 169
                     {600, "TYPE: SPRITE"},
                     {300, "TYPE: SPRITE"}});
    set_kind(s, AssetKind::Balloon);
    expect_lines(s, {{1920, "TYPE: BALLOON  -  BALLOON 1  STATIC  FRAME 1/1  X  WHITE"},  // 284
                     {1500, "TYPE: BALLOON  -  BALLOON 1  FRAME 1/1  X  WHITE"},          // 242 of 250
                     {1392, "TYPE: BALLOON  BALLOON 1  FRAME 1/1  X  WHITE"},                // 232 of 232
                     {1344, "TYPE: BALLOON  FRAME 1/1  X  WHITE"}});
    s.offered_draft = "sprite-3";
    expect_lines(s, {{1344, "DRAFT FOUND - ENTER LOADS ESC SKIPS"}});
}

TEST(StatusLine, LongNameJoinsTheLineWhenCut) {
    EditorState s = new_state(Config::defaults(), {});
    s.info_line = "INFO";
    s.name = "abcdefghijklmnopqrstuvwx";  // 24 letters: the 156-pixel field keeps "vwx"
    expect_lines(s, {{1344, "INFO  NAME abcdefghijklmnopqrstuvwx"}, {1200, "INFO"}});
    s.name = "abc";
    expect_lines(s, {{1344, "INFO"}});
}

TEST(StatusLine, GrassReportsTheInkedSize) {
    EditorState s = new_state(Config::defaults(), {});
    set_kind(s, AssetKind::Grass);
    expect_lines(s, {{1344, "TYPE: GRASS  TILE  1X1  MAX 4 ROWS 200 COLS"},
                     {1248, "TYPE: GRASS  1X1  MAX 4 ROWS 200 COLS"},
                     {900, "TYPE: GRASS  1X1  MAX 4X200"},
                     {600, "TYPE: GRASS  1X1"},
                     {300, "TYPE: GRASS"}});
    s.canvas.chars[1 * 200 + 2] = U'#';
    s.canvas.chars[2 * 200 + 4] = U'#';
    expect_lines(s, {{900, "TYPE: GRASS  3X2  MAX 4X200"}});
}

TEST(StatusLine, CfgTrkAndAssign) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::CFG;
    s.cfg.cursor = 1;
    expect_lines(s, {{1344, "CFG - FPS CAP = 30"}, {480, "CFG - FPS CAP"}});
    s.cfg.cursor = 15;
    s.config.message.text = "a=b";
    expect_lines(s, {{1344, "CFG - MESSAGE = a=b"}});
    s.cfg.typing_row = 15;
    s.cfg.text_buffer = "hello";
    expect_lines(s, {{1344, "CFG - EDIT: hello"}, {480, "CFG - EDIT"}});
    s.cfg.typing_row.reset();
    s.cfg.cursor = 37;
    expect_lines(s, {{1344, "CFG"}});

    s.mode = EditorMode::TRK;
    s.trk.track_name = "tune";
    s.trk.strip_len = 263;
    expect_lines(s, {{1344, "TRACK: tune  PITCH C3  NOTES 0  STEPS 263"},
                     {1248, "TRACK: tune  C3  NOTES 0"},
                     {660, "TRACK: tune  NOTES 0"},
                     {300, "TRACK"}});
    s.trk.track_name.clear();
    s.trk.palette = 1;
    s.trk.notes[3] = Note{49, 1, 100};
    expect_lines(s, {{1344, "TRACK: -  PITCH C-3  NOTES 1  STEPS 263"}});

    s.mode = EditorMode::ASSIGN;
    expect_lines(s, {{1344, "ASSIGN: BIG 1"}, {300, "ASSIGN"}});
}

// The cells of the overlay grid in the rectangle of overlay cells, as (char, colour) counts.
struct Ink {
    std::size_t white = 0, grey = 0, yellow = 0, other = 0;
};
Ink ink(const Grid& g, std::uint64_t col0, std::uint64_t row0, std::uint64_t col1, std::uint64_t row1) {
    Ink out;
    for (std::uint64_t r = row0; r < std::min(row1, g.rows); ++r)
        for (std::uint64_t c = col0; c < std::min(col1, g.cols); ++c) {
            const std::size_t i = r * g.cols + c;
            if (g.chars[i] == U' ') continue;
            const Rgb k = g.colors[i];
            if (k == WHITE) ++out.white;
            else if (k == GREY) ++out.grey;
            else if (k == YELLOW) ++out.yellow;
            else ++out.other;
        }
    return out;
}

Grid overlay(const EditorState& s, std::uint32_t w, std::uint32_t h) {
    Grid g(w / 6, h / 10, 6, 10);
    render_top_bar(g, EditorLayout::compute(w, h, s), s);
    return g;
}

TEST(TopBar, CfgShowsOnlyTheModeButtons) {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
    s.mode = EditorMode::CFG;
    const Grid g = overlay(s, 1344, 600);
    const Ink left = ink(g, 0, 0, 570 / 6, 10);
    EXPECT_EQ(left.white + left.grey, 0u);
    EXPECT_GT(ink(g, 570 / 6, 0, 690 / 6, 10).white, 0u);  // CFG
    EXPECT_EQ(ink(g, 570 / 6, 0, 690 / 6, 10).grey, 0u);
    EXPECT_EQ(ink(g, 690 / 6, 0, 1032 / 6 + 26, 10).white, 0u);  // TRK, ASSIGN, DRAW grey
    EXPECT_EQ(ink(g, 1188 / 6, 0, 224, 10).white + ink(g, 1188 / 6, 0, 224, 10).grey, 0u);  // no SAVE
    // The underline of CFG: row 5, columns 95 .. 114.
    for (std::uint64_t c = 95; c < 115; ++c) EXPECT_EQ(g.chars[5 * g.cols + c], U'-') << c;
    EXPECT_EQ(g.colors[5 * g.cols + 114], WHITE);
    EXPECT_EQ(g.colors[5 * g.cols + 115], GREY);  // TRK's underline begins
}

TEST(TopBar, DrawHeadersAndKindList) {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
    s.open_dropdown = 0;
    const Grid g = overlay(s, 1344, 600);
    // BAL on rows 9-13 grey, SPR on 14-18 white, GRS and DEC grey, all from column 0.
    EXPECT_GT(ink(g, 0, 9, 20, 14).grey, 0u);
    EXPECT_EQ(ink(g, 0, 9, 20, 14).white, 0u);
    EXPECT_GT(ink(g, 0, 14, 20, 19).white, 0u);
    EXPECT_EQ(ink(g, 0, 14, 20, 19).grey, 0u);
    EXPECT_GT(ink(g, 0, 19, 20, 29).grey, 0u);
    EXPECT_EQ(ink(g, 0, 19, 20, 29).white, 0u);
    // Sprite: every header enabled, the name field's default name grey.
    EXPECT_GT(ink(g, 306 / 6, 0, 390 / 6, 5).white, 0u);
    EXPECT_GT(ink(g, 402 / 6, 0, 558 / 6, 5).grey, 0u);
    set_kind(s, AssetKind::Grass);
    s.open_dropdown.reset();
    const Grid grass = overlay(s, 1344, 600);
    EXPECT_EQ(ink(grass, 126 / 6, 0, 390 / 6, 10).white, 0u);  // size, frames, element disabled
}

TEST(TopBar, TrkTitleAndEmptyTrackName) {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
    s.mode = EditorMode::TRK;
    const Grid g = overlay(s, 1344, 600);
    // "NOTE STRIP" in grey from column 4 ((65 − 57) / 2), rows 0-4; no header underlines.
    EXPECT_EQ(ink(g, 0, 0, 4, 10).grey + ink(g, 0, 0, 4, 10).white, 0u);
    EXPECT_GT(ink(g, 4, 0, 65, 5).grey, 0u);
    EXPECT_EQ(ink(g, 0, 5, 65, 6).grey + ink(g, 0, 5, 65, 6).white, 0u);
    // "TRACK-NAME_" grey in the name field from column 68; its underline white.
    EXPECT_GT(ink(g, 68, 0, 93, 5).grey, 0u);
    EXPECT_EQ(ink(g, 68, 0, 93, 5).white, 0u);
    EXPECT_EQ(ink(g, 67, 5, 93, 6).white, 26u);
}

TEST(TopBar, StatusMessageFor2Point5Seconds) {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
    set_status(s, "SAVED X=Y");
    const std::uint64_t row = 490 / 10 + 6;
    EXPECT_GT(ink(overlay(s, 1344, 600), 0, row, 224, row + 5).yellow, 0u);
    clock.advance(std::chrono::milliseconds(2499));
    EXPECT_GT(ink(overlay(s, 1344, 600), 0, row, 224, row + 5).yellow, 0u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ink(overlay(s, 1344, 600), 0, row, 224, row + 5).yellow, 0u);
    set_status(s, "AGAIN");
    EXPECT_GT(ink(overlay(s, 1344, 600), 0, row, 224, row + 5).yellow, 0u);
    // The status line itself is white on the band's first rows.
    EXPECT_GT(ink(overlay(s, 1344, 600), 0, 49, 224, 54).white, 0u);
}

TEST(TopBar, GrassColumnRangeOnlyWhenItFits) {
    FakeClock clock;
    EditorState s = new_state(Config::defaults(), clock.clock());
    set_kind(s, AssetKind::Grass);
    s.status.reset();
    // 1920: "1-118" (28 cells) right-aligned from column 292 beside a 221-cell line.
    Grid g = overlay(s, 1920, 1200);
    EXPECT_GT(ink(g, 292, 109, 320, 114).grey, 0u);
    EXPECT_EQ(ink(g, 220, 109, 292, 114).grey, 0u);
    // 1344: "1-82" would need 221 + 22 + 2 > 224 cells, so it is left out.
    g = overlay(s, 1344, 600);
    EXPECT_EQ(ink(g, 0, 49, 224, 54).grey, 0u);
}

}  // namespace
}  // namespace zembrio::editor
