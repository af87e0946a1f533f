// The help window's text model: the README (Markdown) as classified display lines with the
// marks removed, wrapped to a grid's width, scrolled within bounds and drawn into grids.
// Belongs to the one thread that owns the help window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"

namespace zembrio {

enum class HelpLineKind : std::uint8_t { Heading = 0, Text = 1, Code = 2, Rule = 3 };

// The colour a line of the kind is drawn in.
Rgb help_line_colour(HelpLineKind kind);

struct HelpLine {
    std::string text;
    HelpLineKind kind = HelpLineKind::Text;
    bool operator==(const HelpLine&) const = default;
};

struct HelpDoc {
    std::vector<HelpLine> lines;  // wrapped display lines
    std::uint64_t width = 1;      // wrap width in columns, at least 1
    std::uint64_t scroll = 0;     // index of the first visible line

    // The wrapped parse of the text, scrolled to the top. The text is not kept: callers pass
    // it again to resize.
    static HelpDoc create(std::string_view text, std::uint64_t width);

    // Re-wraps only when the width changes (the scroll index is kept, not the content it
    // showed), then keeps the scroll within max(lines - visible rows, 0).
    void resize(std::string_view text, std::uint64_t width, std::uint64_t visible_rows);

    // Moves by whole pages of `page_rows` (at least 1); never past the last full page.
    void scroll_pages(std::int32_t pages, std::uint64_t page_rows);

    // Clears the grid and draws the visible lines from the scroll position, at most `rows`
    // of them, from row 0.
    void render(Grid& grid, std::uint64_t rows) const;
};

namespace help {

// The README split into lines and classified, before wrapping.
std::vector<HelpLine> parse_lines(std::string_view text);

// The line without its inline marks (* [ ] and backticks).
std::string strip_marks(std::string_view line);

// The line cut into pieces of `width` characters (at least 1), the last holding the rest;
// none for an empty text.
std::vector<std::string> wrap_line(std::string_view text, std::uint64_t width);

// One parsed line as display lines of at most `width` characters (at least 1).
void wrap_lines_iter(const HelpLine& line, std::uint64_t width, std::vector<HelpLine>& out);

std::vector<HelpLine> wrap_lines(const std::vector<HelpLine>& lines, std::uint64_t width);

// The footer over the whole window: a rule, the key hint when it fits and the line position
// in the block font, right-aligned. A grid of fewer than 8 rows stays blank.
void render_footer(Grid& grid, const HelpDoc& doc);

}  // namespace help
}  // namespace zembrio
