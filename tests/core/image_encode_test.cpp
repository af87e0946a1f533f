// The JPEG and BMP writers, read back by Pillow: BMP exactly, JPEG within a tolerance; the
// file writer picks the format by extension.
#include "core/image_encode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/blit.hpp"
#include "core/util/path_text.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::DecodedImage;
using testing::pillow_available;
using testing::pillow_decode;
using testing::read_file;
using testing::TempDir;

// Flat blocks of colour over a dark ground, like a parade frame, with an alpha that both
// formats must drop (they are written opaque). The odd width makes BMP rows need padding.
Pixmap blocks(std::uint32_t w, std::uint32_t h) {
    Pixmap p(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.data.data() + (std::size_t{y} * w + x) * 4;
            const std::uint32_t cell = (x / 16) + (y / 12) * 7;
            px[0] = static_cast<std::uint8_t>(cell * 37);
            px[1] = static_cast<std::uint8_t>(200 - cell * 11);
            px[2] = static_cast<std::uint8_t>(cell % 3 == 0 ? 20 : 240);
            px[3] = static_cast<std::uint8_t>(x % 2 == 0 ? 255 : 90);
        }
    }
    return p;
}

struct Diff {
    double mean = 0;
    int max = 0;
};

// The per-channel difference of red, green and blue; alpha must be opaque.
Diff compare_rgb(const std::vector<std::uint8_t>& decoded, const Pixmap& p) {
    Diff d;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < p.data.size(); i += 4) {
        EXPECT_EQ(decoded[i + 3], 255) << "pixel " << i / 4;
        for (std::size_t c = 0; c < 3; ++c) {
            const int e = std::abs(int{decoded[i + c]} - int{p.data[i + c]});
            sum += static_cast<std::uint64_t>(e);
            d.max = std::max(d.max, e);
        }
    }
    d.mean = static_cast<double>(sum) / static_cast<double>(p.data.size() / 4 * 3);
    return d;
}

TEST(ImageEncode, BmpReadsBackExactly) {
    if (!pillow_available()) GTEST_SKIP() << "python3 with PIL is not available";
    TempDir dir;
    const Pixmap p = blocks(101, 37);
    const fs::path file = dir / "out.bmp";
    ASSERT_TRUE(p.write_png(file));
    const auto img = pillow_decode(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->format, "BMP");
    EXPECT_EQ(img->mode, "RGB");
    ASSERT_EQ(img->width, 101u);
    ASSERT_EQ(img->height, 37u);
    EXPECT_EQ(compare_rgb(img->rgba, p).max, 0);
    // Header, then rows of 101 × 3 bytes padded to 304.
    EXPECT_EQ(read_file(file).size(), 54u + 304u * 37u);
}

// The picture written under the file's name and read back by Pillow, when it is of the format
// and the picture's size.
std::optional<DecodedImage> written_and_read(const Pixmap& p, const fs::path& file, const std::string& format) {
    if (!p.write_png(file)) return std::nullopt;
    auto img = pillow_decode(file);
    if (!img || img->format != format || img->width != p.width || img->height != p.height) return std::nullopt;
    return img;
}

TEST(ImageEncode, JpegLooksLikeThePicture) {
    if (!pillow_available()) GTEST_SKIP() << "python3 with PIL is not available";
    TempDir dir;
    const Pixmap p = blocks(320, 180);
    for (const char* name : {"out.jpg", "out.jpeg", "OUT.JPG"}) {
        const auto img = written_and_read(p, dir / name, "JPEG");
        ASSERT_TRUE(img) << name;
        const Diff d = compare_rgb(img->rgba, p);
        EXPECT_LT(d.mean, 3.0) << name;
        EXPECT_LT(d.max, 96) << name;
    }
}

// A still GIF goes through the animation's palette: a picture of few colours keeps every one.
TEST(ImageEncode, GifIsOneFrameOfTheExactColours) {
    if (!pillow_available()) GTEST_SKIP() << "python3 with PIL is not available";
    TempDir dir;
    Pixmap p = blocks(101, 37);
    for (std::size_t i = 3; i < p.data.size(); i += 4) p.data[i] = 255;  // frames are opaque
    for (const char* name : {"out.gif", "OUT.GIF"}) {
        const auto img = written_and_read(p, dir / name, "GIF");
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(compare_rgb(img->rgba, p).max, 0) << name;
    }
    EXPECT_EQ(read_file(dir / "out.gif"), read_file(dir / "OUT.GIF"));
    EXPECT_EQ(image::encode_gif(p.data, 101, 36).error(), "14948 bytes of pixels do not make a 101x36 rgba image");
}

TEST(ImageEncode, SamePixelsGiveSameBytes) {
    const Pixmap p = blocks(64, 48);
    EXPECT_EQ(*image::encode_jpeg(p.data, 64, 48), *image::encode_jpeg(p.data, 64, 48));
    EXPECT_EQ(*image::encode_bmp(p.data, 64, 48), *image::encode_bmp(p.data, 64, 48));
    // The alpha channel plays no part.
    Pixmap opaque = p;
    for (std::size_t i = 3; i < opaque.data.size(); i += 4) opaque.data[i] = 255;
    EXPECT_EQ(*image::encode_jpeg(p.data, 64, 48), *image::encode_jpeg(opaque.data, 64, 48));
    EXPECT_EQ(*image::encode_bmp(p.data, 64, 48), *image::encode_bmp(opaque.data, 64, 48));
}

TEST(ImageEncode, Refusals) {
    const Pixmap p = blocks(4, 4);
    for (auto encode : {&image::encode_jpeg, &image::encode_bmp}) {
        EXPECT_EQ(encode(p.data, 0, 4).error(), "a 0x4 image has no pixels");
        EXPECT_EQ(encode(p.data, 4, 3).error(), "64 bytes of pixels do not make a 4x3 rgba image");
    }
    const std::vector<std::uint8_t> row(65536 * 4, 255);
    EXPECT_EQ(image::encode_jpeg(row, 65536, 1).error(), "a 65536x1 image is too large for jpeg");
    EXPECT_TRUE(image::encode_bmp(row, 65536, 1).has_value());
    EXPECT_EQ(image::encode_bmp(row, 30000, 30000).error(), "a 30000x30000 image is too large for bmp");

    TempDir dir;
    const fs::path file = dir / "none" / "out.jpg";
    const auto io = p.write_png(file);
    ASSERT_FALSE(io);
    EXPECT_TRUE(std::holds_alternative<PngWriteError::Io>(io.error().value));
}

}  // namespace
}  // namespace zembrio
