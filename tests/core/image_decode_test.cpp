// The picture decoder against files that lie about themselves: every decode is bounded by
// the picture's declared size, refused with the reason, and gives one result per file.
// The small hostile files come from tests/tools/test_pictures.py.
#include "core/image_decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "core/image_ascii.hpp"
#include "core/layer.hpp"
#include "core/util/path_text.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kPictures = fs::path(ZEMBRIO_SOURCE_DIR) / "tests" / "data" / "pictures";

Bytes file_bytes(const fs::path& p) {
    const std::string s = testing::read_file(p);
    return Bytes(s.begin(), s.end());
}

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void png_chunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png,
          static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

Bytes png_of(std::uint32_t w, std::uint32_t h, std::uint8_t depth, const Bytes& zdata) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, 6, 0, 0, 0});
    png_chunk(png, "IHDR", ihdr);
    png_chunk(png, "IDAT", zdata);
    png_chunk(png, "IEND", {});
    return png;
}

// A 1 x 1 picture whose data inflates to 1 GiB of zeros (about 1 MB of file): the same
// MiB deflated after each full flush gives the same bytes, so the stream is built from
// three deflate calls and the checksum of the whole.
Bytes gibibyte_bomb() {
    const Bytes zeros(1 << 20, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const auto run = [&](int flush, const Bytes& in) {
        Bytes out(in.size() / 100 + 1024);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    Bytes stream = run(Z_FULL_FLUSH, zeros);
    const Bytes again = run(Z_FULL_FLUSH, zeros);
    EXPECT_EQ(run(Z_FULL_FLUSH, zeros), again);
    for (int i = 1; i < 1024; ++i) stream.insert(stream.end(), again.begin(), again.end());
    Bytes end = run(Z_FINISH, {});
    deflateEnd(&z);
    end.resize(end.size() - 4);
    uLong adler = adler32(0, nullptr, 0);
    for (int i = 0; i < 1024; ++i) adler = adler32(adler, zeros.data(), static_cast<uInt>(zeros.size()));
    stream.insert(stream.end(), end.begin(), end.end());
    put32(stream, static_cast<std::uint32_t>(adler));
    return png_of(1, 1, 8, stream);
}

std::string error_of(const auto& result) { return result ? std::string("<no error>") : result.error(); }

TEST(HostilePictures, AreRefusedBeforeTheDecoderTrustsThem) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"big_chunk_claim.png", "corrupt PNG: a chunk of 2147483632 bytes runs past the end of the file"},
        {"short_pixels.bmp",
         "corrupt BMP: 10753 x 1536 pixels at 24 bits need 49551360 bytes of pixel data, the file holds 30"},
        {"huffman_overflow.jpg", "corrupt JPEG: a Huffman table of 272 codes (at most 256)"},
        {"huffman_overflow_after_junk.jpg", "corrupt JPEG: a Huffman table of 272 codes (at most 256)"},
        {"huffman_overflow_after_fill.jpg", "corrupt JPEG: a Huffman table of 272 codes (at most 256)"},
        {"huffman_overflow_after_scan.jpg", "corrupt JPEG: a Huffman table of 272 codes (at most 256)"},
        {"huffman_counts_past_segment.jpg", "corrupt JPEG: a Huffman table of 325 codes (at most 256)"},
        {"huffman_counts_past_the_file.jpg", "corrupt JPEG: a Huffman table of 325 codes (at most 256)"},
        {"no_huffman.jpg", "corrupt JPEG: a scan uses a Huffman table that was never defined"},
        {"palette_inside_headers.bmp",
         "corrupt BMP: the pixel data at offset 50 lies inside the 54 bytes of headers"},
        {"truncated_header.bmp",
         "corrupt BMP: the pixel data at offset 26 lies inside the 54 bytes of headers"},
        {"long_transparency.png", "corrupt PNG: 3 transparency entries for a palette of 2"},
        {"min_height.bmp", "corrupt BMP: a size of 2 x 2147483648 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = kPictures / c.file;
        const Bytes bytes = file_bytes(file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(error_of(image::probe(bytes)), c.reason);
        EXPECT_EQ(error_of(image::decode_rgba(bytes)), c.reason);
        // Both picture paths pass the reason on.
        const auto sprite = image_ascii::sprite_from_image_bytes(bytes, 3, 3);
        ASSERT_FALSE(sprite.has_value());
        EXPECT_EQ(sprite.error().to_string(), std::string("image decode failed: ") + c.reason);
        const auto tile = load_backdrop_image(path_text(file), 10, 5);
        ASSERT_FALSE(tile.has_value());
        EXPECT_NE(tile.error().to_string().find(c.reason), std::string::npos) << tile.error().to_string();
    }
}

TEST(HostilePictures, ADecompressionBombStopsAtTheDeclaredSize) {
    const Bytes bomb = gibibyte_bomb();
    ASSERT_LT(bomb.size(), 1'100'000u);
    const auto size = image::probe(bomb);
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->width, 1u);
    const std::string why = error_of(image::decode_rgba(bomb));
    EXPECT_TRUE(why.starts_with("decoding needs more than ")) << why;
    EXPECT_TRUE(why.ends_with(" bytes the picture's declared size allows")) << why;
    // A picture larger than any caller takes is never decoded, whatever its data.
    EXPECT_EQ(error_of(image::decode_rgba(png_of(4097, 4096, 8, {}))),
              "the picture's 4097 x 4096 pixels exceed the 16777216 a picture may have");
    const auto sprite = image_ascii::sprite_from_image_bytes(bomb, 2, 2);
    ASSERT_FALSE(sprite.has_value());
    EXPECT_EQ(sprite.error().to_string(), "image decode failed: " + why);
}

TEST(HostilePictures, EveryDecodeOfABrokenJpegGivesTheSameResult) {
    const Bytes bytes = file_bytes(kPictures / "no_huffman.jpg");
    const std::string first = error_of(image::decode_rgba(bytes));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(error_of(image::decode_rgba(bytes)), first) << i;
}

TEST(HostilePictures, PixelsPastAShortPaletteAreBlack) {
    // Two entries, red and green, and pixels using indices 0, 1, 2 and 255 on every row.
    const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    for (const char* name : {"short_palette.bmp", "negative_compression.bmp", "short_palette.png"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = file_bytes(kPictures / name);
        const auto decoded = image::decode_rgba(bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(decoded->width, 4u);
        Bytes row;
        for (const Bytes* px : {&red, &green, &black, &black}) row.insert(row.end(), px->begin(), px->end());
        Bytes expected;
        for (std::uint32_t y = 0; y < decoded->height; ++y)
            expected.insert(expected.end(), row.begin(), row.end());
        EXPECT_EQ(decoded->pixels, expected);
        // Sprites too: the same file gave a different sprite on each conversion.
        const auto sprite = image_ascii::sprite_from_image_bytes(bytes, 4, 2);
        ASSERT_TRUE(sprite.has_value());
        for (int i = 0; i < 20; ++i) {
            const auto again = image_ascii::sprite_from_image_bytes(bytes, 4, 2);
            ASSERT_TRUE(again.has_value());
            ASSERT_TRUE(*again == *sprite) << i;
        }
    }
    // A palette of no entries is not padded: the decoder refuses the file.
    EXPECT_FALSE(image::decode_rgba(file_bytes(kPictures / "empty_palette.png")).has_value());
}

TEST(PictureDecode, Os2BitmapsUseTheirWholePalette) {
    // Entry i of the palette is (i·191 + 20, i·31 + 100, i·77 + 5) mod 256; with n = 2^bpp
    // the pixel at column x of the top row has index n - 1 - (5x + 3) mod n, of the bottom
    // row n - 1 - 5x mod n, so the last four entries are used.
    for (const auto& [name, bpp] : {std::pair{"os2_1bit.bmp", 1}, {"os2_4bit.bmp", 4}, {"os2_8bit.bmp", 8}}) {
        SCOPED_TRACE(name);
        const auto decoded = image::decode_rgba(file_bytes(kPictures / name));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(decoded->width, 16u);
        ASSERT_EQ(decoded->height, 2u);
        Bytes expected;
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const std::uint32_t n = 1u << bpp;
                const std::uint32_t i = n - 1 - (5 * x + (y == 0 ? 3 : 0)) % n;
                expected.insert(expected.end(), {static_cast<std::uint8_t>((i * 191 + 20) % 256),
                                                 static_cast<std::uint8_t>((i * 31 + 100) % 256),
                                                 static_cast<std::uint8_t>((i * 77 + 5) % 256), 255});
            }
        }
        EXPECT_EQ(decoded->pixels, expected);
        if (!testing::pillow_available()) continue;
        const auto pillow = testing::pillow_decode(kPictures / name);
        ASSERT_TRUE(pillow.has_value());
        EXPECT_EQ(pillow->rgba, expected);
    }
}

// A BMP with a negative height stores its rows from the top: the same picture as its
// twin stored from the bottom, through the size check, the decoder and both converters.
TEST(PictureDecode, ATopDownBitmapIsItsBottomUpTwin) {
    // Pillow reads both as red, green over blue, (200, 100, 50).
    const Bytes expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 200, 100, 50, 255};
    const Bytes top_down = file_bytes(kPictures / "top_down_24bit.bmp");
    const Bytes bottom_up = file_bytes(kPictures / "bottom_up_24bit.bmp");
    for (const Bytes* bytes : {&top_down, &bottom_up}) {
        const auto size = image::probe(*bytes);
        ASSERT_TRUE(size.has_value()) << size.error();
        EXPECT_EQ(size->width, 2u);
        EXPECT_EQ(size->height, 2u);
        const auto decoded = image::decode_rgba(*bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->pixels, expected);
    }
    const auto sprite = image_ascii::sprite_from_image_bytes(top_down, 3, 2);
    ASSERT_TRUE(sprite.has_value()) << sprite.error().to_string();
    EXPECT_EQ(*sprite, *image_ascii::sprite_from_image_bytes(bottom_up, 3, 2));
    const auto tile = load_backdrop_image(path_text(kPictures / "top_down_24bit.bmp"), 4, 2);
    ASSERT_TRUE(tile.has_value()) << tile.error().to_string();
    EXPECT_EQ(*tile, *load_backdrop_image(path_text(kPictures / "bottom_up_24bit.bmp"), 4, 2));
}

TEST(PictureDecode, AnEmptyDataChunkIsPassedOver) {
    // Pillow reads the file as 2 x 2 pixels of (200, 10, 20, 255).
    const auto decoded = image::decode_rgba(file_bytes(kPictures / "empty_data_chunk.png"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded->height, 2u);
    for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
        EXPECT_EQ((Bytes(decoded->pixels.begin() + i, decoded->pixels.begin() + i + 4)),
                  (Bytes{200, 10, 20, 255}));
    }
}

TEST(PictureDecode, APictureOfNoPixelsIsEmpty) {
    const auto decoded = image::decode_rgba(file_bytes(kPictures / "no_width.bmp"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, 0u);
    EXPECT_EQ(decoded->height, 7u);
    EXPECT_TRUE(decoded->pixels.empty());
    EXPECT_EQ(image_ascii::sprite_from_image_bytes(file_bytes(kPictures / "no_width.bmp"), 2, 2)
                  .error()
                  .to_string(),
              "bad balloon size: empty image 0x7");
}

TEST(PictureDecode, OrdinaryPicturesPassTheChecks) {
    // The fuzz seeds: every format and variant the checks look into still decodes, to the
    // pixels Pillow reads (a JPEG only to its size: decoders may round differently).
    for (const char* name : {"seed_rgba.png", "seed_palette.png", "seed_baseline.jpg", "seed_progressive.jpg",
                             "seed_palette.gif", "seed_rgb.bmp"}) {
        SCOPED_TRACE(name);
        const auto decoded = image::decode_rgba(file_bytes(kPictures / name));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        if (!testing::pillow_available()) continue;
        const auto pillow = testing::pillow_decode(kPictures / name);
        ASSERT_TRUE(pillow.has_value());
        EXPECT_EQ(decoded->width, pillow->width);
        EXPECT_EQ(decoded->height, pillow->height);
        if (!std::string_view(name).ends_with(".jpg")) {
            EXPECT_EQ(decoded->pixels, pillow->rgba);
        }
    }
}

TEST(PictureDecode, TheHungriestFormatsFitTheBudget) {
    // 16-bit RGBA PNG holds the inflated rows, the 16-bit pixels and their 8-bit copy at once.
    const std::uint32_t w = 1024, h = 768;
    Bytes raw;
    raw.reserve((std::size_t{w} * 8 + 1) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < w; ++x) {
            for (std::uint32_t v : {x * 64, y * 85, (x + y) * 32, 0xFFFFu}) {
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v));
            }
        }
    }
    uLongf zsize = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(zsize);
    ASSERT_EQ(compress2(z.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    z.resize(zsize);
    const auto png = image::decode_rgba(png_of(w, h, 16, z));
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png->pixels[(std::size_t{767} * w + 1000) * 4 + 0], (1000 * 64) >> 8);
    EXPECT_EQ(png->pixels[(std::size_t{767} * w + 1000) * 4 + 1], (767 * 85 & 0xFFFF) >> 8);

    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    testing::TempDir dir;
    const auto made = testing::run_child(
        "/usr/bin/python3", {"-c",
                             "import sys\nfrom PIL import Image\n"
                             "im = Image.radial_gradient('L').resize((1024, 768)).convert('RGB')\n"
                             "im.save(sys.argv[1] + '/p.jpg', progressive=True, quality=95, subsampling=0)\n"
                             "im.save(sys.argv[1] + '/i.gif')\n"
                             "im.save(sys.argv[1] + '/b.bmp')\n",
                             dir.path().string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    for (const char* name : {"p.jpg", "i.gif", "b.bmp"}) {
        const auto decoded = image::decode_rgba(file_bytes(dir / name));
        ASSERT_TRUE(decoded.has_value()) << name << ": " << decoded.error();
        EXPECT_EQ(decoded->width, w);
        EXPECT_EQ(decoded->height, h);
    }
}

}  // namespace
}  // namespace zembrio
