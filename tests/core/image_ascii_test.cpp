#include "core/image_ascii.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/png.hpp"
#include "core/util/file_read.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using image_ascii::TEXT_ART_INK;
using testing::TempDir;

std::string error_text(const auto& result) {
    return result ? std::string("<no error>") : result.error().to_string();
}

std::vector<std::uint8_t> solid_png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::copy(px.begin(), px.end(), rgba.begin() + i);
    return *png::encode_rgba(rgba, w, h);
}

// A PNG signature and header claiming w × h, with no pixel data: enough for the size probe.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    }
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // bit depth, colour type, ..., and a CRC
    return b;
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string rows_of(const Sprite& s) {
    std::string out;
    for (std::uint64_t y = 0; y < s.rows; ++y) {
        for (std::uint64_t x = 0; x < s.cols; ++x) text::append_utf8(out, s.chars[y * s.cols + x]);
        out += '|';
    }
    return out;
}

TEST(LumaRamp, MatchesItsCodePoints) {
    const std::uint32_t want[] = {0x20, 0x2E, 0x27, 0x5C, 0x60, 0x5E, 0x22, 0x2C, 0x3A, 0x3B, 0x49, 0x6C,
                                  0x21, 0x69, 0x7E, 0x2B, 0x5F, 0x2D, 0x3F, 0x5D, 0x5B, 0x7D, 0x7B, 0x31,
                                  0x29, 0x28, 0x7C, 0x5C, 0x2F, 0x74, 0x66, 0x6A, 0x72, 0x78, 0x6E, 0x75,
                                  0x76, 0x63, 0x7A, 0x58, 0x59, 0x55, 0x4A, 0x43, 0x4C, 0x51, 0x30, 0x4F,
                                  0x5A, 0x6D, 0x77, 0x71, 0x70, 0x64, 0x62, 0x6B, 0x68, 0x61, 0x6F, 0x2A,
                                  0x23, 0x4D, 0x57, 0x26, 0x38, 0x25, 0x42, 0x40, 0x24};
    ASSERT_EQ(LUMA_RAMP.size(), std::size(want));
    for (std::size_t i = 0; i < LUMA_RAMP.size(); ++i)
        EXPECT_EQ(static_cast<std::uint32_t>(LUMA_RAMP[i]), want[i]) << i;
}

TEST(ImageAscii, RadiiAreCheckedFirst) {
    struct Case {
        std::uint64_t rx, ry;
        const char* message;  // empty: converted
    };
    const Case cases[] = {
        {0, 5, "bad balloon size: rx=0 ry=5"},
        {1025, 5, "bad balloon size: rx=1025 ry=5"},
        {5, 0, "bad balloon size: rx=5 ry=0"},
        {257, 5, "bad balloon size: rx=257 ry=5 exceeds reasonable 256"},
        {3, 1024, "bad balloon size: rx=3 ry=1024 exceeds reasonable 256"},
        {256, 256, ""},
    };
    const auto png = solid_png(2, 2, {255, 0, 0, 255});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rx << "," << c.ry);
        const auto text = image_ascii::sprite_from_text("o", c.rx, c.ry, TEXT_ART_INK);
        const auto picture = image_ascii::sprite_from_image_bytes(png, c.rx, c.ry);
        if (*c.message == '\0') {
            ASSERT_TRUE(text.has_value()) << error_text(text);
            EXPECT_EQ(text->cols, 2 * c.rx + 1);
            EXPECT_EQ(text->rows, 2 * c.ry + 1);
            ASSERT_TRUE(picture.has_value()) << error_text(picture);
        } else {
            EXPECT_EQ(error_text(text), c.message);
            EXPECT_EQ(error_text(picture), c.message);
        }
    }
    // The radii come before anything in the bytes.
    EXPECT_EQ(error_text(image_ascii::sprite_from_image_bytes({}, 0, 1)), "bad balloon size: rx=0 ry=1");
}

TEST(TextArt, OneCharacterSitsOnTheCentreInTheInk) {
    const auto s = image_ascii::sprite_from_text("o", 1, 1, TEXT_ART_INK);
    ASSERT_TRUE(s.has_value()) << error_text(s);
    EXPECT_EQ(rows_of(*s), "   | o |   |");
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(s->colors[i], i == 4 ? TEXT_ART_INK : Rgb::white()) << i;
}

TEST(TextArt, TheDiscCutsTheCorners) {
    const auto s = image_ascii::sprite_from_text("###\n###\n###", 1, 1, Rgb{1, 2, 3});
    ASSERT_TRUE(s.has_value()) << error_text(s);
    EXPECT_EQ(rows_of(*s), " # |###| # |");
    for (std::size_t corner : {0, 2, 6, 8}) EXPECT_EQ(s->colors[corner], (Rgb{0, 0, 0}));
    EXPECT_EQ(s->colors[1], (Rgb{1, 2, 3}));
}

TEST(TextArt, PlacementAndTheTextRules) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t rx, ry;
        std::string rows;
    };
    const std::string abcd = "           |   abcd    |           |";
    const Case cases[] = {
        {"centred on the middle column", "abcd", 5, 1, abcd},
        {"crlf", "abcd\r\n", 5, 1, abcd},
        {"trailing blank lines and final line feed", "abcd\n   \n\n", 5, 1, abcd},
        {"leading blank lines and common margin", "\n\n   abcd", 5, 1, abcd},
        {"indentation kept inside the art", "a\n bc", 2, 2, "     | a   |  bc |     |     |"},
        {"a lone carriage return is a character", "a\rb", 2, 1, "     | a\rb |     |"},
        {"tabs and other characters are ink", "\t", 1, 1, "   | \t |   |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = image_ascii::sprite_from_text(c.text, c.rx, c.ry, TEXT_ART_INK);
        ASSERT_TRUE(s.has_value()) << error_text(s);
        EXPECT_EQ(rows_of(*s), c.rows);
    }
}

TEST(TextArt, Failures) {
    EXPECT_EQ(error_text(image_ascii::sprite_from_text("", 3, 3, TEXT_ART_INK)),
              "ascii art error: empty ascii art");
    EXPECT_EQ(error_text(image_ascii::sprite_from_text("  \n \n\n   ", 3, 3, TEXT_ART_INK)),
              "ascii art error: empty ascii art");
    const std::string wide(40, 'x');
    const std::string art = wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n" + wide;
    EXPECT_EQ(error_text(image_ascii::sprite_from_text(art, 15, 10, TEXT_ART_INK)),
              "ascii art error: art 40x5 exceeds disc 31x21 (rx=15 ry=10)");
    EXPECT_EQ(error_text(image_ascii::sprite_from_text(std::string(1048577, 'x'), 3, 3, TEXT_ART_INK)),
              "ascii art error: ascii art 1048577 bytes exceeds 1048576");
}

TEST(TextArt, FileLimitAndEncoding) {
    TempDir dir;
    // "o" and spaces, exactly at the limit: read and converted.
    std::string at_limit = "o" + std::string(1048575, ' ');
    const fs::path ok = dir.path() / "ok.ans";
    write_bytes(ok, at_limit);
    const auto s = image_ascii::sprite_from_text_file(ok, 1, 1, TEXT_ART_INK);
    ASSERT_TRUE(s.has_value()) << error_text(s);
    EXPECT_EQ(rows_of(*s), "   | o |   |");

    const fs::path big = dir.path() / "big.ans";
    write_bytes(big, at_limit + " ");
    EXPECT_EQ(error_text(image_ascii::sprite_from_text_file(big, 1, 1, TEXT_ART_INK)),
              "io error: " + path_text(big) + " is 1048577 bytes, which exceeds the 1048576 byte limit");

    const fs::path latin1 = dir.path() / "latin1.ans";
    write_bytes(latin1, "caf\xe9");
    EXPECT_EQ(error_text(image_ascii::sprite_from_text_file(latin1, 3, 3, TEXT_ART_INK)),
              "io error: stream did not contain valid UTF-8");

    const auto missing = image_ascii::sprite_from_text_file(dir.path() / "none.ans", 3, 3, TEXT_ART_INK);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Io>(missing.error().value));
    // A folder is no text file.
    EXPECT_TRUE(error_text(image_ascii::sprite_from_text_file(dir.path(), 3, 3, TEXT_ART_INK))
                    .starts_with("io error: "));
}

TEST(PictureArt, ColoursAlphaAndTheRamp) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> pixel;
        std::string rows;
        Rgb centre;
    };
    const Case cases[] = {
        // L = 0.299, 0.299 x 68 = 20.33: index 20, '['.
        {"opaque red", {255, 0, 0, 255}, " [ |[[[| [ |", {255, 0, 0}},
        {"alpha 128 inks", {255, 0, 0, 128}, " [ |[[[| [ |", {255, 0, 0}},
        {"alpha 127 leaves all blank", {255, 0, 0, 127}, "   |   |   |", {0, 0, 0}},
        {"transparent", {0, 0, 0, 0}, "   |   |   |", {0, 0, 0}},
        {"opaque black maps to the space", {0, 0, 0, 255}, "   |   |   |", {0, 0, 0}},
        {"opaque white", {255, 255, 255, 255}, " $ |$$$| $ |", {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = image_ascii::sprite_from_image_bytes(solid_png(1, 1, c.pixel), 1, 1);
        ASSERT_TRUE(s.has_value()) << error_text(s);
        EXPECT_EQ(rows_of(*s), c.rows);
        EXPECT_EQ(s->colors[4], c.centre);
        EXPECT_EQ(s->colors[0], (Rgb{0, 0, 0}));  // a corner, outside the disc
    }
}

TEST(PictureArt, CellsAverageTheirPixelsByArea) {
    // A 2 x 1 picture stretched over a 5 x 3 balloon: cell 2 of the middle row takes a fifth
    // of each pixel. White beside opaque blue mixes to (127.5, 127.5, 255), L = 0.557, 'z';
    // blue alone has L = 0.114, index 8, ':'.
    const std::vector<std::uint8_t> white_blue = {255, 255, 255, 255, 0, 0, 255, 255};
    const auto s = image_ascii::sprite_from_image_bytes(*png::encode_rgba(white_blue, 2, 1), 2, 1);
    ASSERT_TRUE(s.has_value()) << error_text(s);
    EXPECT_EQ(rows_of(*s), "  z  |$$z::|  z  |");
    EXPECT_EQ(s->colors[7], (Rgb{128, 128, 255}));
    EXPECT_EQ(s->colors[9], (Rgb{0, 0, 255}));

    // Opaque beside transparent: the mixed cell's mean alpha is 127.5, so it stays blank.
    const std::vector<std::uint8_t> white_clear = {255, 255, 255, 255, 0, 0, 0, 0};
    const auto t = image_ascii::sprite_from_image_bytes(*png::encode_rgba(white_clear, 2, 1), 2, 1);
    ASSERT_TRUE(t.has_value()) << error_text(t);
    EXPECT_EQ(rows_of(*t), "     |$$   |     |");
}

TEST(PictureArt, IsolatedCellsAreDespeckled) {
    // A 5 x 5 picture with one white pixel in the middle, on a 5 x 5 balloon (rx = ry = 2).
    std::vector<std::uint8_t> rgba(5 * 5 * 4, 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque black
    std::fill(rgba.begin() + 12 * 4, rgba.begin() + 12 * 4 + 3, 255);
    const auto s = image_ascii::sprite_from_image_bytes(*png::encode_rgba(rgba, 5, 5), 2, 2);
    ASSERT_TRUE(s.has_value()) << error_text(s);
    EXPECT_EQ(rows_of(*s), "     |     |     |     |     |");
    EXPECT_EQ(s->colors[12], (Rgb{255, 255, 255}));  // cleared, but the colour stays
}

TEST(PictureArt, SizeLimits) {
    struct Case {
        std::uint32_t w, h;
        const char* message;
    };
    const Case cases[] = {
        {4097, 4096, "bad balloon size: image 4097x4096 exceeds 16777216 pixels"},
        {16385, 1, "bad balloon size: image 16385x1 exceeds the 16384 px edge limit"},
        {1, 16385, "bad balloon size: image 1x16385 exceeds the 16384 px edge limit"},
        {16384, 16384, "bad balloon size: image 16384x16384 exceeds 16777216 pixels"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(image_ascii::sprite_from_image_bytes(png_header_only(c.w, c.h), 3, 3)),
                  c.message);
    }
    // 4096 x 4096 is exactly the largest picture.
    const auto big = image_ascii::sprite_from_image_bytes(solid_png(4096, 4096, {255, 255, 255, 255}), 1, 1);
    ASSERT_TRUE(big.has_value()) << error_text(big);
    EXPECT_EQ(rows_of(*big), " $ |$$$| $ |");
}

TEST(PictureArt, UndecodableBytes) {
    const std::string junk = "definitely not a picture";
    const auto s = image_ascii::sprite_from_image_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), 3, 3);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Decode>(s.error().value));
    EXPECT_TRUE(s.error().to_string().starts_with("image decode failed: ")) << s.error().to_string();
    // A header whose pixel data is missing passes the probe and fails the decode.
    const auto truncated = image_ascii::sprite_from_image_bytes(png_header_only(4, 4), 3, 3);
    ASSERT_FALSE(truncated.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Decode>(truncated.error().value));
}

TEST(PictureArt, FileLimitHoldsOnTheMetadata) {
    TempDir dir;
    const fs::path exact = dir.path() / "exact.png";
    const fs::path over = dir.path() / "over.png";
    {
        std::ofstream(exact).put('\0');
        std::ofstream(over).put('\0');
    }
    fs::resize_file(exact, 67108864);
    fs::resize_file(over, 67108865);
    // Exactly at the limit the file is read (and then fails to decode).
    const auto read = image_ascii::sprite_from_image_file(exact, 3, 3);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Decode>(read.error().value))
        << read.error().to_string();
    EXPECT_EQ(error_text(image_ascii::sprite_from_image_file(over, 3, 3)),
              "io error: " + path_text(over) + " is 67108865 bytes, which exceeds the 67108864 byte limit");
}

TEST(PictureArt, FormatsAreRecognisedByContent) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    TempDir dir;
    const std::vector<std::uint8_t> red(4 * 4 * 4, 0);
    std::vector<std::uint8_t> rgba = red;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 3] = 255;
    }
    for (const char* name : {"red.bmp", "red.gif", "red.jpg", "red.png"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.path() / name;
        ASSERT_TRUE(
            testing::pillow_write(file, 4, 4, rgba, std::string(name).ends_with("png") ? "RGBA" : "RGB"));
        // Under a misleading name: the content decides.
        const fs::path renamed = dir.path() / (std::string(name) + ".txt");
        fs::rename(file, renamed);
        const auto s = image_ascii::sprite_from_image_file(renamed, 1, 1);
        ASSERT_TRUE(s.has_value()) << error_text(s);
        EXPECT_EQ(rows_of(*s), " [ |[[[| [ |");  // JPEG's red stays within index 20
    }
}

TEST(FileRead, TheLimitHoldsDuringTheRead) {
#ifdef __linux__
    // Files under /proc report a size of 0 but have content: the read itself must stop.
    const auto r = read_file_capped("/proc/self/status", 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, FileReadError::Kind::TooLarge);
    EXPECT_EQ(r.error().size, 11u);
    const auto whole = read_file_capped("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->starts_with("Name:"));
#else
    GTEST_SKIP() << "needs a file whose size grows past its metadata";
#endif
}

// The cache document of the 3 x 3 "o" sprite made for radii 1, 1.
constexpr std::string_view kGoldenCache =
    R"({"cols":3,"rows":3,"chars":[" "," "," "," ","o"," "," "," "," "],"colors":[[255,255,255],[255,255,255],[255,255,255],[255,255,255],[255,220,150],[255,255,255],[255,255,255],[255,255,255],[255,255,255]],"radii":[1,1]})";

TEST(SpriteCache, DocumentIsByteExact) {
    const auto s = image_ascii::sprite_from_text("o", 1, 1, TEXT_ART_INK);
    ASSERT_TRUE(s.has_value());
    TempDir dir;
    const fs::path file = dir.path() / "o.sprite.json";
    ASSERT_TRUE(image_ascii::write_sprite_cache(*s, file, 1, 1).has_value());
    EXPECT_EQ(testing::read_file(file), kGoldenCache);
    EXPECT_EQ(fs::directory_iterator(dir.path())->path(), file);  // no temporary file left
}

TEST(SpriteCache, CharactersAreEscapedAsJsonStrings) {
    Sprite s = Sprite::blank(6, 1);
    s.chars = {U'"', U'\\', U'\t', U'\x01', U'\x1f', U'\u00e9'};
    const auto text = image_ascii::sprite_cache_text(s, 2, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(
        *text,
        "{\"cols\":6,\"rows\":1,\"chars\":[\"\\\"\",\"\\\\\",\"\\t\",\"\\u0001\",\"\\u001f\",\"\xc3\xa9\"],"
        "\"colors\":[[255,255,255],[255,255,255],[255,255,255],[255,255,255],[255,255,255],[255,255,255]],"
        "\"radii\":[2,0]}");
    TempDir dir;
    const fs::path file = dir.path() / "q.sprite.json";
    ASSERT_TRUE(image_ascii::write_sprite_cache(s, file, 2, 0).has_value());
    const auto back = image_ascii::read_sprite_cache(file);
    ASSERT_TRUE(back.has_value()) << error_text(back);
    EXPECT_EQ(*back, s);
    Sprite bad = s;
    bad.chars[0] = 0xD800;
    EXPECT_TRUE(error_text(image_ascii::sprite_cache_text(bad, 1, 1))
                    .starts_with("ascii art error: sprite encode failed: "));
}

TEST(SpriteCache, RoundTripOfAConvertedPicture) {
    std::vector<std::uint8_t> rgba(16 * 9 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 64);
    const auto sprite = image_ascii::sprite_from_image_bytes(*png::encode_rgba(rgba, 16, 9), 7, 4);
    ASSERT_TRUE(sprite.has_value());
    TempDir dir;
    const fs::path file = dir.path() / "pic.sprite.json";
    ASSERT_TRUE(image_ascii::write_sprite_cache(*sprite, file, 7, 4).has_value());
    const auto back = image_ascii::read_sprite_cache(file);
    ASSERT_TRUE(back.has_value()) << error_text(back);
    EXPECT_EQ(*back, *sprite);
    EXPECT_EQ(image_ascii::read_sprite_radii(file), (std::pair<std::uint64_t, std::uint64_t>{7, 4}));
    // A second write replaces the first.
    ASSERT_TRUE(image_ascii::write_sprite_cache(*sprite, file, 9, 9).has_value());
    EXPECT_EQ(image_ascii::read_sprite_radii(file), (std::pair<std::uint64_t, std::uint64_t>{9, 9}));
}

TEST(SpriteCache, ReadingDocuments) {
    const std::string colors9 = "[[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]";
    const std::string chars9 = R"(["a","b","c","d","e","f","g","h","i"])";
    struct Case {
        const char* name;
        std::string doc;
        std::string error;  // empty: reads; a trailing ':' means a prefix
        bool stamped;
    };
    const Case cases[] = {
        {"no radii", R"({"cols":3,"rows":3,"chars":)" + chars9 + R"(,"colors":)" + colors9 + "}", "", false},
        {"null radii, other order, white space",
         " {\n \"radii\" : null ,\t\"colors\":" + colors9 + R"(,"chars":)" + chars9 +
             R"(,"rows":3,"cols":3}  )" + "\n",
         "", false},
        {"an extra member",
         R"({"note":{"x":[1,2.5e3,true,null,"\u00e9"]},"cols":3,"rows":3,"chars":)" + chars9 +
             R"(,"colors":)" + colors9 + R"(,"radii":[4,5]})",
         "", true},
        {"eight chars",
         R"({"cols":3,"rows":3,"chars":["a","b","c","d","e","f","g","h"],"colors":)" + colors9 + "}",
         "ascii art error: sprite dimensions mismatch", false},
        {"all empty", R"({"cols":0,"rows":0,"chars":[],"colors":[]})",
         "ascii art error: sprite dimensions mismatch", false},
        {"colours short", R"({"cols":3,"rows":3,"chars":)" + chars9 + R"(,"colors":[[1,2,3]]})",
         "ascii art error: sprite dimensions mismatch", false},
        {"overflowing product", R"({"cols":4294967296,"rows":4294967296,"chars":["a"],"colors":[[1,2,3]]})",
         "ascii art error: sprite dimensions mismatch", false},
        {"two characters in one entry", R"({"cols":1,"rows":1,"chars":["ab"],"colors":[[1,2,3]]})",
         "ascii art error: sprite decode failed: ", false},
        {"four colour channels", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3,4]]})",
         "ascii art error: sprite decode failed: ", false},
        {"channel of 256", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,256]]})",
         "ascii art error: sprite decode failed: ", false},
        {"negative cols", R"({"cols":-1,"rows":1,"chars":["a"],"colors":[[1,2,3]]})",
         "ascii art error: sprite decode failed: ", false},
        {"repeated cols", R"({"cols":1,"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3]]})",
         "ascii art error: sprite decode failed: ", false},
        {"trailing text", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3]]} x)",
         "ascii art error: sprite decode failed: ", false},
        {"missing colors", R"({"cols":1,"rows":1,"chars":["a"]})",
         "ascii art error: sprite decode failed: ", false},
        {"fractional rows", R"({"cols":1,"rows":1.0,"chars":["a"],"colors":[[1,2,3]]})",
         "ascii art error: sprite decode failed: ", false},
        {"three radii", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3]],"radii":[1,2,3]})",
         "ascii art error: sprite decode failed: ", false},
        // Arrays longer than their fixed size by more than one element: refused, nothing
        // written past the values kept.
        {"eight radii",
         R"({"cols":1,"rows":1,"chars":["x"],"colors":[[1,2,3]],"radii":[1,1,4702111234474983745,)"
         R"(4702111234474983745,4702111234474983745,4702111234474983745,4702111234474983745,)"
         R"(4702111234474983745]})",
         "ascii art error: sprite decode failed: ", false},
        {"five colour channels", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3,250,250]]})",
         "ascii art error: sprite decode failed: ", false},
        {"unterminated", R"({"cols":1,"rows":1,"chars":["a"],"colors":[[1,2,3]])",
         "ascii art error: sprite decode failed: ", false},
    };
    TempDir dir;
    const fs::path file = dir.path() / "c.sprite.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.doc);
        const auto s = image_ascii::read_sprite_cache(file);
        const auto radii = image_ascii::read_sprite_radii(file);
        if (c.error.empty()) {
            ASSERT_TRUE(s.has_value()) << error_text(s);
            EXPECT_EQ(s->cols, 3u);
            EXPECT_EQ(s->chars[8], U'i');
            EXPECT_EQ(s->colors[8], (Rgb{1, 2, 3}));
            EXPECT_EQ(radii.has_value(), c.stamped);
            if (c.stamped) {
                EXPECT_EQ(*radii, (std::pair<std::uint64_t, std::uint64_t>{4, 5}));
            }
        } else {
            ASSERT_FALSE(s.has_value());
            if (c.error.ends_with(": ")) {
                EXPECT_TRUE(s.error().to_string().starts_with(c.error)) << s.error().to_string();
                EXPECT_GT(s.error().to_string().size(), c.error.size());
                EXPECT_FALSE(radii.has_value());
            } else {
                EXPECT_EQ(s.error().to_string(), c.error);
            }
        }
    }
    // Not UTF-8, and no file at all.
    write_bytes(file, "{\"cols\":\xff}");
    EXPECT_EQ(error_text(image_ascii::read_sprite_cache(file)),
              "io error: stream did not contain valid UTF-8");
    EXPECT_FALSE(image_ascii::read_sprite_radii(dir.path() / "none.json").has_value());
    EXPECT_TRUE(
        error_text(image_ascii::read_sprite_cache(dir.path() / "none.json")).starts_with("io error: "));
}

TEST(SpriteCache, ReaderRefusesAnOversizedFile) {
    TempDir dir;
    const fs::path file = dir.path() / "huge.sprite.json";
    std::ofstream(file).put('{');
    fs::resize_file(file, 67108865);
    EXPECT_EQ(error_text(image_ascii::read_sprite_cache(file)),
              "io error: " + path_text(file) + " is 67108865 bytes, which exceeds the 67108864 byte limit");
}

TEST(SpriteCache, FailedWritesLeaveNoTemporaryFile) {
    TempDir dir;
    const auto s = image_ascii::sprite_from_text("o", 1, 1, TEXT_ART_INK);
    // The target is a folder that holds a file, so the rename fails.
    const fs::path target = dir.path() / "taken.sprite.json";
    fs::create_directory(target);
    std::ofstream(target / "keep").put('x');
    const auto r = image_ascii::write_sprite_cache(*s, target, 1, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Io>(r.error().value));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"taken.sprite.json"});
    // A folder that does not exist: the temporary file cannot even be made.
    const auto missing = image_ascii::write_sprite_cache(*s, dir.path() / "no" / "x.sprite.json", 1, 1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(std::holds_alternative<ImageAsciiError::Io>(missing.error().value));
}

TEST(SpriteCache, BareNameIsWrittenInTheWorkingFolder) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto s = image_ascii::sprite_from_text("o", 1, 1, TEXT_ART_INK);
    const auto r = image_ascii::write_sprite_cache(*s, "bare.sprite.json", 1, 1);
    fs::current_path(before);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(testing::read_file(dir.path() / "bare.sprite.json"), kGoldenCache);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zembrio
