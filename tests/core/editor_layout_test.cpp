// The editor's layout at several window sizes and the targets that pointer positions hit
// in every mode.
#include "core/editor/layout.hpp"

#include <gtest/gtest.h>

#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// Computes the editor's regions from a window size and a state, then asks which target a pixel
// falls on. EditorLayout::compute gives the rectangles, row counts and clamped scrolls, and
// hit_test reads that layout together with the same state, whose mode, open dropdown and lists
// decide what a position means. The tests set state fields directly and handle no pointer events.
// Most numbers follow from cells of 16 × 24 pixels and a body that starts at y 96 in all but very
// low windows.
struct LayoutCase {
    std::uint32_t w, h;
    EditorMode mode;
    std::uint64_t body_rows, band_y, canvas_y, canvas_w, visible_cols, settings_rows, name_w;
    // Signed, because the button lies 774 pixels left of the window's right edge: 1344 gives 570,
    // but 100 gives −674.
    std::int64_t cfg_x;
    std::uint32_t button_w;  // the CFG button, 120 capped at the width
};

class LayoutSizes : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutSizes, RegionsFollowTheWindowSize) {
    const LayoutCase c = GetParam();
    EditorState s = new_state(Config::defaults(), {});
    // The mode must be set before the layout is computed, since the side strip is 32 pixels wide
    // in DRAW and 128 in TRK, which moves the canvas edge from 1312 to 1216.
    s.mode = c.mode;
    const EditorLayout l = EditorLayout::compute(c.w, c.h, s);
    EXPECT_EQ(l.body_rows, c.body_rows);
    // The band keeps its height of 110 even when the window is lower than that, as in the 100 × 50
    // case.
    EXPECT_EQ(l.status_band, (EditorRect{0, static_cast<std::int64_t>(c.band_y), c.w, 110}));
    EXPECT_EQ(l.canvas_view.y, static_cast<std::int64_t>(c.canvas_y));
    EXPECT_EQ(l.canvas_view.w, c.canvas_w);
    EXPECT_EQ(l.canvas_view.h, 24 * c.body_rows);
    EXPECT_EQ(l.side_strip.x, static_cast<std::int64_t>(c.canvas_w));
    EXPECT_EQ(l.visible_cols, c.visible_cols);
    // One less than the body rows, as the settings' header line takes a row, but not below 0: 16
    // gives 15, and both 1 and 0 give 0.
    EXPECT_EQ(l.settings_rows, c.settings_rows);
    // The name field takes the width left over, with a minimum of 156: 1920 gives 732, while 1344
    // and anything narrower give 156.
    EXPECT_EQ(l.name_field, (EditorRect{402, 0, static_cast<std::uint32_t>(c.name_w), 80}));
    EXPECT_EQ(l.cfg_button, (EditorRect{c.cfg_x, 0, c.button_w, 80}));
    EXPECT_EQ(l.save.x, static_cast<std::int64_t>(c.w) - 156);
}

// Worked by hand from the window size: T = min(H / 24, 4), band at (max(H / 10, 11) − 11) × 10,
// J = min(band / 24 (4 when below T), H / 24) − T, P = (W − strip) rounded down to 16.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LayoutSizes,
    ::testing::Values(LayoutCase{1344, 600, EditorMode::DRAW, 16, 490, 96, 1312, 82, 15, 156, 570, 120},
                      LayoutCase{1344, 600, EditorMode::TRK, 16, 490, 96, 1216, 76, 15, 156, 570, 120},
                      LayoutCase{1920, 1200, EditorMode::DRAW, 41, 1090, 96, 1888, 118, 40, 732, 1146, 120},
                      LayoutCase{1345, 601, EditorMode::CFG, 16, 490, 96, 1312, 82, 15, 157, 571, 120},
                      LayoutCase{1344, 359, EditorMode::DRAW, 6, 240, 96, 1312, 82, 5, 156, 570, 120},
                      LayoutCase{1344, 250, EditorMode::DRAW, 1, 140, 96, 1312, 82, 0, 156, 570, 120},
                      LayoutCase{100, 50, EditorMode::DRAW, 0, 0, 48, 64, 4, 0, 156, -674, 100},
                      LayoutCase{10, 5, EditorMode::TRK, 0, 0, 0, 0, 0, 0, 156, -764, 10}));

TEST(Layout, ScrollsAreClampedToTheContent) {
    EditorState s = new_state(Config::defaults(), {});
    // The state may hold scrolls far beyond the content. The layout carries the clamped values,
    // and the state keeps its own, so the larger window below clamps the same 100 anew.
    s.scroll_x = 1000;
    s.scroll_y = 1000;
    s.cfg.scroll = 100;
    EditorLayout l = EditorLayout::compute(1344, 600, s);
    EXPECT_EQ(l.scroll_x, 150u - 82u);
    EXPECT_EQ(l.scroll_y, 70u - 16u);  // a big sprite draws 70 rows
    EXPECT_EQ(l.settings_scroll, 37u - 15u);
    l = EditorLayout::compute(1920, 1200, s);
    EXPECT_EQ(l.settings_scroll, 0u);  // 40 rows show all 37
    s.mode = EditorMode::TRK;
    s.trk.strip_len = 100;
    l = EditorLayout::compute(1344, 600, s);
    // The track strip is as wide as its steps, not the 150 columns of the sprite, and it does not
    // scroll vertically, so the 1000 in scroll_y becomes 0.
    EXPECT_EQ(l.scroll_x, 100u - 76u);
    EXPECT_EQ(l.scroll_y, 0u);
}

TEST(Layout, AssignListsAndClear) {
    EditorState s = new_state(Config::defaults(), {});
    EditorLayout l = EditorLayout::compute(1344, 600, s);
    EXPECT_EQ(l.target_list, (EditorRect{0, 96, 224, 384}));
    EXPECT_EQ(l.asset_list, (EditorRect{224, 96, 1088, 384}));
    // 16 rows cannot show 19 targets, so CLEAR takes the last row and covers whatever target would
    // be there. With 41 rows it moves directly under the 19th target.
    EXPECT_EQ(l.clear, (EditorRect{0, 96 + 24 * 15, 224, 24}));
    l = EditorLayout::compute(1920, 1200, s);
    EXPECT_EQ(l.clear.y, 96 + 24 * 19);
}

struct HitCase {
    const char* what;
    std::int64_t x, y;
    EditorHit hit;
};

// One layout serves all cases of a call, so a test that changes the state has to call this again.
// The text in each case appears only in the failure message.
void expect_hits(const EditorState& s, std::uint32_t w, std::uint32_t h, const std::vector<HitCase>& cases) {
    const EditorLayout l = EditorLayout::compute(w, h, s);
    for (const auto& c : cases) EXPECT_EQ(hit_test(l, s, c.x, c.y), c.hit) << c.what << " at " << w << "x" << h;
}

TEST(HitTest, DrawAt1344x600) {
    EditorState s = new_state(Config::defaults(), {});
    // Several cases sit on the last or first pixel of a region: DRAW ends at 1187 because SAVE
    // starts at 1344 − 156 = 1188, and pixel 1311, 479 is cell 1311 / 16 = 81, (479 − 96) / 24 =
    // 15.
    expect_hits(s, 1344, 600,
                {{"kind header", 5, 5, hit::DropdownHeader{0}},
                 {"gap between headers", 122, 5, hit::Nothing{}},
                 {"element header", 389, 79, hit::DropdownHeader{3}},
                 {"name field", 402, 0, hit::NameField{}},
                 {"CFG", 570, 10, hit::CfgButton{}},
                 {"TRK", 689 + 1, 10, hit::TrkButton{}},
                 {"ASSIGN", 810, 10, hit::AssignButton{}},
                 {"DRAW", 1187, 79, hit::DrawButton{}},
                 {"SAVE", 1188, 0, hit::Save{}},
                 {"below the controls", 600, 85, hit::Nothing{}},
                 {"first tool", 1312, 96, hit::Tool{0}},
                 {"last row of the strip", 1343, 96 + 24 * 15, hit::Tool{15}},
                 {"below the strip", 1320, 96 + 24 * 16, hit::Nothing{}},
                 {"first cell", 0, 96, hit::Cell{0, 0}},
                 {"cell 81, 15", 1311, 479, hit::Cell{81, 15}},
                 {"status band", 10, 500, hit::Nothing{}}});
    // The strip is one list of 19 tools, a gap and the colours. Scrolled by 12, row 6 is entry 18,
    // the last tool, row 7 is the gap and row 8 is entry 20, the first colour.
    s.side_scroll = 12;
    s.scroll_x = 10;
    expect_hits(s, 1344, 600,
                {{"last tool after scrolling", 1312, 96 + 24 * 6, hit::Tool{18}},
                 {"gap between tools and colours", 1312, 96 + 24 * 7, hit::Nothing{}},
                 {"first colour", 1312, 96 + 24 * 8, hit::Colour{0}},
                 {"last colour", 1312, 96 + 24 * 15, hit::Colour{7}},
                 {"scrolled cell", 16, 96, hit::Cell{11, 0}}});
}

TEST(HitTest, OpenDropdownOptions) {
    EditorState s = new_state(Config::defaults(), {});
    s.open_dropdown = 0;
    // Options are 50 pixels high and start at 90, ten below the header. Four of them end at 289,
    // so y 290 reaches the canvas again at row (290 − 96) / 24 = 8.
    expect_hits(s, 1344, 600,
                {{"gap under the header", 10, 85, hit::Nothing{}},
                 {"first option", 10, 90, hit::DropdownOption{0, 0}},
                 {"first option's end", 119, 139, hit::DropdownOption{0, 0}},
                 {"last option", 10, 90 + 150 + 49, hit::DropdownOption{0, 3}},
                 {"past the options: the canvas", 10, 90 + 200, hit::Cell{0, 8}},
                 {"right of the list", 120, 100, hit::Cell{7, 0}},
                 {"another header", 130, 10, hit::DropdownHeader{1}}});
    s.open_dropdown = 3;
    set_kind(s, AssetKind::Grass);
    expect_hits(s, 1344, 600, {{"grass has no element list", 310, 100, hit::Cell{19, 0}}});
}

TEST(HitTest, CanvasShapes) {
    Config config = Config::defaults();
    config.balloons.balloon_radius_rows = 4;  // a disc of 13 × 9
    EditorState s = new_state(config, {});
    set_size(s, SIZE_SMALL);
    // Column 75 starts at x 1200, still inside the 1312 pixels of the canvas view, so it is the
    // drawing's width that refuses it.
    expect_hits(s, 1344, 600,
                {{"small sprite column 74", 74 * 16, 96, hit::Cell{74, 0}},
                 {"beyond 75 columns", 75 * 16, 96, hit::Nothing{}}});
    set_kind(s, AssetKind::Balloon);
    // The radius of 4 gives rows 0 to 8, with the centre at 6, 4. The corner lies inside the 13 ×
    // 9 box but outside the disc, so the box alone does not decide.
    expect_hits(s, 1344, 600,
                {{"disc centre", 6 * 16, 96 + 4 * 24, hit::Cell{6, 4}},
                 {"disc corner", 0, 96, hit::Nothing{}},
                 {"past the disc's rows", 6 * 16, 96 + 9 * 24, hit::Nothing{}}});
    set_kind(s, AssetKind::Grass);
    expect_hits(s, 1344, 600, {{"grass below its tile", 16, 96 + 10 * 24, hit::Cell{1, 10}}});
}

TEST(HitTest, AssignTargetsClearAndAssets) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::ASSIGN;
    s.assign.assets = {{"a", std::nullopt}, {"b", std::nullopt}};
    s.open_dropdown = 0;  // a top-bar list does not matter here
    // CLEAR wins the 16th row over target 15, which can then be reached only by scrolling. Of the
    // top bar, the DRAW button still answers here, while the headers and SAVE do not.
    expect_hits(s, 1344, 600,
                {{"first target", 0, 96, hit::Target{0}},
                 {"15th target", 223, 96 + 24 * 14, hit::Target{14}},
                 {"CLEAR on the 16th row", 10, 96 + 24 * 15, hit::Clear{}},
                 {"first asset", 224, 96, hit::Asset{0}},
                 {"second asset", 1000, 96 + 24, hit::Asset{1}},
                 {"past the assets", 1000, 96 + 48, hit::Nothing{}},
                 {"headers hit nothing", 5, 5, hit::Nothing{}},
                 {"SAVE hits nothing", 1200, 5, hit::Nothing{}},
                 {"DRAW button", 1100, 5, hit::DrawButton{}}});
    expect_hits(s, 1920, 1200,
                {{"19th target", 0, 96 + 24 * 18, hit::Target{18}},
                 {"CLEAR below it", 0, 96 + 24 * 19, hit::Clear{}},
                 {"below CLEAR", 0, 96 + 24 * 20, hit::Nothing{}}});
    s.assign.target_scroll = 3;
    expect_hits(s, 1344, 600, {{"scrolled target", 0, 96, hit::Target{3}}});
}

TEST(HitTest, SettingsRowsAndOpenDropdown) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::CFG;
    // Setting i is on the line at 120 + 24 × i, below the fixed header line. Only the value
    // column, x 288 to 767, responds; the label beside it does not.
    expect_hits(s, 1344, 600,
                {{"header line", 300, 96, hit::Nothing{}},
                 {"label of LOOP SECONDS", 287, 120, hit::Nothing{}},
                 {"LOOP SECONDS slider", 288, 120, hit::SettingSlider{0}},
                 {"FPS CAP value end", 767, 144, hit::SettingSlider{1}},
                 {"right of the value column", 768, 144, hit::Nothing{}},
                 {"EXIT HINT", 300, 96 + 24 * 4, hit::SettingText{3}},
                 {"HINT CORNER", 300, 96 + 24 * 5, hit::SettingDropdown{4}},
                 {"BALLOON RADIUS", 300, 96 + 24 * 8, hit::SettingSlider{7}},
                 {"PENDULUM PERIOD on the 15th line", 300, 96 + 24 * 15 + 23, hit::SettingSlider{14}},
                 {"beyond the 15 lines", 300, 96 + 24 * 16, hit::Nothing{}}});
    // 37 settings less 15 visible lines leave 22, which puts setting 36 on the bottom line.
    s.cfg.scroll = 30;  // clamped to 22
    expect_hits(s, 1344, 600,
                {{"first line after scrolling", 300, 120, hit::SettingSlider{22}},
                 {"RESET, the last row", 300, 96 + 24 * 15, hit::SettingAction{36}}});
    s.cfg.scroll = 0;
    // The 48 is the header line plus the setting's own row, so the options cover the rows below
    // it. Past its two options, y 288 is an ordinary row again: (288 − 120) / 24 = 7.
    s.cfg.open_dropdown = 4;  // HINT CORNER on line 4: options from 96 + 96 + 48
    expect_hits(s, 1344, 600,
                {{"option 0", 300, 240, hit::SettingOption{4, 0}},
                 {"option 1", 300, 264 + 23, hit::SettingOption{4, 1}},
                 {"past the options", 300, 288, hit::SettingSlider{7}},
                 {"the label column beside", 100, 240, hit::Nothing{}}});
    s.cfg.scroll = 10;
    // The body ends at 96 + 16 × 24 = 480, so option 3 fills 456 to 479 and a further option gets
    // no target.
    s.cfg.open_dropdown = 20;  // WEATHER on line 10: options from 96 + 240 + 48 = 384
    expect_hits(s, 1344, 600,
                {{"WEATHER option 3 ends at the bottom", 300, 384 + 72, hit::SettingOption{20, 3}},
                 {"option 4 would pass the bottom", 300, 480, hit::Nothing{}}});
    s.cfg.open_dropdown = 4;  // above the visible rows: no options
    expect_hits(s, 1344, 600, {{"hidden dropdown", 300, 120, hit::SettingSlider{10}}});
}

TEST(HitTest, TrackStripPaletteAndTracks) {
    EditorState s = new_state(Config::defaults(), {});
    s.mode = EditorMode::TRK;
    s.trk.strip_len = 10;
    s.trk.track_names = {"one", "two"};
    // The strip ends with its steps, not with the view: 10 steps reach x 159, so 160 hits nothing.
    // At the side, 12 notes and a gap row come before the tracks, which puts track i on row 13 +
    // i. SAVE and the name field work here, unlike the dropdown headers.
    expect_hits(s, 1344, 600,
                {{"NOTES row", 0, 96, hit::Nothing{}},
                 {"step 0", 0, 120, hit::StripStep{0}},
                 {"step 9", 9 * 16 + 15, 143, hit::StripStep{9}},
                 {"beyond the strip", 10 * 16, 130, hit::Nothing{}},
                 {"ruler row", 0, 144, hit::Nothing{}},
                 {"palette C3", 1216, 96, hit::PaletteNote{0}},
                 {"palette B3", 1343, 96 + 24 * 11, hit::PaletteNote{11}},
                 {"gap row", 1216, 96 + 24 * 12, hit::Nothing{}},
                 {"first track", 1216, 96 + 24 * 13, hit::Track{0}},
                 {"second track", 1216, 96 + 24 * 14, hit::Track{1}},
                 {"past the tracks", 1216, 96 + 24 * 15, hit::Nothing{}},
                 {"SAVE", 1200, 5, hit::Save{}},
                 {"name field", 500, 5, hit::NameField{}},
                 {"headers hit nothing", 5, 5, hit::Nothing{}}});
}

}  // namespace
}  // namespace zembrio::editor
