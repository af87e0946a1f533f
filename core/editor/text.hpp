// The editor's text into character grids: plain text one character per cell, block-font
// text measured and centred, and cutting texts to the room they have.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/grid.hpp"

namespace zembrio::editor {

// A rectangle in pixels.
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The text's characters one per cell from (col, row) rightwards; cells past the grid's
// columns are skipped, a row off the grid writes nothing.
void put_text(Grid& grid, std::uint64_t col, std::uint64_t row, std::string_view text, Rgb color);
// At most n characters: a longer text keeps n − 1 and a '-'.
std::string fit_text(std::string_view text, std::int64_t n);
// The block-font width with '=' counted as '-'.
std::uint64_t block_text_width(std::string_view text);
// Block text at row y / 10, centred in the rectangle's width of 6-pixel cells.
void draw_block_text_centred(Grid& grid, PixelRect rect, std::string_view text, Rgb color);
// The longest tail whose block width plus the cursor's 5 fits the budget.
std::string fit_tail(std::string_view text, std::int64_t budget);

}  // namespace zembrio::editor
