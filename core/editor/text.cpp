/*
 * Places text in character grids in two ways: one character per cell, written straight into the
 * grid's arrays, or as block glyphs measured through block_font. The cutting functions work on
 * decoded characters, so a multi-byte character is never split. fit_text drops the end of a text,
 * fit_tail its beginning.
 */
#include "core/editor/text.hpp"

#include <algorithm>

#include "core/block_font.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

// The advance of one character in block text: its glyph's width + 1, a-z as A-Z.
std::uint64_t advance(char32_t c) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    const auto glyph = block_font::glyph(static_cast<std::uint32_t>(c));
    return glyph ? glyph->width + 1u : 0u;
}

}  // namespace

void put_text(Grid& grid, std::uint64_t col, std::uint64_t row, std::string_view text, Rgb color) {
    if (row >= grid.rows) return;
    std::uint64_t x = col;
    for (const char32_t c : text::decode_utf8_lossy(text)) {
        if (x >= grid.cols) break;
        const std::uint64_t i = row * grid.cols + x;
        grid.chars[i] = c;
        grid.colors[i] = color;
        ++x;
    }
}

std::string fit_text(std::string_view text, std::int64_t n) {
    if (n <= 0) return "";
    const std::u32string chars = text::decode_utf8_lossy(text);
    if (chars.size() <= static_cast<std::uint64_t>(n)) return std::string(text);
    // One of the n places goes to the dash: "ABCDEFG" with n = 5 becomes "ABCD-".
    std::u32string kept = chars.substr(0, static_cast<std::size_t>(n - 1));
    kept.push_back(U'-');
    return text::encode_utf8(kept);
}

std::uint64_t block_text_width(std::string_view text) {
    std::string dashed(text);
    std::replace(dashed.begin(), dashed.end(), '=', '-');
    return block_font::text_width(block_font::filter(dashed));
}

void draw_block_text_centred(Grid& grid, PixelRect rect, std::string_view text, Rgb color) {
    // A text wider than the rectangle starts at its left edge: 20 cells and width 11 give an
    // offset of 4, width 30 gives 0.
    const auto width = static_cast<std::int64_t>(block_font::text_width(text));
    grid.draw_block_text(rect.x / 6 + std::max<std::int64_t>((rect.w / 6 - width) / 2, 0), rect.y / 10, text,
                         color);
}

std::string fit_tail(std::string_view text, std::int64_t budget) {
    const std::u32string chars = text::decode_utf8_lossy(text);
    // The cursor's share is taken first, so a budget below 5 yields an empty string.
    std::int64_t width = 5;
    std::size_t start = chars.size();
    while (start > 0) {
        const auto next = width + static_cast<std::int64_t>(advance(chars[start - 1]));
        if (next > budget) break;
        width = next;
        --start;
    }
    return text::encode_utf8(std::u32string_view(chars).substr(start));
}

}  // namespace zembrio::editor
