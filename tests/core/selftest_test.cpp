#include "core/selftest.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/font.hpp"
#include "core/png.hpp"
#include "core/scene.hpp"
#include "core/util/path_text.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::TempDir;

std::string error_text(const auto& result) {
    return result ? std::string("<no error>") : result.error().to_string();
}

TEST(Selftest, ZeroFramesDoNothingAtAll) {
    TempDir dir;
    const fs::path file = dir.path() / "a-file";
    std::ofstream(file) << "x";
    const auto r = selftest::run(Config::defaults(), 0, file / "below", 0, 0, {});
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a-file"});
}

TEST(Selftest, RefusesADegenerateMonitorAndAFolderThatIsAFile) {
    TempDir dir;
    EXPECT_EQ(error_text(selftest::run(Config::defaults(), 3, dir.path() / "out", 0, 1080, {})),
              "config error: degenerate selftest monitor");
    EXPECT_EQ(error_text(selftest::run(Config::defaults(), 3, dir.path() / "out", 1920, 0, {})),
              "config error: degenerate selftest monitor");
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    const fs::path file = dir.path() / "a-file";
    std::ofstream(file) << "x";
    const auto r = selftest::run(Config::defaults(), 3, file, 1920, 1080, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<RenderError::Io>(r.error().value));
    EXPECT_TRUE(error_text(r).starts_with("io error: " + path_text(file) + ": ")) << error_text(r);
}

TEST(Selftest, GridForTheDisplay) {
    struct Case {
        std::uint32_t width, height;
        std::uint64_t max_cols;
        selftest::Geometry want;
    };
    const Case cases[] = {
        {1920, 1080, 4096, {2, 3, 960, 360}}, {1920, 1080, 100, {2, 3, 100, 360}},
        {1920, 1080, 4, {2, 3, 8, 360}},      {800, 600, 4096, {2, 3, 400, 200}},
        {1920, 2160, 4096, {4, 6, 480, 360}}, {3840, 2160, 4096, {4, 6, 960, 360}},
        {1, 1, 4096, {2, 3, 1, 1}},           {2560, 1440, 4096, {3, 4, 853, 360}},  // round(2 × 4 / 3) = 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " max_cols " << c.max_cols);
        Config config = Config::defaults();
        config.max_cols = c.max_cols;
        const auto g = selftest::geometry_for(config, c.width, c.height);
        EXPECT_EQ(g.cell_w, c.want.cell_w);
        EXPECT_EQ(g.cell_h, c.want.cell_h);
        EXPECT_EQ(g.cols, c.want.cols);
        EXPECT_EQ(g.rows, c.want.rows);
    }
}

TEST(Selftest, WritesNumberedFramesThatRepeatExactly) {
    TempDir dir;
    const fs::path a = dir.path() / "a" / "deeper";
    const fs::path b = dir.path() / "b";
    fs::create_directories(a);
    std::ofstream(a / "frame_0001.png") << "old";
    const auto ra = selftest::run(Config::defaults(), 3, a, 1920, 1080, {});
    const auto rb = selftest::run(Config::defaults(), 3, b, 1920, 1080, {});
    ASSERT_TRUE(ra.has_value()) << error_text(ra);
    ASSERT_TRUE(rb.has_value()) << error_text(rb);
    EXPECT_EQ(*ra, 3u);
    const std::vector<std::string> frames = {"frame_0000.png", "frame_0001.png", "frame_0002.png"};
    EXPECT_EQ(names_in(a), frames);
    EXPECT_EQ(names_in(b), frames);
    for (const auto& name : frames) {
        const std::string fa = testing::read_file(a / name);
        EXPECT_TRUE(fa.starts_with("\x89PNG")) << name;
        EXPECT_TRUE(fa == testing::read_file(b / name)) << name;
    }
    EXPECT_NE(testing::read_file(a / "frame_0000.png"), testing::read_file(a / "frame_0002.png"));
}

// Frames deflated on several workers, a few in flight, are the bytes one encoder writes.
TEST(Selftest, EncoderThreadsChangeNoByte) {
    TempDir dir;
    const fs::path one = dir.path() / "one";
    const fs::path many = dir.path() / "many";
    constexpr std::uint32_t kFrames = 14;  // more than the workers keep in flight
    const auto r1 = selftest::run(Config::defaults(), kFrames, one, 640, 360, {}, {}, 1);
    const auto r4 = selftest::run(Config::defaults(), kFrames, many, 640, 360, {}, {}, 4);
    ASSERT_TRUE(r1.has_value()) << error_text(r1);
    ASSERT_TRUE(r4.has_value()) << error_text(r4);
    EXPECT_EQ(*r4, kFrames);
    ASSERT_EQ(names_in(one), names_in(many));
    EXPECT_EQ(names_in(many).size(), kFrames);
    for (const auto& name : names_in(one))
        EXPECT_TRUE(testing::read_file(one / name) == testing::read_file(many / name)) << name;
}

TEST(Selftest, NarrowGridGivesNarrowFrames) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    TempDir dir;
    Config config = Config::defaults();
    config.max_cols = 100;
    ASSERT_TRUE(selftest::run(config, 1, dir.path(), 1920, 1080, {}).has_value());
    const auto img = testing::pillow_decode(dir.path() / "frame_0000.png");
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 200u);
    EXPECT_EQ(img->height, 1080u);
}

TEST(Selftest, AFrameThatCannotBeWrittenStopsTheRun) {
    TempDir dir;
    fs::create_directories(dir.path() / "frame_0001.png" / "in-the-way");
    const auto r = selftest::run(Config::defaults(), 3, dir.path(), 640, 360, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<RenderError::Image>(r.error().value));
    EXPECT_TRUE(error_text(r).starts_with("image error: io error writing " +
                                          path_text(dir.path() / "frame_0001.png") + ": "))
        << error_text(r);
    EXPECT_TRUE(fs::exists(dir.path() / "frame_0000.png"));  // written before the failure
    EXPECT_FALSE(fs::exists(dir.path() / "frame_0002.png"));
}

// The first frame decoded by Pillow, checked against the scene it shows (built again here
// and advanced the same 1/30 s): the compositor's rules for the sky bands, the rows below the
// grass and the grass glyphs, whose 2 × 3 cells paint every inked pixel in the cell colour.
TEST(Selftest, PillowSeesTheSceneAsThePartsDrawIt) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    TempDir dir;
    ASSERT_TRUE(selftest::run(Config::defaults(), 1, dir.path(), 1920, 1080, {}).has_value());
    std::string err;
    const auto img = testing::pillow_decode(dir.path() / "frame_0000.png", &err);
    ASSERT_TRUE(img.has_value()) << err;
    EXPECT_EQ(img->format, "PNG");
    EXPECT_EQ(img->mode, "RGBA");
    ASSERT_EQ(img->width, 1920u);
    ASSERT_EQ(img->height, 1080u);

    Scene scene(Config::defaults(), 960, 360, 2, 3, {});
    scene.tick(selftest::FRAME_SECONDS);
    ASSERT_TRUE(scene.sky_rows.has_value());
    const std::vector<Rgb>& sky = *scene.sky_rows;
    ASSERT_EQ(sky.size(), 360u);
    auto font = Font::create(2, 3);
    ASSERT_TRUE(font.has_value());
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = img->rgba.data() + (std::size_t{y} * 1920 + x) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    auto opaque = [](Rgb c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
    auto blank = [&](std::int64_t col, std::uint64_t row) {
        return col < 0 || col >= 960 || scene.grid.chars[row * 960 + static_cast<std::uint64_t>(col)] == U' ';
    };

    // Every band: a cell with blank neighbours shows the band's colour in all six pixels.
    std::vector<std::uint64_t> unchecked;
    for (std::uint64_t row = 0; row < 360; ++row) {
        bool checked = false;
        for (std::int64_t col = 1; col < 959; ++col) {
            if (!(blank(col - 1, row) && blank(col, row) && blank(col + 1, row))) continue;
            for (std::uint32_t j = 0; j < 3; ++j) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    ASSERT_EQ(
                        px(static_cast<std::uint32_t>(col) * 2 + i, static_cast<std::uint32_t>(row) * 3 + j),
                        opaque(sky[row]))
                        << "row " << row << " col " << col;
                }
            }
            checked = true;
            break;
        }
        if (!checked) unchecked.push_back(row);
    }
    // Only two grass rows have no three blank cells side by side: the second (a pattern
    // without spaces) and the fourth (a dot every third column); the grass check covers them.
    EXPECT_EQ(unchecked, (std::vector<std::uint64_t>{289, 291}));
    // The rows below the grass band are the ground: one colour, darker than the horizon.
    EXPECT_EQ(sky[300], sky[359]);
    EXPECT_EQ(px(7, 1079), opaque(sky[359]));

    // The grass band, never shifted: each inked pixel in its cell's colour, the rest sky.
    const std::uint64_t grass = static_cast<std::uint64_t>(scene.grass_row);
    std::size_t inked = 0;
    for (std::uint64_t row = grass; row < grass + 4; ++row) {
        for (std::uint64_t col = 0; col < 960; ++col) {
            const char32_t ch = scene.grid.chars[row * 960 + col];
            const GlyphRef glyph = ch == U' ' ? nullptr : font->art_glyph(ch);
            for (std::uint32_t j = 0; j < 3; ++j) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    const bool ink = glyph && glyph->coverage[j * 2 + i] != 0;
                    inked += ink;
                    const Rgb want = ink ? scene.grid.colors[row * 960 + col] : sky[row];
                    ASSERT_EQ(
                        px(static_cast<std::uint32_t>(col) * 2 + i, static_cast<std::uint32_t>(row) * 3 + j),
                        opaque(want))
                        << "grass row " << row << " col " << col;
                }
            }
        }
    }
    EXPECT_GT(inked, 2000u);
    // The grass colour of the default daylight sky.
    EXPECT_EQ(scene.grid.colors[grass * 960], scene.grass_colour);
}

// A [[backdrop]] picture made here takes the whole path: converted, installed with its trace
// lines, and drawn into the written frame as a band ending on the grass row, while a missing
// picture is skipped with its warning.
TEST(Selftest, ConfiguredBackdropsAreInstalledAndDrawn) {
    TempDir dir;
    // Opaque white: a tile of '$' (the top of the luminance ramp) in white.
    const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    const auto bytes = png::encode_rgba(white, 4, 4);
    ASSERT_TRUE(bytes.has_value());
    const fs::path picture = dir.path() / "white.png";
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const std::string missing = path_text(dir.path() / "missing.png");
    Config config = Config::defaults();
    config.backdrop = {{missing, 8, 18}, {path_text(picture), 8, 18}};

    test::clear_trace();
    ASSERT_TRUE(selftest::run(config, 1, dir.path() / "with", 1920, 1080, {}).has_value());
    const std::vector<std::string> lines = test::trace_lines();
    const std::string warning =
        "WARN backdrop: " + missing + ": the backdrop image " + missing + " could not be read: ";
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(warning); }), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "scene: 1 backdrop layers installed, backdrop@0.1,grass@0,parade@1,hud@0"),
              1)
        << ::testing::PrintToString(lines);

    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    ASSERT_TRUE(selftest::run(Config::defaults(), 1, dir.path() / "without", 1920, 1080, {}).has_value());
    const auto with = testing::pillow_decode(dir.path() / "with" / "frame_0000.png");
    const auto without = testing::pillow_decode(dir.path() / "without" / "frame_0000.png");
    ASSERT_TRUE(with && without);
    ASSERT_EQ(with->rgba.size(), without->rgba.size());
    // One band of 18 rows on grass row 288: cell rows 270 to 287, pixel rows 810 to 863.
    const std::size_t stride = 1920 * 4;
    std::size_t white_pixels = 0;
    for (std::size_t y = 0; y < 1080; ++y) {
        const auto a = with->rgba.begin() + static_cast<std::ptrdiff_t>(y * stride);
        const auto b = without->rgba.begin() + static_cast<std::ptrdiff_t>(y * stride);
        if (y < 810 || y > 863) {
            ASSERT_TRUE(std::equal(a, a + stride, b)) << "pixel row " << y;
            continue;
        }
        for (std::size_t x = 0; x < stride; x += 4)
            white_pixels += a[x] == 255 && a[x + 1] == 255 && a[x + 2] == 255;
    }
    // '$' inks most of a 2 x 3 cell: more than half the band is white, though the parade
    // covers part of it.
    EXPECT_GT(white_pixels, 1920u * 54 / 2);
}

}  // namespace
}  // namespace zembrio
