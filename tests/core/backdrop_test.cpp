#include <gtest/gtest.h>

#include <fstream>

#include "core/image_ascii.hpp"
#include "core/layer.hpp"
#include "core/png.hpp"
#include "core/util/format.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string error_text(const auto& result) {
    return result ? std::string("<no error>") : result.error().to_string();
}

image::Rgba solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
    image::Rgba img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        std::copy(px.begin(), px.end(), img.pixels.begin() + i);
    return img;
}

fs::path write_png(const fs::path& file, const image::Rgba& img) {
    const auto bytes = *png::encode_rgba(img.pixels, img.width, img.height);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A PNG signature and header claiming w × h, with no pixel data.
fs::path write_png_header(const fs::path& file, std::uint32_t w, std::uint32_t h) {
    std::string b = "\x89PNG\r\n\x1a\n";
    b += std::string("\0\0\0\x0dIHDR", 8);
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) b += static_cast<char>(v >> s);
    }
    b += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    std::ofstream(file, std::ios::binary) << b;
    return file;
}

std::string chars_of(const Sprite& s) {
    std::string out;
    for (std::uint64_t y = 0; y < s.rows; ++y) {
        for (std::uint64_t x = 0; x < s.cols; ++x) text::append_utf8(out, s.chars[y * s.cols + x]);
        if (y + 1 < s.rows) out += '|';
    }
    return out;
}

TEST(BackdropCells, SolidPictures) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> pixel;
        char32_t ch;
        Rgb color;
    };
    const Case cases[] = {
        {"transparent", {200, 100, 50, 0}, U' ', {0, 0, 0}},
        {"opaque black is dark", {0, 0, 0, 255}, U'.', {0, 0, 0}},
        {"opaque white", {255, 255, 255, 255}, U'$', {255, 255, 255}},
        // L = 0.299: index 20.
        {"opaque red", {255, 0, 0, 255}, U'[', {255, 0, 0}},
        {"alpha 128 inks", {255, 0, 0, 128}, U'[', {255, 0, 0}},
        {"alpha 127 leaves blank", {255, 0, 0, 127}, U' ', {0, 0, 0}},
        // Just dark enough: (15, 15, 15) has L = 0.0588, a dot; (16, 16, 16) 0.0627, index 4.
        {"below the dark threshold", {15, 15, 15, 255}, U'.', {15, 15, 15}},
        {"above the dark threshold", {16, 16, 16, 255}, U'`', {16, 16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = image_to_cells(solid(7, 5, c.pixel), 3, 2, "/p.png");
        ASSERT_TRUE(tile.has_value()) << error_text(tile);
        ASSERT_EQ(tile->chars.size(), 6u);
        ASSERT_EQ(tile->colors.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(tile->chars[i], c.ch) << i;
            EXPECT_EQ(tile->colors[i], c.color) << i;
        }
    }
}

TEST(BackdropCells, AreaWeightsAndTheHalfCoveredCell) {
    // 2 x 1 pixels on a 4 x 1 tile: cells 0 and 1 see only pixel 0, cells 2 and 3 only pixel 1.
    image::Rgba two{2, 1, {255, 255, 255, 255, 255, 0, 0, 255}};
    const auto tile = image_to_cells(two, 4, 1, "/p.png");
    ASSERT_TRUE(tile.has_value());
    EXPECT_EQ(chars_of(*tile), "$$[[");
    EXPECT_EQ(tile->colors[1], (Rgb{255, 255, 255}));
    EXPECT_EQ(tile->colors[2], (Rgb{255, 0, 0}));
    // Opaque beside transparent on one cell: mean alpha 127.5 stays blank.
    image::Rgba half{2, 1, {255, 255, 255, 255, 0, 0, 0, 0}};
    EXPECT_EQ(chars_of(*image_to_cells(half, 1, 1, "/p.png")), " ");
    // An isolated inked cell stays: tiles are not despeckled.
    image::Rgba dot = solid(3, 3, {0, 0, 0, 0});
    std::fill(dot.pixels.begin() + 16, dot.pixels.begin() + 20, 255);
    EXPECT_EQ(chars_of(*image_to_cells(dot, 3, 3, "/p.png")), "   | $ |   ");
    // A picture of no pixels gives a blank tile.
    EXPECT_EQ(chars_of(*image_to_cells(image::Rgba{}, 2, 1, "/p.png")), "  ");
}

class BackdropFiles : public ::testing::Test {
  protected:
    void SetUp() override { test::clear_trace(); }
    std::string path(const char* name) const { return path_text(dir_.path() / name); }
    fs::path file(const char* name) const { return dir_.path() / name; }
    TempDir dir_;
};

TEST_F(BackdropFiles, ReadsAPngMadeHere) {
    // Rows: white, then red on transparent.
    image::Rgba img{2, 2, {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0}};
    write_png(file("sky.png"), img);
    const auto tile = load_backdrop_image(path("sky.png"), 4, 2);
    ASSERT_TRUE(tile.has_value()) << error_text(tile);
    EXPECT_EQ(chars_of(*tile), "$$$$|[[  ");
}

TEST_F(BackdropFiles, ReadFailuresComeBeforeTheTileSize) {
    const std::string missing = path("missing.png");
    const auto r = load_backdrop_image(missing, 0, 18);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(std::holds_alternative<BackdropError::Read>(r.error().value));
    EXPECT_TRUE(r.error().to_string().starts_with("the backdrop image " + missing + " could not be read: "));

    write_png(file("ok.png"), solid(2, 2, {9, 9, 9, 255}));
    struct Case {
        std::uint64_t cols, rows;
        bool ok;
    };
    for (const Case c : {Case{0, 18, false}, Case{513, 18, false}, Case{160, 0, false}, Case{160, 129, false},
                         Case{512, 128, true}, Case{1, 1, true}}) {
        const auto t = load_backdrop_image(path("ok.png"), c.cols, c.rows);
        if (c.ok) {
            EXPECT_TRUE(t.has_value()) << error_text(t);
        } else {
            EXPECT_EQ(error_text(t), format("a backdrop tile of {}x{} cells is not usable", c.cols, c.rows));
        }
    }
}

TEST_F(BackdropFiles, FileSizeLimit) {
    for (const char* name : {"exact.png", "over.png"}) std::ofstream(file(name)).put('\0');
    fs::resize_file(file("exact.png"), 67108864);
    fs::resize_file(file("over.png"), 67108865);
    const auto exact = load_backdrop_image(path("exact.png"), 160, 18);
    ASSERT_FALSE(exact.has_value());
    EXPECT_TRUE(std::holds_alternative<BackdropError::Decode>(exact.error().value)) << error_text(exact);
    EXPECT_EQ(error_text(load_backdrop_image(path("over.png"), 160, 18)),
              "the backdrop image " + path("over.png") +
                  " could not be read: 67108865 bytes exceeds the 67108864 byte limit");
}

TEST_F(BackdropFiles, PictureSizeLimits) {
    // 16384 x 1024 passes the size test (and then fails to decode: the header has no data).
    const auto fits = load_backdrop_image(write_png_header(file("fits.png"), 16384, 1024).string(), 160, 18);
    ASSERT_FALSE(fits.has_value());
    EXPECT_TRUE(std::holds_alternative<BackdropError::Decode>(fits.error().value));
    EXPECT_EQ(error_text(fits).find("exceed the limits"), std::string::npos) << error_text(fits);
    for (auto [w, h] : {std::pair{16385u, 1u}, std::pair{4097u, 4097u}, std::pair{1u, 16385u}}) {
        const auto r = load_backdrop_image(write_png_header(file("big.png"), w, h).string(), 160, 18);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(error_text(r),
                  format("the backdrop image {} could not be decoded: the image dimensions {}x{} exceed "
                         "the limits (at most 16384 pixels an edge and 16777216 pixels in all)",
                         path("big.png"), w, h));
    }
    std::ofstream(file("junk.png")) << "not a picture";
    const auto junk = load_backdrop_image(path("junk.png"), 160, 18);
    ASSERT_FALSE(junk.has_value());
    EXPECT_TRUE(
        error_text(junk).starts_with("the backdrop image " + path("junk.png") + " could not be decoded: "));
}

TEST_F(BackdropFiles, OnlyRegularFilesAreRead) {
    EXPECT_EQ(error_text(load_backdrop_image(path_text(dir_.path()), 160, 18)),
              "the backdrop image " + path_text(dir_.path()) + " could not be read: not a regular file");
#ifndef _WIN32
    // A device would stream zeros without end.
    EXPECT_EQ(error_text(load_backdrop_image("/dev/zero", 160, 18)),
              "the backdrop image /dev/zero could not be read: not a regular file");
#else
    EXPECT_EQ(error_text(load_backdrop_image("\\\\.\\NUL", 160, 18)),
              "the backdrop image \\\\.\\NUL could not be read: not a regular file");
    EXPECT_EQ(error_text(
                  load_backdrop_image("\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x.png", 160, 18)),
              "the backdrop image \\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x.png could not be "
              "read: not "
              "a regular file");
#endif
    // A reserved name is the device on Windows in any folder, so it is never opened as a
    // picture, even where a real file of that name exists.
    std::ofstream(file("nul.png")) << "x";
    EXPECT_EQ(error_text(load_backdrop_image(path("nul.png"), 160, 18)),
              "the backdrop image " + path("nul.png") + " could not be read: not a regular file");
}

TEST_F(BackdropFiles, TheListSkipsWhatFailsWithOneWarningEach) {
    write_png(file("a.png"), solid(4, 4, {255, 255, 255, 255}));
    write_png(file("b.png"), solid(4, 4, {255, 0, 0, 255}));
    const std::vector<BackdropConfig> entries = {
        {"   ", 160, 18},        {" \t" + path("missing.png") + " ", 160, 18}, {"relative.png", 160, 18},
        {"C:file.png", 160, 18}, {"  " + path("a.png") + "\n", 3, 2},          {path("a.png"), 0, 18},
        {path("b.png"), 2, 1},
    };
    const auto tiles = load_backdrop_tiles(entries);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(chars_of(tiles[0]), "$$$|$$$");
    EXPECT_EQ(chars_of(tiles[1]), "[[");
    const std::string missing = path("missing.png");
    const std::vector<std::string> lines = test::trace_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("WARN backdrop: " + missing + ": the backdrop image " + missing +
                                     " could not be read: "))
        << lines[0];
    EXPECT_EQ(lines[1], "WARN backdrop: relative.png is not an absolute path, so the layer is skipped");
    EXPECT_EQ(lines[2], "WARN backdrop: C:file.png is not an absolute path, so the layer is skipped");
    EXPECT_EQ(lines[3], "WARN backdrop: " + path("a.png") + ": a backdrop tile of 0x18 cells is not usable");
}

TEST(PathRules, WindowsAbsolutePaths) {
    using path_rules::WindowsPath;
    struct Case {
        const char* path;
        WindowsPath kind;
    };
    const Case cases[] = {
        {"C:\\art\\sky.png", WindowsPath::Drive},
        {"c:/art/sky.png", WindowsPath::Drive},
        {"C:sky.png", WindowsPath::NotAbsolute},
        {"C:", WindowsPath::NotAbsolute},
        {"\\art\\sky.png", WindowsPath::NotAbsolute},
        {"/art/sky.png", WindowsPath::NotAbsolute},
        {"sky.png", WindowsPath::NotAbsolute},
        {"", WindowsPath::NotAbsolute},
        {"1:\\x", WindowsPath::NotAbsolute},
        {"\\\\server\\share\\sky.png", WindowsPath::Unc},
        {"//server/share", WindowsPath::Unc},
        {"\\\\server", WindowsPath::NotAbsolute},
        {"\\\\server\\", WindowsPath::NotAbsolute},
        {"\\\\?\\C:\\art\\sky.png", WindowsPath::DeviceDrive},
        {"\\\\?\\UNC\\server\\share\\sky.png", WindowsPath::DeviceUnc},
        {"\\\\?\\unc\\server\\share", WindowsPath::DeviceUnc},
        {"\\\\?\\UNC\\server", WindowsPath::Device},
        {"\\\\?\\C:", WindowsPath::Device},
        {"\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\sky.png", WindowsPath::Device},
        {"\\\\.\\C:\\art\\sky.png", WindowsPath::Device},
        {"\\\\.\\COM1", WindowsPath::Device},
        {"\\\\.\\PhysicalDrive0", WindowsPath::Device},
        {"//./pipe/x", WindowsPath::Device},
        {"//?/C:/x", WindowsPath::Device},
        {"\\\\.", WindowsPath::NotAbsolute},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_rules::classify_windows(c.path), c.kind) << c.path;
        EXPECT_EQ(path_rules::is_absolute_windows(c.path), c.kind != WindowsPath::NotAbsolute) << c.path;
        EXPECT_EQ(path_rules::is_windows_device(c.path), c.kind == WindowsPath::Device) << c.path;
    }
    EXPECT_TRUE(path_rules::is_absolute_posix("/a"));
    EXPECT_FALSE(path_rules::is_absolute_posix("a/b"));
    EXPECT_FALSE(path_rules::is_absolute_posix("C:\\a"));
}

TEST(PathRules, ReservedDeviceNames) {
    const std::pair<const char*, bool> names[] = {
        {"con", true},
        {"NUL", true},
        {"Aux.png", true},
        {"prn.tar.gz", true},
        {"com1", true},
        {"LPT9.txt", true},
        {"nul.", true},
        {"con .txt", true},
        {"con:", true},
        {"com10", false},
        {"lpt", false},
        {"console", false},
        {"nul_x", false},
        {"xnul", false},
        {".nul", false},
        {"", false},
        // Port 0, in any case, with an extension, trailing dots and blanks, a colon.
        {"com0", true},
        {"LPT0", true},
        {"Com0.txt", true},
        {"lpt0. .", true},
        {"COM0 .png", true},
        {"lpt0:", true},
        {"com00", false},
        {"lpt0x", false},
        // Superscript ports: U+00B9, U+00B2 and U+00B3 in UTF-8.
        {"com\xc2\xb9", true},
        {"COM\xc2\xb2", true},
        {"Lpt\xc2\xb3", true},
        {"LPT\xc2\xb9.txt", true},
        {"com\xc2\xb2 . ", true},
        {"lpt\xc2\xb3 .x.y", true},
        {"com\xc2\xb3:", true},
        {"com\xc2\xb9\xc2\xb9", false},
        {"com\xc2\xb0", false},
        {"lpt\xc2\xb4", false},
        {"com\xe2\x81\xb4", false},  // °, ´, ⁴
        {"com\xc2", false},
        {"xcom\xc2\xb9", false},
        // The console's own two names.
        {"conin$", true},
        {"CONOUT$", true},
        {"ConIn$.txt", true},
        {"conout$. ", true},
        {"conin$:", true},
        {"conin", false},
        {"conout", false},
        {"conin$$", false},
        {"$conin$", false},
    };
    for (const auto& [name, reserved] : names) EXPECT_EQ(path_rules::is_reserved_device_name(name), reserved) << name;
    EXPECT_TRUE(path_rules::has_reserved_component("C:\\art\\aux\\sky.png"));
    EXPECT_TRUE(path_rules::has_reserved_component("sub/nul.png"));
    EXPECT_TRUE(path_rules::has_reserved_component("C:\\art\\com0.png"));
    EXPECT_TRUE(path_rules::has_reserved_component("art/LPT\xc2\xb3/sky.png"));
    EXPECT_TRUE(path_rules::has_reserved_component("C:\\CONOUT$"));
    EXPECT_FALSE(path_rules::has_reserved_component("C:\\art\\sky.png"));
}

}  // namespace
}  // namespace zembrio
