#include "core/block_font.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/grid.hpp"

namespace zembrio {
namespace {

using block_font::Glyph;
using block_font::MessagePlacement;

constexpr Rgb kGold{250, 200, 0};

std::vector<std::string> rows_of(const Grid& g) {
    std::vector<std::string> out(g.rows, std::string(g.cols, ' '));
    for (std::uint64_t i = 0; i < g.chars.size(); ++i)
        out[i / g.cols][i % g.cols] = static_cast<char>(g.chars[i]);
    return out;
}

TEST(BlockFont, GlyphTableCoversTheDocumentedSlots) {
    int carried = 0;
    for (std::uint32_t cp = 32; cp < 96; ++cp) {
        const auto g = block_font::glyph(cp);
        const bool empty_slot =
            (cp >= 33 && cp <= 44) || (cp >= 59 && cp <= 64) || cp == 91 || cp == 93 || cp == 94;
        EXPECT_EQ(g.has_value(), !empty_slot) << cp;
        if (!g) continue;
        ++carried;
        for (const std::string_view row : g->rows) {
            EXPECT_EQ(row.size(), g->width) << cp;
            EXPECT_EQ(row.find_first_not_of("X."), std::string_view::npos) << cp;
        }
    }
    EXPECT_EQ(carried, 43);
    for (const std::uint32_t cp :
         {0u, 31u, 96u, 97u /* 'a': no folding here */, 122u, 0x41u + 0x10000u, 0xFFFFFFFFu})
        EXPECT_FALSE(block_font::glyph(cp)) << cp;
}

TEST(BlockFont, GlyphShapes) {
    struct Case {
        char32_t c;
        unsigned width;
        std::array<std::string_view, 5> rows;
    };
    const Case cases[] = {
        {U' ', 2, {"..", "..", "..", "..", ".."}},
        {U'.', 1, {".", ".", ".", ".", "X"}},
        {U':', 1, {".", "X", ".", "X", "."}},
        {U'-', 3, {"...", "...", "XXX", "...", "..."}},
        {U'/', 4, {"...X", "..X.", "..X.", ".X..", "X..."}},
        {U'\\', 4, {"X...", ".X..", ".X..", "..X.", "...X"}},
        {U'_', 4, {"....", "....", "....", "....", "XXXX"}},
        {U'0', 5, {".XXX.", "X..XX", "X.X.X", "XX..X", ".XXX."}},
        {U'A', 5, {".XXX.", "X...X", "XXXXX", "X...X", "X...X"}},
        {U'J', 5, {"..XXX", "...X.", "...X.", "X..X.", ".XX.."}},
        {U'Q', 5, {".XXX.", "X...X", "X.X.X", "X..X.", ".XXX."}},
        {U'Z', 5, {"XXXXX", "...X.", "..X..", ".X...", "XXXXX"}},
    };
    for (const Case& c : cases) {
        const auto g = block_font::glyph(c.c);
        ASSERT_TRUE(g) << static_cast<char>(c.c);
        EXPECT_EQ(g->width, c.width) << static_cast<char>(c.c);
        EXPECT_EQ(g->rows, c.rows) << static_cast<char>(c.c);
    }
}

TEST(BlockFont, FilterKeepsOnlyCharactersWithAGlyph) {
    struct Case {
        std::string_view in, want;
    };
    const Case cases[] = {
        {"press ESC to exit", "PRESS ESC TO EXIT"},
        {"Hello, World!", "HELLO WORLD"},
        {"day 12: 3.5/7 - a_b \\ z", "DAY 12: 3.5/7 - A_B \\ Z"},
        {"caf\xC3\xA9 \xC3\x89t\xC3\xA9 \xE2\x9C\x93", "CAF T "},  // café Été ✓
        {"#$%&'()*+;<=>?@[]^`{|}~", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(block_font::filter(c.in), c.want) << c.in;
}

TEST(BlockFont, TextWidthCountsEveryAdvance) {
    struct Case {
        std::string_view text;
        std::uint64_t width;
    };
    const Case cases[] = {{"AB", 12}, {"ab", 12}, {"A!B", 12}, {"", 0}, {" ", 3}, {"1.", 8}, {"\xC3\xA9", 0}};
    for (const Case& c : cases) EXPECT_EQ(block_font::text_width(c.text), c.width) << c.text;
}

TEST(BlockFont, DrawsInkedCellsOnly) {
    Grid g(13, 5, 1, 1);
    g.chars[5] = U'#';       // under the separating column
    g.chars[13 + 1] = U'#';  // under a transparent cell of 'A'
    g.draw_block_text(0, 0, "AB", kGold);
    const std::vector<std::string> want = {
        ".XXX.#XXXX.  ", "X#..X X...X  ", "XXXXX XXXX.  ", "X...X X...X  ", "X...X XXXX.  ",
    };
    std::vector<std::string> got = rows_of(g);
    for (std::string& row : got)
        for (std::size_t i = 0; i < 11; ++i)
            if (row[i] == ' ' && i != 5) row[i] = '.';
    EXPECT_EQ(got, want);
    EXPECT_EQ(g.colors[0], Rgb::white());
    EXPECT_EQ(g.colors[1], kGold);
    EXPECT_EQ(g.colors[5], Rgb::white());
}

TEST(BlockFont, FoldsSkipsAndClips) {
    Grid upper(13, 5, 1, 1);
    upper.draw_block_text(0, 0, "AB", kGold);
    struct Case {
        std::int64_t x, y;
        std::string_view text;
        std::int64_t shift_x, shift_y;  // the expected drawing is "AB" at (0, 0) moved by this
    };
    const Case cases[] = {
        {0, 0, "ab", 0, 0},
        {0, 0, "A!B", 0, 0},
        {0, 0,
         "\xC3\xA9"
         "a,B",
         0, 0},
        {-2, 0, "AB", -2, 0},
        {0, -3, "AB", 0, -3},
        {4, 2, "AB", 4, 2},
        {std::numeric_limits<std::int64_t>::min(), 0, "AB", 0, -9},  // nothing lands
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), "AB", 0, -9},
    };
    for (const Case& c : cases) {
        Grid want(13, 5, 1, 1);
        for (std::uint64_t i = 0; i < upper.chars.size(); ++i) {
            if (upper.chars[i] == U' ') continue;
            const std::int64_t x = static_cast<std::int64_t>(i % 13) + c.shift_x;
            const std::int64_t y = static_cast<std::int64_t>(i / 13) + c.shift_y;
            if (x < 0 || y < 0 || x >= 13 || y >= 5) continue;
            want.chars[static_cast<std::size_t>(y * 13 + x)] = U'X';
            want.colors[static_cast<std::size_t>(y * 13 + x)] = kGold;
        }
        Grid got(13, 5, 1, 1);
        got.draw_block_text(c.x, c.y, c.text, kGold);
        EXPECT_EQ(rows_of(got), rows_of(want)) << c.x << "," << c.y << " " << c.text;
        EXPECT_EQ(got, want);
    }
}

TEST(BlockFont, MessagePlacement) {
    using P = MessagePosition;
    struct Case {
        P position;
        std::int64_t grass;
        std::uint64_t cols, rows;
        bool days;
        std::string_view text;
        std::optional<MessagePlacement> want;
    };
    const Case cases[] = {
        {P::AboveGrass, 288, 960, 360, false, "AB", MessagePlacement{282, 474}},
        {P::BottomRight, 288, 960, 360, false, "AB", MessagePlacement{291, 947}},
        {P::BottomLeft, 288, 960, 360, false, "AB", MessagePlacement{291, 1}},
        {P::BottomLeft, 288, 960, 360, true, "AB", MessagePlacement{291, 1}},
        {P::AboveGrass, 288, 960, 300, false, "AB", MessagePlacement{282, 474}},
        {P::BottomLeft, 288, 960, 300, false, "AB", std::nullopt},
        {P::BottomRight, 288, 960, 300, false, "AB", std::nullopt},
        {P::AboveGrass, 5, 960, 360, false, "AB", std::nullopt},
        {P::AboveGrass, 6, 960, 360, false, "AB", MessagePlacement{0, 474}},
        // The bottom rows must reach G + 8 below the exit hint (rows − 6) and, with a days
        // counter, below it (rows − 12).
        {P::BottomLeft, 288, 960, 302, false, "AB", MessagePlacement{291, 1}},
        {P::BottomLeft, 288, 960, 301, false, "AB", std::nullopt},
        {P::BottomLeft, 288, 960, 308, true, "AB", MessagePlacement{291, 1}},
        {P::BottomRight, 288, 960, 307, true, "AB", std::nullopt},
        {P::BottomRight, 0, 4, 3, false, "AB", std::nullopt},
        // Wider than the grid: the column stays at 0; (cols − W) / 2 truncates.
        {P::AboveGrass, 10, 10, 30, false, "ABC", MessagePlacement{4, 0}},
        {P::BottomRight, 10, 10, 30, false, "ABC", MessagePlacement{13, 0}},
        {P::AboveGrass, 10, 25, 30, false, "AB", MessagePlacement{4, 6}},
        {P::AboveGrass, 10, 25, 30, false, "a!b", MessagePlacement{4, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_font::message_placement(c.position, c.grass, c.cols, c.rows, c.days, c.text), c.want)
            << name(c.position) << " G=" << c.grass << " " << c.cols << "x" << c.rows << " days=" << c.days;
    }
}

}  // namespace
}  // namespace zembrio
