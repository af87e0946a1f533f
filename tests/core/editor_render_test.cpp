// The body of each mode in the base grid: canvas dots and outline, the reference duck,
// the lists of ASSIGN, the settings rows, the note lane and the side strip.
#include "core/editor/render.hpp"

#include <gtest/gtest.h>

#include "core/editor/note_strip.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/editor/text.hpp"
#include "core/editor/top_bar.hpp"
#include "core/util/text.hpp"
#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

Grid body(const EditorState& s, std::uint32_t w = 1344, std::uint32_t h = 600) {
    Grid g(w / 16, h / 24, 16, 24);
    render_body(g, EditorLayout::compute(w, h, s), s);
    return g;
}

char32_t at(const Grid& g, std::uint64_t c, std::uint64_t r) { return g.chars[r * g.cols + c]; }
Rgb colour(const Grid& g, std::uint64_t c, std::uint64_t r) { return g.colors[r * g.cols + c]; }

std::string row_text(const Grid& g, std::uint64_t r, std::uint64_t c0, std::uint64_t n) {
    std::u32string out;
    for (std::uint64_t c = c0; c < std::min(c0 + n, g.cols); ++c) out.push_back(at(g, c, r));
    return text::encode_utf8(out);
}

TEST(RenderDraw, OutlineDotsAndPaintedCells) {
    EditorState s = new_state(Config::defaults(), {});
    s.canvas.chars[0] = U'#';  // a painted corner replaces the outline
    s.canvas.colors[0] = {255, 80, 80};
    const Grid g = body(s);
    // Body from base row 4; the canvas view 82 columns: only the left outline shows.
    EXPECT_EQ(at(g, 0, 4), U'#');
    EXPECT_EQ(colour(g, 0, 4), (Rgb{255, 80, 80}));
    EXPECT_EQ(at(g, 1, 4), U'-');
    EXPECT_EQ(at(g, 0, 5), U'|');
    EXPECT_EQ(at(g, 2, 6), U'.');
    EXPECT_EQ(colour(g, 2, 6), (Rgb{64, 64, 64}));
    EXPECT_EQ(at(g, 3, 6), U' ');
    EXPECT_EQ(at(g, 81, 4), U'-');  // column 81 of 150: no right edge in view
    // Scrolled right and down: no left column, no top edge.
    s.scroll_x = 5;
    s.scroll_y = 3;
    const Grid scrolled = body(s);
    EXPECT_EQ(at(scrolled, 0, 4), U' ');  // content (5, 3): odd column
    EXPECT_EQ(at(scrolled, 1, 5), U'.');  // content (6, 4)
}

TEST(RenderDraw, SmallSpriteOutlineAndDecorationDuck) {
    EditorState s = new_state(Config::defaults(), {});
    set_size(s, SIZE_SMALL);
    Grid g = body(s);
    EXPECT_EQ(at(g, 74, 4), U'+');
    EXPECT_EQ(at(g, 75, 4), U' ');
    EXPECT_EQ(at(g, 74, 5), U'|');
    set_kind(s, AssetKind::Decoration);
    set_size(s, SIZE_BIG);
    g = body(s);
    std::size_t duck = 0;
    for (std::size_t i = 0; i < g.chars.size(); ++i) duck += g.colors[i] == Rgb{51, 44, 16} ? 1 : 0;
    EXPECT_GT(duck, 0u);
    set_kind(s, AssetKind::Sprite);
    g = body(s);
    for (std::size_t i = 0; i < g.chars.size(); ++i) ASSERT_NE(g.colors[i], (Rgb{51, 44, 16}));
}

TEST(RenderDraw, GrassAndBalloonDots) {
    Config config = Config::defaults();
    config.balloons.balloon_radius_rows = 8;  // a 25 × 17 disc
    EditorState s = new_state(config, {});
    set_kind(s, AssetKind::Grass);
    Grid g = body(s);
    EXPECT_EQ(at(g, 2, 4 + 2), U'.');
    EXPECT_EQ(at(g, 0, 4 + 3), U'+');
    EXPECT_EQ(at(g, 2, 4 + 4), U' ');  // below the 4-row tile
    set_kind(s, AssetKind::Balloon);
    g = body(s);
    EXPECT_EQ(at(g, 12, 4 + 8), U'.');  // the disc's centre
    EXPECT_EQ(at(g, 2, 4 + 0), U'-');   // outside the disc only the outline
    EXPECT_EQ(at(g, 2, 4 + 2), U' ');   // (10 / 12)² + (6 / 8)² > 1
}

TEST(RenderDraw, SideStripToolsAndColours) {
    EditorState s = new_state(Config::defaults(), {});
    s.colour = 2;
    const Grid g = body(s, 1344, 1200);  // 41 body rows: the whole strip
    EXPECT_EQ(at(g, 83, 4), U'X');       // tool 0
    EXPECT_EQ(at(g, 82, 5), U'>');       // tool 1 is current
    EXPECT_EQ(at(g, 83, 4 + 18), U'#');
    EXPECT_EQ(at(g, 83, 4 + 19), U'-');
    EXPECT_EQ(colour(g, 83, 4 + 19), GREY);
    EXPECT_EQ(colour(g, 83, 4 + 22), (Rgb{80, 255, 80}));
    EXPECT_EQ(at(g, 82, 4 + 22), U'>');
    EXPECT_EQ(at(g, 83, 4 + 28), U' ');
}

TEST(RenderAssign, FifteenTargetsClearAndNoAssets) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::ASSIGN;
    s.assign.target = 1;
    const Grid g = body(s);
    EXPECT_EQ(row_text(g, 4, 0, 7), " BIG 1 ");
    EXPECT_EQ(row_text(g, 5, 0, 7), ">BIG 2 ");
    EXPECT_EQ(colour(g, 1, 5), WHITE);
    EXPECT_EQ(colour(g, 1, 4), GREY);
    EXPECT_EQ(row_text(g, 4 + 14, 0, 11), " BALLOON 4 ");
    EXPECT_EQ(row_text(g, 4 + 15, 0, 7), " CLEAR ");
    EXPECT_EQ(row_text(g, 4, 14, 15), " NO ASSETS YET ");
    EXPECT_EQ(colour(g, 15, 4), GREY);
    s.assign.assets = {{"a-very-long-asset-name-here", std::nullopt}};
    EXPECT_EQ(row_text(body(s), 4, 15, 5), "a-ver");
}

TEST(RenderCfg, HeaderRowsSlidersAndDropdown) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::CFG;
    s.cfg.cursor = 1;
    s.config.fps_cap = 5;  // the minimum: the knob in the first track cell
    s.config.max_cols = 8192;
    Grid g = body(s);
    EXPECT_EQ(row_text(g, 4, 1, 54), "SETTINGS - CLICK A VALUE TO CHANGE IT  ROWS 1-15 OF 37");
    EXPECT_EQ(row_text(g, 6, 0, 8), ">FPS CAP");
    EXPECT_EQ(row_text(g, 6, 18, 18), "|-----------------");
    EXPECT_EQ(row_text(g, 6, 36, 2), "5 ");
    EXPECT_EQ(row_text(g, 6, 49, 3), "FPS");
    EXPECT_EQ(colour(g, 49, 6), GREY);
    EXPECT_EQ(row_text(g, 7, 18, 18), "-----------------|");
    EXPECT_EQ(colour(g, 1, 7), GREY);
    EXPECT_EQ(row_text(g, 9, 18, 12), "bottom-right");  // HINT CORNER, no slider
    // WEATHER (row 20) opened on the last lines: the options that fit, over the rows below.
    s.cfg.scroll = 10;
    s.cfg.open_dropdown = 20;
    g = body(s);
    EXPECT_EQ(row_text(g, 4 + 1 + 10, 1, 7), "WEATHER");
    EXPECT_EQ(row_text(g, 4 + 12, 18, 5), "> off");
    EXPECT_EQ(row_text(g, 4 + 13, 18, 6), "  auto");
    EXPECT_EQ(row_text(g, 4 + 15, 18, 6), "  snow");
    EXPECT_EQ(row_text(g, 4 + 16, 18, 6), "      ");  // "wind" would pass the panel's bottom
}

TEST(RenderTrk, LaneRulerAndSideStrip) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::TRK;
    s.trk.strip_len = 4;
    s.trk.notes = {{1, Note{49, 1, 100}}, {3, Note{70, 1, 100}}};
    s.trk.track_names = {"tune", "other-long-name"};
    s.trk.track_name = "tune";
    s.trk.palette = 2;
    const Grid g = body(s, 1344, 1200);
    EXPECT_EQ(row_text(g, 4, 0, 6), "NOTES ");
    EXPECT_EQ(colour(g, 0, 4), GREY);
    EXPECT_EQ(row_text(g, 5, 0, 5), " # # ");
    EXPECT_EQ(colour(g, 1, 5), (Rgb{80, 255, 80}));
    EXPECT_EQ(colour(g, 3, 5), (Rgb{255, 80, 80}));  // outside 48..59: the colour of 48
    EXPECT_EQ(row_text(g, 6, 0, 5), "[--] ");
    EXPECT_EQ(colour(g, 0, 6), WHITE);
    EXPECT_EQ(colour(g, 3, 6), YELLOW);
    EXPECT_EQ(row_text(g, 4, 76, 4), " C3 ");
    EXPECT_EQ(colour(g, 77, 4), (Rgb{255, 80, 80}));
    EXPECT_EQ(row_text(g, 5, 76, 4), " C#3");
    EXPECT_EQ(row_text(g, 6, 76, 3), ">D3");
    EXPECT_EQ(row_text(g, 4 + 12, 76, 2), " -");
    EXPECT_EQ(row_text(g, 4 + 13, 76, 5), ">tune");
    EXPECT_EQ(row_text(g, 4 + 14, 76, 8), " other--");  // seven cells: six characters and a dash
    EXPECT_EQ(colour(g, 77, 4 + 14), GREY);
}

}  // namespace
}  // namespace zembrio::editor
