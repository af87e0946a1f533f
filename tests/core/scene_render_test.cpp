// The scene's backdrop layers and its composition into pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/blit.hpp"
#include "core/layer.hpp"
#include "core/png.hpp"
#include "core/scene.hpp"
#include "core/util/path_text.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;

Scene scene_of(std::uint64_t cols, std::uint64_t rows, const Config& config = Config::defaults()) {
    return Scene(config, cols, rows, 2, 3, {});
}

// A tile of cols × rows cells, each inked with a letter that tells its position.
BackdropTile lettered_tile(std::uint64_t cols, std::uint64_t rows) {
    BackdropTile t = Sprite::blank(cols, rows);
    for (std::uint64_t i = 0; i < cols * rows; ++i) {
        t.chars[i] = static_cast<char32_t>(U'a' + i % 26);
        t.colors[i] = Rgb{static_cast<std::uint8_t>(i), 7, 9};
    }
    return t;
}

std::vector<std::string> lines_starting(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : test::trace_lines()) {
        if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
}

TEST(BackdropLayers, RasteriseRepeatsTheTileAcrossTheScreenAndOneTileMore) {
    BackdropTile tile = Sprite::blank(3, 2);
    tile.chars = {U'a', U' ', U'c', U'd', U'e', U' '};
    const Grid g = BackdropLayer::rasterise(tile, 7, 2, 4, 5);
    EXPECT_EQ(g.cols, 10u);
    EXPECT_EQ(g.rows, 2u);
    EXPECT_EQ(g.cell_w, 4u);
    EXPECT_EQ(g.cell_h, 5u);
    const std::u32string row0(g.chars.begin(), g.chars.begin() + 10);
    const std::u32string row1(g.chars.begin() + 10, g.chars.end());
    EXPECT_EQ(row0, U"a ca ca ca");
    EXPECT_EQ(row1, U"de de de d");
    // Fewer band rows than tile rows: only those; more: the extra rows stay blank.
    EXPECT_EQ(BackdropLayer::rasterise(tile, 7, 1, 4, 5).rows, 1u);
    const Grid tall = BackdropLayer::rasterise(tile, 2, 4, 4, 5);
    EXPECT_EQ(std::u32string(tall.chars.begin() + 10, tall.chars.end()), U"          ");
    // No band rows still makes one blank row; a tile without columns repeats nothing.
    EXPECT_EQ(BackdropLayer::rasterise(tile, 7, 0, 4, 5).rows, 1u);
    const Grid empty = BackdropLayer::rasterise(Sprite{}, 5, 2, 1, 1);
    EXPECT_EQ(empty.cols, 6u);
    EXPECT_TRUE(std::all_of(empty.chars.begin(), empty.chars.end(), [](char32_t c) { return c == U' '; }));
}

TEST(BackdropLayers, InstallingTracesTheOfferAndTheStack) {
    Scene s = scene_of(40, 30);
    test::clear_trace();
    std::vector<BackdropTile> five(5, lettered_tile(4, 2));
    s.set_backdrops(five);
    ASSERT_EQ(s.backdrops.size(), 3u);
    EXPECT_EQ(s.backdrops[0].rate, 0.1f);
    EXPECT_EQ(s.backdrops[1].rate, 0.25f);
    EXPECT_EQ(s.backdrops[2].rate, 0.4f);
    EXPECT_EQ(lines_starting("scene: "),
              (std::vector<std::string>{
                  "scene: 5 backdrop layers offered, the model has rates for 3 \u2014 the rest are dropped",
                  "scene: 3 backdrop layers installed, "
                  "backdrop@0.1,backdrop@0.25,backdrop@0.4,grass@0,parade@1,hud@0"}));
    test::clear_trace();
    s.set_backdrops({});
    EXPECT_TRUE(s.backdrops.empty());
    EXPECT_EQ(lines_starting("scene: "),
              (std::vector<std::string>{"scene: 0 backdrop layers installed, grass@0,parade@1,hud@0"}));
}

TEST(BackdropLayers, LayerGridFitsAboveTheGrass) {
    // Grass row 24 on 30 rows: a 18-row tile keeps its 18 rows; on 10 rows (grass row 8) 8.
    Scene s = scene_of(40, 30);
    s.set_backdrops({lettered_tile(5, 18)});
    const BackdropLayer& layer = s.backdrops[0];
    EXPECT_EQ(layer.grid.cols, 45u);
    EXPECT_EQ(layer.grid.rows, 18u);
    EXPECT_EQ(layer.tile, lettered_tile(5, 18));
    Scene low = scene_of(40, 10);
    low.set_backdrops({lettered_tile(5, 18)});
    EXPECT_EQ(low.backdrops[0].grid.rows, 8u);
    // A resize rebuilds the grid from the kept tile.
    s.resize(60, 10, 2, 3);
    EXPECT_EQ(s.backdrops[0].grid.cols, 65u);
    EXPECT_EQ(s.backdrops[0].grid.rows, 8u);
    EXPECT_EQ(s.backdrops[0].rate, 0.1f);
}

TEST(BackdropLayers, BandsStackUpFromTheGrass) {
    struct Case {
        std::uint64_t rows;  // grass row = rows * 4 / 5
        std::vector<std::uint64_t> tile_rows;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> bands;  // (top, height)
    };
    const Case cases[] = {
        {360, {18, 18, 18}, {{234, 18}, {252, 18}, {270, 18}}},
        {25, {18, 18, 18}, {{0, 18}, {0, 18}, {2, 18}}},  // grass row 20: pushed against the top
        {360, {10, 30}, {{248, 10}, {258, 30}}},
        {1, {5}, {{0, 0}}},  // grass row 0: no room above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows");
        Scene s = scene_of(50, c.rows);
        std::vector<BackdropTile> tiles;
        for (auto r : c.tile_rows) tiles.push_back(lettered_tile(3, r));
        s.set_backdrops(tiles);
        const auto bands = s.backdrop_bands();
        ASSERT_EQ(bands.size(), c.bands.size());
        for (std::size_t k = 0; k < bands.size(); ++k) {
            EXPECT_EQ(bands[k].layer, &s.backdrops[k]);
            EXPECT_EQ(std::pair(bands[k].top, bands[k].height), c.bands[k]) << k;
            EXPECT_EQ(bands[k].rate, s.backdrops[k].rate);
        }
    }
}

TEST(BackdropLayers, AFailedPictureLeavesNoGap) {
    testing::TempDir dir;
    const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    const auto png_bytes = *png::encode_rgba(white, 4, 4);
    for (const char* name : {"b.png", "c.png"}) {
        std::ofstream(dir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png_bytes.data()),
                   static_cast<std::streamsize>(png_bytes.size()));
    }
    Config config = Config::defaults();
    config.backdrop = {{path_text(dir.path() / "a.png"), 160, 18},
                       {path_text(dir.path() / "b.png"), 8, 4},
                       {path_text(dir.path() / "c.png"), 6, 3}};
    Scene s = scene_of(100, 60, config);
    s.set_backdrops(load_backdrop_tiles(config.backdrop));
    ASSERT_EQ(s.backdrops.size(), 2u);
    EXPECT_EQ(s.backdrops[0].tile.cols, 8u);
    EXPECT_EQ(s.backdrops[0].rate, 0.1f);
    EXPECT_EQ(s.backdrops[1].tile.cols, 6u);
    EXPECT_EQ(s.backdrops[1].rate, 0.25f);
}

TEST(SceneBlitLayers, NightLayerFirstThenTheBandsAtTheirOffsets) {
    Config night = Config::defaults();
    night.sky.time_of_day = 0.1f;  // night factor 0.6
    Scene s = scene_of(200, 100, night);
    s.set_backdrops({lettered_tile(160, 18), lettered_tile(7, 4)});
    s.distance = 1000.0;
    const auto layers = s.blit_layers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].grid, &s.night);
    EXPECT_EQ(layers[0].top, 0);
    EXPECT_EQ(layers[0].rows, s.night.rows);
    EXPECT_EQ(layers[0].x, 0);
    // Layer 0: 0.1 × 1000 = 100 cells, within its 160-column tile: -200 pixels. Layer 1:
    // 250 mod 7 = 5 cells: -10 pixels.
    EXPECT_EQ(layers[1].grid, &s.backdrops[0].grid);
    EXPECT_EQ(layers[1].x, -200);
    EXPECT_EQ(layers[2].x, -10);
    const auto bands = s.backdrop_bands();
    EXPECT_EQ(layers[1].top, static_cast<std::int64_t>(bands[0].top));
    EXPECT_EQ(layers[1].rows, bands[0].height);
    EXPECT_EQ(layers[2].top, static_cast<std::int64_t>(bands[1].top));

    // By day, or with the sky off, there is no night layer.
    for (auto [enabled, time] : {std::pair{true, 0.5f}, std::pair{false, 0.0f}}) {
        Config c = Config::defaults();
        c.sky.enabled = enabled;
        c.sky.time_of_day = time;
        Scene d = scene_of(200, 100, c);
        d.set_backdrops({lettered_tile(5, 5)});
        const auto l = d.blit_layers();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].grid, &d.backdrops[0].grid);
        EXPECT_EQ(l[0].x, 0);  // at distance 0
    }
}

// The scene frame is blit_frame with the scene's grids, sky rows, layers, message overlay
// and sub-cell shift.
TEST(SceneRenderToPixmap, ComposesTheSceneGridsWithTheShiftAndOverlay) {
    Config config = Config::defaults();
    config.message.text = "  HI  ";
    config.sky.time_of_day = 0.05f;
    Scene s = scene_of(120, 60, config);
    s.set_backdrops({lettered_tile(9, 6)});
    s.tick(1.0f / 30.0f);
    s.distance = 37.0;
    s.parade.head_x = 10.75f;
    s.parade.lags[0] = 0.0f;
    s.render_grids();

    auto font = Font::create(2, 3);
    ASSERT_TRUE(font.has_value());
    Pixmap got(240, 180);
    s.render_to_pixmap(*font, got);

    const auto placement = s.message_placement("HI");
    ASSERT_TRUE(placement.has_value());
    ASSERT_GE(placement->row, 0);
    ASSERT_TRUE(s.sky_rows.has_value());
    Pixmap want(240, 180);
    const auto layers = s.blit_layers();
    ASSERT_EQ(layers.size(), 2u);  // night and the backdrop
    blit::blit_frame(want, *font, s.grid, /*shift=*/1, 48, std::span<const Rgb>(*s.sky_rows), layers,
                     BlitLayer{&s.hud, placement->row, 5, 0});
    EXPECT_TRUE(got.data == want.data);

    // Without a message there is no overlay.
    s.config.message.text = " ";
    s.content_layers = content_layers(s.config);
    s.render_to_pixmap(*font, got);
    blit::blit_frame(want, *font, s.grid, 1, 48, std::span<const Rgb>(*s.sky_rows), layers, std::nullopt);
    EXPECT_TRUE(got.data == want.data);
}

TEST(SceneRenderToPixmap, TracesTheFrameStats) {
    Scene s = scene_of(40, 20);
    s.tick(1.0f / 30.0f);
    auto font = Font::create(2, 3);
    Pixmap p(80, 60);
    test::clear_trace();
    s.render_to_pixmap(*font, p);
    const auto lines = lines_starting("blit ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("blit rows_walked=")) << lines[0];
}

}  // namespace
}  // namespace zembrio
