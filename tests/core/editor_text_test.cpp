// The editor's text helpers: plain text into cells, cutting, block-font widths, centring
// and the tail of a typed name.
#include "core/editor/text.hpp"

#include <gtest/gtest.h>

namespace zembrio::editor {
namespace {

TEST(EditorText, FitText) {
    struct Case {
        std::string text;
        std::int64_t n;
        std::string fitted;
    };
    for (const Case& c :
         {Case{"ab", 1, "-"}, Case{"abcdef", 3, "ab-"}, Case{"abc", 0, ""}, Case{"abc", -2, ""},
          Case{"abc", 3, "abc"}, Case{"abc", 9, "abc"}, Case{"", 1, ""}, Case{"éèêë", 3, "éè-"}}) {
        EXPECT_EQ(fit_text(c.text, c.n), c.fitted) << c.text << " " << c.n;
    }
}

TEST(EditorText, BlockTextWidth) {
    struct Case {
        std::string text;
        std::uint64_t width;
    };
    // Advances: letters and digits 6, '-' 4, ':' and '.' 2, space 3, '/' '\' '_' 5.
    for (const Case& c : {Case{"=", 4}, Case{"-", 4}, Case{"a", 6}, Case{"A B", 15}, Case{"é#!", 0},
                          Case{"1:2", 14}, Case{"x_/", 16}, Case{"", 0}}) {
        EXPECT_EQ(block_text_width(c.text), c.width) << c.text;
    }
}

TEST(EditorText, FitTailKeepsTheEnd) {
    struct Case {
        std::string text;
        std::int64_t budget;
        std::string tail;
    };
    for (const Case& c :
         {Case{"abc", 23, "abc"}, Case{"abc", 22, "bc"}, Case{"abc", 17, "bc"}, Case{"abc", 16, "c"},
          Case{"abc", 5, ""}, Case{"abc", 4, ""}, Case{"a#b", 17, "a#b"}, Case{"#", 5, "#"}}) {
        EXPECT_EQ(fit_tail(c.text, c.budget), c.tail) << c.text << " " << c.budget;
    }
}

TEST(EditorText, PutText) {
    Grid grid(4, 2, 16, 24);
    put_text(grid, 2, 1, "héllo", {1, 2, 3});
    EXPECT_EQ(grid.chars[6], U'h');
    EXPECT_EQ(grid.chars[7], U'é');
    EXPECT_EQ(grid.colors[7], (Rgb{1, 2, 3}));
    EXPECT_EQ(grid.chars[5], U' ');
    const Grid before = grid;
    put_text(grid, 0, 2, "x", {});
    put_text(grid, 9, 0, "x", {});
    EXPECT_EQ(grid, before);
}

TEST(EditorText, CentredBlockText) {
    // A rectangle 60 pixels wide at x 12, y 25: 10 cells from column 2, row 2; "AB" is
    // 12 wide, so it starts at column 2 + max((10 - 12) / 2, 0) = 2. "I" is 6 wide: 2 + 2.
    Grid grid(20, 8, 6, 10);
    draw_block_text_centred(grid, {12, 25, 60, 50}, "I", Rgb::white());
    Grid direct(20, 8, 6, 10);
    direct.draw_block_text(4, 2, "I", Rgb::white());
    EXPECT_EQ(grid, direct);
    Grid wide(20, 8, 6, 10);
    draw_block_text_centred(wide, {12, 25, 60, 50}, "AB", Rgb::white());
    Grid wide_direct(20, 8, 6, 10);
    wide_direct.draw_block_text(2, 2, "AB", Rgb::white());
    EXPECT_EQ(wide, wide_direct);
}

}  // namespace
}  // namespace zembrio::editor
