#include "core/font.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zembrio {
namespace {

Font make_font(std::uint32_t w, std::uint32_t h) {
    auto font = Font::create(w, h);
    EXPECT_TRUE(font.has_value()) << (font ? "" : font.error().to_string());
    return std::move(*font);
}

struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const InkBox&) const = default;
};

InkBox ink_box(const GlyphBitmap& g) {
    InkBox box{static_cast<int>(g.width), static_cast<int>(g.height), -1, -1};
    for (std::uint32_t y = 0; y < g.height; ++y) {
        for (std::uint32_t x = 0; x < g.width; ++x) {
            if (g.coverage[y * g.width + x] == 0) continue;
            box.left = std::min(box.left, static_cast<int>(x));
            box.right = std::max(box.right, static_cast<int>(x));
            box.top = std::min(box.top, static_cast<int>(y));
            box.bottom = std::max(box.bottom, static_cast<int>(y));
        }
    }
    return box;
}

TEST(Font, InvalidCellSizeIsRefusedBeforeParsing) {
    const auto zero_w = Font::create(0, 10);
    ASSERT_FALSE(zero_w.has_value());
    EXPECT_EQ(zero_w.error().to_string(), "invalid cell size 0x10: dimensions must be nonzero");
    const auto zero_h = Font::create(6, 0);
    ASSERT_FALSE(zero_h.has_value());
    EXPECT_EQ(zero_h.error().to_string(), "invalid cell size 6x0: dimensions must be nonzero");
}

TEST(Font, ErrorMessages) {
    EXPECT_EQ(FontError{FontError::Parse{"bad table"}}.to_string(),
              "failed to parse embedded font: bad table");
    EXPECT_EQ(FontError{FontError::DegenerateMetrics{}}.to_string(), "font has degenerate metrics");
}

TEST(Font, EveryGlyphIsOneInkedCellAtEverySize) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 3}, {6, 10}, {8, 16}, {13, 7}};
    const char32_t chars[] = {U'M', U'|', U'.', U'\'', U'`',      U'_',
                              U'#', U'g', U'@', U'~',  U'\u00e9', U'\u4e00'};
    for (const auto& [w, h] : sizes) {
        Font font = make_font(w, h);
        for (char32_t c : chars) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " U+" << std::hex << static_cast<int>(c));
            // From 2 x 3 up each of these has an art glyph. In a 1 x 1 cell the box of '#'
            // is two pixels wide and centring leaves only its uncovered edge inside, and a
            // text glyph may fall outside a tiny cell ('_' lies below it): then there is none.
            const GlyphRef art = font.art_glyph(c);
            if (w >= 2) {
                ASSERT_NE(art, nullptr);
            }
            for (const GlyphRef& g : {art, font.text_glyph(c)}) {
                if (!g) continue;
                EXPECT_EQ(g->width, w);
                EXPECT_EQ(g->height, h);
                EXPECT_EQ(g->coverage.size(), std::size_t{w} * h);
                EXPECT_TRUE(
                    std::any_of(g->coverage.begin(), g->coverage.end(), [](auto b) { return b != 0; }));
            }
            if (h >= 10) {
                EXPECT_NE(font.text_glyph(c), nullptr);
            }
        }
    }
}

TEST(Font, SpaceHasNoGlyph) {
    Font font = make_font(8, 16);
    EXPECT_EQ(font.art_glyph(U' '), nullptr);
    EXPECT_EQ(font.text_glyph(U' '), nullptr);
    EXPECT_EQ(font.art_glyph_view(U' '), nullptr);
}

TEST(Font, MissingCharactersShareTheQuestionMark) {
    Font font = make_font(8, 16);
    EXPECT_FALSE(font.supports(U'\u4e00'));
    const GlyphRef question = font.art_glyph(U'?');
    const GlyphRef cjk = font.art_glyph(U'\u4e00');
    EXPECT_EQ(cjk, question);  // the same shared bitmap, not a copy
    EXPECT_EQ(font.art_glyph(U'\u4e00'), question);
    EXPECT_EQ(font.art_glyph_view(U'\u4e00'), question.get());

    // Asked first for the missing character, the '?' is made once and shared both ways.
    const GlyphRef text_cjk = font.text_glyph(U'\U0001F600');
    EXPECT_EQ(font.text_glyph(U'?'), text_cjk);
    EXPECT_NE(text_cjk, question);  // text and art glyphs differ
}

TEST(Font, LookupsHandOutTheCachedBitmap) {
    Font font = make_font(6, 10);
    const GlyphRef first = font.art_glyph(U'#');
    EXPECT_EQ(font.art_glyph(U'#'), first);
    EXPECT_EQ(font.art_glyph_view(U'#'), first.get());
    const GlyphRef e_acute = font.text_glyph(U'\u00e9');
    EXPECT_EQ(font.text_glyph(U'\u00e9'), e_acute);
}

TEST(Font, BitmapsOutliveTheFont) {
    GlyphRef kept;
    {
        Font font = make_font(8, 16);
        kept = font.art_glyph(U'@');
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->coverage.size(), 8u * 16u);
}

TEST(Font, CharacterMapListsEveryUnicodeCharacterOnce) {
    const auto pairs = font_detail::unicode_cmap_pairs(embedded_font_bytes());
    // Counted independently from the file's tables (formats 4 and 12 of the Unicode subtables).
    EXPECT_EQ(pairs.size(), 3322u);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.front(), (std::pair<char32_t, std::uint32_t>{U' ', 3}));
    Font font = make_font(2, 3);
    EXPECT_EQ(font.supported_count(), 3322u);
    EXPECT_TRUE(font.supports(U'?'));
    EXPECT_TRUE(font.supports(U'\u00e9'));
}

TEST(Font, CharacterMapWalkerSurvivesTruncatedData) {
    const auto bytes = embedded_font_bytes();
    for (std::size_t n :
         {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{200}, std::size_t{20000}}) {
        EXPECT_NO_FATAL_FAILURE((void)font_detail::unicode_cmap_pairs(bytes.first(n)));
    }
}

// Ink boxes of glyphs placed by the stretch and baseline rules; the expected boxes were
// computed from the font's glyph boxes (glyf), ascent 1901, descent -483 and the advance of
// 'M' 1233, in single precision, independently of this code.
TEST(Font, GlyphPlacementFollowsTheStretchRules) {
    struct Case {
        std::uint32_t w, h;
        char32_t c;
        InkBox art, text;
    };
    const Case cases[] = {
        // 'M' is wider than half the advance: stretched to the full cell width; its top is
        // held at the ascent.
        {8, 16, U'M', {0, 0, 7, 12}, {0, 2, 7, 12}},
        // '|' reaches the descent: centred vertically, twice its natural width.
        {8, 16, U'|', {2, 0, 5, 15}, {3, 2, 4, 15}},
        {8, 16, U'g', {0, 4, 7, 15}, {1, 5, 7, 15}},
        {8, 16, U'.', {2, 9, 5, 12}, {3, 10, 4, 12}},
        // '_' reaches the descent but lies wholly below the baseline: stretched like '|',
        // but its box stands on the cell's bottom row instead of in the middle.
        {8, 16, U'_', {0, 14, 7, 15}, {0, 15, 7, 15}},
        {6, 10, U'M', {0, 0, 5, 7}, {0, 1, 5, 7}},
        {6, 10, U'|', {2, 0, 3, 9}, {2, 1, 3, 9}},
        {6, 10, U'.', {1, 5, 4, 7}, {2, 6, 3, 7}},
        {2, 3, U'.', {0, 1, 1, 1}, {0, 1, 1, 1}},
        {2, 3, U'_', {0, 2, 1, 2}, {0, 2, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " '" << static_cast<char>(c.c) << "'");
        Font font = make_font(c.w, c.h);
        const GlyphRef art = font.art_glyph(c.c);
        const GlyphRef text = font.text_glyph(c.c);
        ASSERT_NE(art, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(ink_box(*art), c.art);
        EXPECT_EQ(ink_box(*text), c.text);
    }
}

// '_' must never read as '-': its art glyph has ink only in the lower rows of the cell,
// '-' around the middle, and no row holds both. The rows were worked out by hand from the
// glyph boxes ('_' 0,-483..1233,-403; '-' 356,479..877,643), both stretched 1.6 times
// vertically: the box of '_' ends on the cell's bottom row, that of '-' hangs from the
// baseline at ascent / height of the cell. The other low lines follow '_'.
TEST(Font, UnderscoreStaysLowAndApartFromTheHyphen) {
    struct Case {
        std::uint32_t w, h;
        int underscore_top, underscore_bottom, hyphen_top, hyphen_bottom;
    };
    const Case cases[] = {
        {2, 3, 2, 2, 0, 1},      // the parade's cells
        {6, 10, 8, 9, 3, 4},     // the help footer and the editor's top bar
        {8, 16, 14, 15, 6, 7},   // the help body
        {16, 24, 22, 23, 8, 11}, // the editor's panels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Font font = make_font(c.w, c.h);
        const GlyphRef low = font.art_glyph(U'_');
        const GlyphRef hyphen = font.art_glyph(U'-');
        ASSERT_NE(low, nullptr);
        ASSERT_NE(hyphen, nullptr);
        const InkBox l = ink_box(*low);
        const InkBox m = ink_box(*hyphen);
        EXPECT_EQ(l.top, c.underscore_top);
        EXPECT_EQ(l.bottom, c.underscore_bottom);
        EXPECT_EQ(m.top, c.hyphen_top);
        EXPECT_EQ(m.bottom, c.hyphen_bottom);
        EXPECT_EQ(l.bottom, static_cast<int>(c.h) - 1);  // on the cell's bottom row
        EXPECT_GT(l.top, m.bottom);
        // The combining and the double low line stand on the bottom row as well.
        for (const char32_t other : {U'\u0332', U'\u0333', U'\u2017'}) {
            const GlyphRef g = font.art_glyph(other);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(ink_box(*g).bottom, static_cast<int>(c.h) - 1) << static_cast<int>(other);
        }
    }
}

}  // namespace
}  // namespace zembrio
