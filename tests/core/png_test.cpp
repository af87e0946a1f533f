#include "core/png.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "core/blit.hpp"
#include "core/util/path_text.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A picture with every kind of content the filter meets: gradients, alpha, repeated rows,
// and values that wrap when subtracted.
Pixmap sample(std::uint32_t w, std::uint32_t h) {
    Pixmap p(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.data.data() + (std::size_t{y} * w + x) * 4;
            const std::uint32_t band = y / 3;
            px[0] = static_cast<std::uint8_t>(x * 7 + band * 31);
            px[1] = static_cast<std::uint8_t>(255 - x * 3);
            px[2] = static_cast<std::uint8_t>((x ^ y) * 13);
            px[3] = static_cast<std::uint8_t>(y % 5 == 0 ? 255 : x * 11 + y);
        }
    }
    return p;
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

TEST(Png, HeaderIsSignatureAndRgbaIhdr) {
    const Pixmap p = sample(300, 7);
    const auto bytes = png::encode_rgba(p.data, p.width, p.height);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const std::vector<std::uint8_t> head(bytes->begin(), bytes->begin() + 33);
    // Signature, IHDR of 300 x 7, 8-bit RGBA, deflate, no interlace; CRC from Python's zlib.crc32.
    const std::vector<std::uint8_t> want = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                            13,   'I', 'H', 'D', 'R',  0,    0,    0x01, 0x2C, 0,    0,
                                            0,    7,   8,   6,   0,    0,    0,    0xB2, 0x61, 0x70, 0x34};
    EXPECT_EQ(head, want);
    // The file ends with an empty IEND chunk.
    const std::vector<std::uint8_t> tail(bytes->end() - 12, bytes->end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(Png, SamePixelsGiveTheSameBytes) {
    const Pixmap p = sample(640, 90);
    const auto a = png::encode_rgba(p.data, p.width, p.height);
    const auto b = png::encode_rgba(p.data, p.width, p.height);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    Pixmap q = p;
    q.data[12345] ^= 1;
    EXPECT_NE(*png::encode_rgba(q.data, q.width, q.height), *a);
}

TEST(Png, ChunksAreWellFormed) {
    // Noise does not compress, so the stream needs more than one IDAT chunk.
    Pixmap p(800, 600);
    std::uint32_t state = 2463534242u;
    for (auto& b : p.data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state);
    }
    const auto bytes = png::encode_rgba(p.data, p.width, p.height);
    ASSERT_TRUE(bytes.has_value());
    std::size_t at = 8;
    std::vector<std::string> types;
    while (at + 12 <= bytes->size()) {
        const std::uint32_t n = be32(*bytes, at);
        types.emplace_back(bytes->begin() + at + 4, bytes->begin() + at + 8);
        at += 12 + n;
    }
    EXPECT_EQ(at, bytes->size());
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
}

TEST(Png, PillowReadsBackTheExactPixels) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    TempDir dir;
    struct Case {
        std::uint32_t w, h;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{257, 31}, Case{1920, 60}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const Pixmap p = sample(c.w, c.h);
        const fs::path file = dir.path() / "round.png";
        const auto written = p.write_png(file);
        ASSERT_TRUE(written.has_value()) << written.error().to_string();
        std::string err;
        const auto img = testing::pillow_decode(file, &err);
        ASSERT_TRUE(img.has_value()) << err;
        EXPECT_EQ(img->format, "PNG");
        EXPECT_EQ(img->mode, "RGBA");
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_TRUE(img->rgba == p.data);
    }
}

TEST(Png, WriteReplacesAnExistingFile) {
    TempDir dir;
    const fs::path file = dir.path() / "frame.PNG";  // the extension in any letter case
    { std::ofstream(file) << std::string(100000, 'x'); }
    const Pixmap p = sample(4, 4);
    ASSERT_TRUE(p.write_png(file).has_value());
    const std::string on_disk = testing::read_file(file);
    const auto bytes = png::encode_rgba(p.data, p.width, p.height);
    EXPECT_EQ(on_disk, std::string(bytes->begin(), bytes->end()));
}

TEST(Png, Failures) {
    TempDir dir;
    const Pixmap p = sample(4, 4);

    const fs::path missing_folder = dir.path() / "no-such-folder" / "a.png";
    const auto io = p.write_png(missing_folder);
    ASSERT_FALSE(io.has_value());
    ASSERT_TRUE(std::holds_alternative<PngWriteError::Io>(io.error().value));
    EXPECT_TRUE(io.error().to_string().starts_with("io error writing " + path_text(missing_folder) + ": "))
        << io.error().to_string();

    for (const char* name : {"a.tif", "a.webp", "a", "a.png.txt"}) {
        const fs::path other = dir.path() / name;
        const auto no_format = p.write_png(other);
        ASSERT_FALSE(no_format.has_value()) << name;
        ASSERT_TRUE(std::holds_alternative<PngWriteError::Format>(no_format.error().value));
        EXPECT_EQ(no_format.error().to_string(), "no picture format for " + path_text(other) +
                                                     ": the extension must be .png, .jpg, .jpeg, .bmp or .gif");
        EXPECT_FALSE(fs::exists(other));
    }

    // An encoder's failure names the format that was tried.
    for (const auto& [name, format] : {std::pair{"empty.png", "png"}, std::pair{"empty.JPEG", "jpeg"},
                                       std::pair{"empty.bmp", "bmp"}, std::pair{"empty.gif", "gif"}}) {
        const fs::path target = dir.path() / name;
        const auto empty = Pixmap(0, 5).write_png(target);
        ASSERT_FALSE(empty.has_value()) << name;
        EXPECT_TRUE(std::holds_alternative<PngWriteError::Encode>(empty.error().value));
        EXPECT_EQ(empty.error().to_string(), std::string("failed to encode ") + format + " for " +
                                                 path_text(target) + ": a 0x5 image has no pixels");
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_FALSE(png::encode_rgba(p.data, 4, 3).has_value());  // wrong number of bytes
}

}  // namespace
}  // namespace zembrio
