#include "core/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/block_font.hpp"
#include "core/util/unicode_case.hpp"

namespace zembrio {
namespace {

using K = HelpLineKind;

std::string row_text(const Grid& g, std::uint64_t row) {
    std::string out;
    for (std::uint64_t c = 0; c < g.cols; ++c) out += static_cast<char>(g.chars[row * g.cols + c]);
    return out;
}

TEST(UnicodeCase, FullUpperCasingExpandsAndLeavesCaselessAlone) {
    EXPECT_EQ(text::to_upper("duck"), "DUCK");
    EXPECT_EQ(text::to_upper("stra\xC3\x9F" "e"), "STRASSE");        // ß -> SS
    EXPECT_EQ(text::to_upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");  // été -> ÉTÉ
    EXPECT_EQ(text::to_upper("\xEF\xAC\x81"), "FI");                    // the ligature ﬁ
    EXPECT_EQ(text::to_upper("12 _-!"), "12 _-!");
    EXPECT_EQ(text::to_upper("a\xFF"), "A\xEF\xBF\xBD");  // an invalid byte becomes U+FFFD
}

TEST(HelpParse, ClassifiesLinesAndDropsMarksAndFences) {
    const std::string text =
        "## usage\r\n"
        "Run **zembrio** with `popup`.\n"
        "```sh\n"
        "  # not a heading *kept*\n"
        "```\n"
        "  - item [link](x)   \n"
        "last";
    const std::vector<HelpLine> want = {
        {"USAGE", K::Heading},
        {"", K::Rule},
        {"Run zembrio with popup.", K::Text},
        {"  # not a heading *kept*", K::Code},
        {"  - item link(x)", K::Text},
        {"last", K::Text},
    };
    EXPECT_EQ(help::parse_lines(text), want);
    EXPECT_TRUE(help::parse_lines("").empty());
    EXPECT_EQ(help::parse_lines("a\n").size(), 1u);  // no empty line after the final line feed
    EXPECT_EQ(help::parse_lines("# \xC3\x9F").front().text, "SS");
}

TEST(HelpWrap, GreedyWordsLongWordsAndCodeCuts) {
    const std::string a25(25, 'a');
    const auto text = help::wrap_lines({{a25 + " bb", K::Text}}, 10);
    const std::vector<HelpLine> want_text = {
        {std::string(10, 'a'), K::Text}, {std::string(10, 'a'), K::Text}, {"aaaaa bb", K::Text}};
    EXPECT_EQ(text, want_text);

    const std::string code25 = "0123456789abcdefghij  xyz";
    const std::vector<HelpLine> want_code = {
        {"0123456789", K::Code}, {"abcdefghij", K::Code}, {"  xyz", K::Code}};
    EXPECT_EQ(help::wrap_lines({{code25, K::Code}}, 10), want_code);

    EXPECT_EQ(help::wrap_lines({{"  - one   two", K::Text}}, 40),
              (std::vector<HelpLine>{{"- one two", K::Text}}));
    EXPECT_EQ(help::wrap_lines({{"   ", K::Text}}, 5), (std::vector<HelpLine>{{"", K::Text}}));
    EXPECT_EQ(help::wrap_lines({{"ab cd ef", K::Text}}, 5),
              (std::vector<HelpLine>{{"ab cd", K::Text}, {"ef", K::Text}}));
    // Characters, not bytes: five two-byte letters fit a width of 5.
    EXPECT_EQ(help::wrap_line("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5).size(), 1u);
    EXPECT_TRUE(help::wrap_line("", 3).empty());
}

TEST(HelpDocScroll, PagesClampAndResizeKeepsLines) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line\n";
    HelpDoc doc = HelpDoc::create(text, 40);
    ASSERT_EQ(doc.lines.size(), 100u);
    doc.scroll = 70;
    doc.scroll_pages(1, 20);
    EXPECT_EQ(doc.scroll, 80u);
    doc.scroll_pages(1, 20);
    EXPECT_EQ(doc.scroll, 80u);
    doc.scroll_pages(-5, 20);
    EXPECT_EQ(doc.scroll, 0u);
    doc.scroll_pages(std::numeric_limits<std::int32_t>::max(), 0);  // saturates, page raised to 1
    EXPECT_EQ(doc.scroll, 99u);

    const auto before = doc.lines;
    doc.resize(text, 40, 30);  // same width: no re-wrap, only the clamp
    EXPECT_EQ(doc.lines, before);
    EXPECT_EQ(doc.scroll, 70u);
}

TEST(HelpRender, BodyRowsAndFooter) {
    HelpDoc doc = HelpDoc::create("# t\nab c\n", 10);
    Grid body(4, 5, 8, 16);
    doc.render(body, 5);
    EXPECT_EQ(row_text(body, 0), "T   ");
    EXPECT_EQ(row_text(body, 1), "----");
    EXPECT_EQ(row_text(body, 2), "ab c");
    EXPECT_EQ(body.colors[2 * 4], (Rgb{188, 188, 188}));
    EXPECT_EQ(body.colors[4], (Rgb{96, 96, 96}));

    Grid small(40, 7, 6, 10);
    help::render_footer(small, doc);
    for (char32_t c : small.chars) ASSERT_EQ(c, U' ');

    // Narrow: only the position text, right-aligned, ending one column before the edge.
    Grid narrow(60, 10, 6, 10);
    help::render_footer(narrow, HelpDoc::create("", 10));
    EXPECT_EQ(row_text(narrow, 3), std::string(60, '-'));
    std::string inked(60, ' ');
    for (std::uint64_t r = 5; r < 10; ++r)
        for (std::uint64_t c = 0; c < 60; ++c)
            if (narrow.chars[r * 60 + c] != U' ') inked[c] = 'X';
    const std::uint64_t start = 60 - 1 - block_font::text_width("LINE 1/0");
    EXPECT_EQ(inked.find('X'), start);  // no hint at the left, the position right-aligned
    EXPECT_LT(inked.rfind('X'), 59u);
}

}  // namespace
}  // namespace zembrio
