/*
 * Tests the recorders that turn a configuration into a blob or into RGBA frames, along with the
 * choice of format, the frame reduction and the limits around them. For blobs the proof is a
 * replay: a second Scene is built from the same exported configuration, rendered once and ticked
 * in equal steps, and each decoded frame must equal its grid. That only works if set-up, order and
 * step size match the recorder's. The pixel reduction is instead checked against sums worked out
 * in the test, and repeated recordings are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/blit.hpp"
#include "core/export/frames.hpp"
#include "core/layer.hpp"
#include "core/scene.hpp"
#include "tests/core/blob_reader.hpp"
#include "tests/core/export_fixtures.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

TEST(ExportFormat, ChosenByTheLastComponentsExtension) {
    struct Case {
        const char* path;
        ExportFormat format;
    };
    // Letter case is ignored and only the last extension counts, so a.gif.zip is a package. A name
    // that merely starts with a dot has no extension, and dir.gif/ ends in an empty component.
    // What is neither page nor GIF falls back to the package.
    const std::vector<Case> cases = {
        {"out.html", ExportFormat::Page},    {"OUT.HTM", ExportFormat::Page},
        {"a/b.HtMl", ExportFormat::Page},    {"x.gif", ExportFormat::Gif},
        {"x.GIF", ExportFormat::Gif},        {"x.zip", ExportFormat::Package},
        {".html", ExportFormat::Package},    {"html", ExportFormat::Package},
        {"x.", ExportFormat::Package},       {"..", ExportFormat::Package},
        {"dir.gif/", ExportFormat::Package}, {"a.gif.zip", ExportFormat::Package},
        {"a.zip.gif", ExportFormat::Gif},    {"", ExportFormat::Package},
    };
    for (const Case& c : cases) EXPECT_EQ(exports::format_for_path(c.path), c.format) << c.path;
}

TEST(ExportConfig, DefaultOrBlankHintBecomesTheExportHint) {
    struct Case {
        const char* hint;
        const char* recorded;
    };
    // The comparison ignores letter case and outer blanks, and U+3000, the ideographic space,
    // counts as blank. A hint of the user's own is passed on untouched, outer spaces included.
    const std::vector<Case> cases = {
        {"press ESC to exit", "MADE WITH ZEMBRIO"},
        {"  PRESS esc TO EXIT \t", "MADE WITH ZEMBRIO"},
        {"", "MADE WITH ZEMBRIO"},
        {" \u3000 ", "MADE WITH ZEMBRIO"},
        {"press ESC to exit now", "press ESC to exit now"},
        {" my hint ", " my hint "},
    };
    for (const Case& c : cases) {
        Config config = Config::defaults();
        config.exit_hint = c.hint;
        EXPECT_EQ(frames::export_config(config).exit_hint, c.recorded) << c.hint;
    }
}

TEST(Recorders, FrameCountAndRateLimits) {
    const Config config = Config::defaults();
    auto none = frames::record_blob(config, 0, 12, {}, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "config error: a recording needs at least one frame");
    // 3600 frames is the most a recording may have, so 3601 is the first count refused.
    auto over = frames::record_rgba(config, 3601, 12, 2, {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "config error: 3601 frames is over the 3600 frame limit");
    // The blob's rate field is 16 bits: a larger rate is refused, never narrowed.
    auto fast = frames::record_blob(config, 1, 65536, {}, std::nullopt);
    ASSERT_FALSE(fast);
    EXPECT_EQ(fast.error().to_string(), "config error: 65536 fps is over the page's 65535 fps limit");
    // The largest rate that fits is still accepted, which pins the limit from both sides.
    auto fastest = frames::record_blob(config, 1, 65535, {}, std::nullopt);
    ASSERT_TRUE(fastest) << fastest.error().to_string();
    EXPECT_EQ(fastest->fps, 65535u);
    // A rate of 0 gives a step of one second, so there is no division by zero.
    EXPECT_EQ(frames::frame_time(0), 1.0f);
    EXPECT_EQ(frames::frame_time(12), 1.0f / 12.0f);
}

TEST(Recorders, GeometryFollowsMaxCols) {
    Config config = Config::defaults();
    config.max_cols = 4096;
    // The configured width is held between 8 and 960 columns, so 4096 comes down and 5 goes up.
    EXPECT_EQ(frames::recording_cols(config), 960u);
    config.max_cols = 5;
    EXPECT_EQ(frames::recording_cols(config), 8u);
    auto narrow = frames::record_rgba(config, 1, 12, 1, {});
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->size(), 1u);
    // 8 columns of 2 pixels give 16, and 360 rows of 3 pixels give 1080; the factor of 1 leaves
    // both as they are.
    EXPECT_EQ((*narrow)[0].width, 16u);
    EXPECT_EQ((*narrow)[0].height, 1080u);
}

// Bytes vary by channel and by pixel, so a block read from the wrong place is likely to give
// another sum. Byte 5 is 5 × 37 + 1 × 11 = 196. Alpha varies as well, which is what makes the
// checks for 255 below mean something.
Pixmap pattern(std::uint32_t w, std::uint32_t h) {
    Pixmap p(w, h);
    for (std::size_t k = 0; k < p.data.size(); ++k)
        p.data[k] = static_cast<std::uint8_t>((k * 37 + k / 4 * 11) % 251);
    return p;
}

TEST(Downscale, BlocksAverageAndRemaindersDrop) {
    EXPECT_EQ(frames::downscale(pattern(1920, 1080), 2).width, 960u);
    EXPECT_EQ(frames::downscale(pattern(1920, 1080), 2).height, 540u);
    const Pixmap p = pattern(5, 3);
    // Factors 1 and 0 hand the picture back as it is, with its alpha left alone.
    EXPECT_EQ(frames::downscale(p, 1).data, p.data);
    EXPECT_EQ(frames::downscale(p, 0).data, p.data);
    // 5 × 3 by 2: 2 × 1, the fifth column and third row dropped.
    const Pixmap half = frames::downscale(p, 2);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    for (std::uint32_t j = 0; j < 2; ++j) {
        for (int ch = 0; ch < 3; ++ch) {
            // The mean is rounded down. For the first red value the four bytes are 0, 159, 42 and
            // 201; they add up to 402, and 402 / 4 gives 100.
            unsigned sum = 0;
            for (std::uint32_t y = 0; y < 2; ++y)
                for (std::uint32_t x = 2 * j; x < 2 * j + 2; ++x) sum += p.data[(y * 5 + x) * 4 + ch];
            EXPECT_EQ(half.data[j * 4 + ch], sum / 4);
        }
        EXPECT_EQ(half.data[j * 4 + 3], 255);
    }
    // 5 × 5 by 7: one pixel averaging all 25.
    const Pixmap q = pattern(5, 5);
    // 5 / 7 is 0, but a side never drops below one pixel, so the single block is cut to the
    // picture and covers it whole.
    const Pixmap one = frames::downscale(q, 7);
    ASSERT_EQ(one.width, 1u);
    ASSERT_EQ(one.height, 1u);
    for (int ch = 0; ch < 3; ++ch) {
        unsigned sum = 0;
        for (int k = 0; k < 25; ++k) sum += q.data[k * 4 + ch];
        EXPECT_EQ(one.data[ch], sum / 25);
    }
    EXPECT_EQ(one.data[3], 255);
}

// Every factor, on sizes with and without remainders and narrower than the factor, against
// the rule worked out pixel by pixel.
TEST(Downscale, EveryFactorFollowsTheBlockRule) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 2}, {3, 2}, {7, 5}, {16, 9}, {1, 6}};
    for (const auto& [w, h] : sizes) {
        const Pixmap p = pattern(w, h);
        for (std::uint32_t f = 2; f <= 5; ++f) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " by " << f);
            const Pixmap out = frames::downscale(p, f);
            const std::uint32_t ow = std::max<std::uint32_t>(1, w / f);
            const std::uint32_t oh = std::max<std::uint32_t>(1, h / f);
            ASSERT_EQ(out.width, ow);
            ASSERT_EQ(out.height, oh);
            ASSERT_EQ(out.data.size(), std::size_t{ow} * oh * 4);
            for (std::uint32_t i = 0; i < oh; ++i) {
                for (std::uint32_t j = 0; j < ow; ++j) {
                    // The cut at the edge only matters when the picture is narrower than the
                    // factor. At width 7 and factor 2 the three blocks end at column 6 and the
                    // seventh column is dropped.
                    const std::uint32_t x1 = std::min(j * f + f, w);
                    const std::uint32_t y1 = std::min(i * f + f, h);
                    for (int ch = 0; ch < 3; ++ch) {
                        // n counts the pixels really read, because a cut block has fewer than f ×
                        // f. A 1 × 6 picture by 4 gives one block of 1 × 4, so the sum is divided
                        // by 4, not 16.
                        unsigned sum = 0, n = 0;
                        for (std::uint32_t y = i * f; y < y1; ++y) {
                            for (std::uint32_t x = j * f; x < x1; ++x, ++n)
                                sum += p.data[(y * w + x) * 4 + ch];
                        }
                        EXPECT_EQ(out.data[(i * ow + j) * 4 + ch], sum / n) << i << "," << j;
                    }
                    EXPECT_EQ(out.data[(i * ow + j) * 4 + 3], 255);
                }
            }
        }
    }
    // Reduced into storage of another size, as the export's buffers are reused.
    Pixmap reused = pattern(40, 40);
    // The buffer starts at 40 × 40 and must shrink to 3 × 2. Comparing whole vectors also compares
    // lengths, so bytes left over from the old size would fail.
    frames::downscale_into(pattern(7, 5), 2, reused);
    EXPECT_EQ(reused.data, frames::downscale(pattern(7, 5), 2).data);
}

// The blob of the default configuration decodes into the very grids the scene drew, frame by
// frame, and a second recording gives the same bytes.
TEST(Recorders, BlobCarriesTheScenesGrids) {
    Config config = Config::defaults();
    config.message.text = "HELLO";
    const std::uint32_t count = 30;
    auto rec = frames::record_blob(config, count, 12, {}, std::nullopt);
    ASSERT_TRUE(rec) << rec.error().to_string();
    EXPECT_EQ(rec->cols, 960u);
    EXPECT_EQ(rec->rows, 360u);
    EXPECT_EQ(rec->fps, 12u);
    EXPECT_EQ(rec->frames, count);

    // The scene needs the export's copy of the configuration: with the default exit hint still in
    // place, its grids could differ from the recorded ones.
    const Config copy = frames::export_config(config);
    Scene scene(copy, 960, 360, 2, 3, {});
    scene.set_backdrops(load_backdrop_tiles(copy.backdrop));
    // The grids are rendered once before the first tick, the same starting point as the recording.
    scene.render_grids();

    const testing::ReadBlob read = testing::read_blob(rec->blob);
    EXPECT_EQ(read.cols, 960);
    EXPECT_EQ(read.ground, scene.grass_row);
    EXPECT_EQ(read.has_sky, scene.sky_rows.has_value());
    ASSERT_TRUE(read.band);  // the message, captured once before the first tick
    ASSERT_EQ(read.frames.size(), count);
    for (std::uint32_t f = 0; f < count; ++f) {
        // The tick comes before the comparison, so frame 0 holds the scene after one step of 1/12
        // second, not its starting state. The step must equal the recorder's exactly, or the
        // motion drifts apart.
        scene.tick(1.0f / 12.0f);
        const auto& cells = read.frames[f].cells;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const char32_t ch = scene.grid.chars[k];
            if (ch == U' ') {
                // ASSERT ends the test at the first wrong cell; with 960 × 360 cells a frame,
                // EXPECT could print hundreds of thousands of failures.
                ASSERT_EQ(cells[k], 0) << f << " " << k;
            } else {
                const auto& e = read.palette.at(cells[k]);
                ASSERT_EQ(e.glyph, ch) << f << " " << k;
                ASSERT_EQ((Rgb{e.r, e.g, e.b}), scene.grid.colors[k]) << f << " " << k;
            }
        }
        if (scene.sky_rows) {
            ASSERT_TRUE(read.frames[f].sky);
            for (std::size_t r = 0; r < 360; ++r) {
                // The reader's sky is a flat byte list with three bytes per row, so row 5 is at
                // bytes 15 to 17.
                EXPECT_EQ((Rgb{(*read.frames[f].sky)[3 * r], (*read.frames[f].sky)[3 * r + 1],
                               (*read.frames[f].sky)[3 * r + 2]}),
                          (*scene.sky_rows)[r]);
            }
        }
    }
    auto again = frames::record_blob(config, count, 12, {}, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->blob, rec->blob);
}

// A backdrop picture becomes a layer record of its tile, scrolled by the offsets the
// compositor would use.
TEST(Recorders, BackdropsBecomeLayerRecords) {
    // The directory must outlast the test body's work, since the picture is read from it by the
    // recorder and again for the comparison scene.
    testing::TempDir dir;
    const Config config = testing::config_with_backdrop(dir.path());
    // The fixture returns a configuration without a backdrop if it cannot write the picture, so
    // this stops the test before it checks nothing.
    ASSERT_EQ(config.backdrop.size(), 1u);
    auto rec = frames::record_blob(config, 12, 12, {}, std::nullopt);
    ASSERT_TRUE(rec) << rec.error().to_string();
    const testing::ReadBlob read = testing::read_blob(rec->blob);
    ASSERT_EQ(read.layers.size(), 1u);

    const Config copy = frames::export_config(config);
    Scene scene(copy, 960, 360, 2, 3, {});
    scene.set_backdrops(load_backdrop_tiles(copy.backdrop));
    ASSERT_EQ(scene.backdrops.size(), 1u);
    const BackdropLayer& layer = scene.backdrops[0];
    const BackdropBand band = scene.backdrop_bands()[0];
    EXPECT_EQ(read.layers[0].cols, layer.tile.cols);
    EXPECT_EQ(read.layers[0].rows, layer.tile.rows);
    EXPECT_EQ(read.layers[0].top, band.top);
    EXPECT_EQ(read.layers[0].drawn, band.height);
    // The rate 0.1 in thousandths.
    EXPECT_EQ(read.layers[0].rate, 100);
    for (std::size_t k = 0; k < layer.tile.chars.size(); ++k) {
        const std::uint8_t index = read.layers[0].cells[k];
        if (layer.tile.chars[k] == U' ') {
            EXPECT_EQ(index, 0);
        } else {
            EXPECT_EQ(read.palette.at(index).glyph, layer.tile.chars[k]);
        }
    }
    scene.render_grids();
    std::set<std::int32_t> offsets;
    for (std::size_t f = 0; f < read.frames.size(); ++f) {
        scene.tick(1.0f / 12.0f);
        // The expected offset comes from the distance after the tick, as the recorder's does, and
        // depends on the tile's width.
        const std::int32_t expected = blit::backdrop_offset(0.1f, scene.distance, layer.tile.cols, 2);
        EXPECT_EQ(read.frames[f].layer_offsets, std::vector<std::int32_t>{expected}) << f;
        offsets.insert(expected);
    }
    // With a single offset throughout, a layer that stood still would pass the loop above.
    EXPECT_GT(offsets.size(), 1u);  // the layer scrolls
}

// Each frame's row candidates are counted on a pool, the choices made in order: the blob is
// the same on one thread as on several, the shifted predictions included.
TEST(Recorders, BlobDoesNotDependOnTheEncoderCount) {
    testing::TempDir dir;
    Config narrow = Config::defaults();
    narrow.max_cols = 5;
    // The cases cover a plain scene, one with a scrolling layer, and the narrowest grid, where
    // max_cols 5 is raised to 8 columns.
    const struct {
        Config config;
        std::uint32_t frames;
    } cases[] = {
        {Config::defaults(), 7},
        {testing::config_with_backdrop(dir.path()), 11},
        {narrow, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, max_cols " << c.config.max_cols);
        // The last argument is the encoder count; the recording with 1 is the reference for the
        // others.
        auto one = frames::record_blob(c.config, c.frames, 12, {}, std::nullopt, {}, 1);
        ASSERT_TRUE(one) << one.error().to_string();
        for (const unsigned encoders : {3u, 0u}) {
            auto many = frames::record_blob(c.config, c.frames, 12, {}, std::nullopt, {}, encoders);
            ASSERT_TRUE(many) << many.error().to_string();
            EXPECT_EQ(many->blob, one->blob) << encoders << " encoders";
        }
    }
    auto rec = frames::record_blob(Config::defaults(), 7, 12, {}, std::nullopt, {}, 1);
    ASSERT_TRUE(rec);
    // Equal blobs say little about shifted rows if none were chosen, so this confirms that the
    // default scene produces some within 7 frames.
    std::set<std::uint8_t> modes;
    for (const auto& frame : testing::read_blob(rec->blob).frames)
        modes.insert(frame.modes.begin(), frame.modes.end());
    EXPECT_TRUE(modes.contains(2) || modes.contains(3)) << "no shifted row to choose";
}

TEST(Recorders, RgbaFramesAreRepeatable) {
    const Config config = Config::defaults();
    auto a = frames::record_rgba(config, 3, 12, 2, {});
    auto b = frames::record_rgba(config, 3, 12, 2, {});
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    ASSERT_EQ(a->size(), 3u);
    // The full 1920 × 1080 picture halved by the factor 2.
    EXPECT_EQ((*a)[0].width, 960u);
    EXPECT_EQ((*a)[0].height, 540u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*a)[i].data, (*b)[i].data);
    // Repeatable frames could also be identical frames; comparing the first with the third rules
    // out a still picture.
    EXPECT_NE((*a)[0].data, (*a)[2].data);  // the parade moves
}

}  // namespace
}  // namespace zembrio
