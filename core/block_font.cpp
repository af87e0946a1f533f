#include "core/block_font.hpp"

#include <algorithm>

#include "core/grid.hpp"
#include "core/util/text.hpp"

namespace zembrio {

namespace block_font {

namespace {

constexpr std::uint32_t kFirst = 32;

// Code points 32 to 95; an entry of width 0 has no glyph.
constexpr Glyph kGlyphs[64] = {
    {2, {"..", "..", "..", "..", ".."}},                 // space
    {},                                                  // !
    {},                                                  // "
    {},                                                  // #
    {},                                                  // $
    {},                                                  // %
    {},                                                  // &
    {},                                                  // '
    {},                                                  // (
    {},                                                  // )
    {},                                                  // *
    {},                                                  // +
    {},                                                  // ,
    {3, {"...", "...", "XXX", "...", "..."}},            // -
    {1, {".", ".", ".", ".", "X"}},                      // .
    {4, {"...X", "..X.", "..X.", ".X..", "X..."}},       // /
    {5, {".XXX.", "X..XX", "X.X.X", "XX..X", ".XXX."}},  // 0
    {5, {"..X..", ".XX..", "..X..", "..X..", "..X.."}},  // 1
    {5, {"XXXXX", "....X", "XXXXX", "X....", "XXXXX"}},  // 2
    {5, {"XXXXX", "....X", "XXXXX", "....X", "XXXXX"}},  // 3
    {5, {"X...X", "X...X", "XXXXX", "....X", "....X"}},  // 4
    {5, {"XXXXX", "X....", "XXXXX", "....X", "XXXXX"}},  // 5
    {5, {"XXXXX", "X....", "XXXXX", "X...X", "XXXXX"}},  // 6
    {5, {"XXXXX", "....X", "....X", "....X", "....X"}},  // 7
    {5, {"XXXXX", "X...X", "XXXXX", "X...X", "XXXXX"}},  // 8
    {5, {"XXXXX", "X...X", "XXXXX", "....X", "XXXXX"}},  // 9
    {1, {".", "X", ".", "X", "."}},                      // :
    {},                                                  // ;
    {},                                                  // <
    {},                                                  // =
    {},                                                  // >
    {},                                                  // ?
    {},                                                  // @
    {5, {".XXX.", "X...X", "XXXXX", "X...X", "X...X"}},  // A
    {5, {"XXXX.", "X...X", "XXXX.", "X...X", "XXXX."}},  // B
    {5, {"XXXXX", "X....", "X....", "X....", "XXXXX"}},  // C
    {5, {"XXX..", "X..X.", "X..X.", "X..X.", "XXX.."}},  // D
    {5, {"XXXXX", "X....", "XXXX.", "X....", "XXXXX"}},  // E
    {5, {"XXXXX", "X....", "XXXX.", "X....", "X...."}},  // F
    {5, {".XXX.", "X....", "X..XX", "X...X", ".XXX."}},  // G
    {5, {"X...X", "X...X", "XXXXX", "X...X", "X...X"}},  // H
    {5, {"..X..", "..X..", "..X..", "..X..", "..X.."}},  // I
    {5, {"..XXX", "...X.", "...X.", "X..X.", ".XX.."}},  // J
    {5, {"X...X", "X..X.", "XXX..", "X..X.", "X...X"}},  // K
    {5, {"X....", "X....", "X....", "X....", "XXXXX"}},  // L
    {5, {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X"}},  // M
    {5, {"X...X", "XX..X", "X.X.X", "X..XX", "X...X"}},  // N
    {5, {".XXX.", "X...X", "X...X", "X...X", ".XXX."}},  // O
    {5, {"XXXX.", "X...X", "XXXX.", "X....", "X...."}},  // P
    {5, {".XXX.", "X...X", "X.X.X", "X..X.", ".XXX."}},  // Q
    {5, {"XXXX.", "X...X", "XXXX.", "X.X..", "X..X."}},  // R
    {5, {".XXXX", "X....", ".XXX.", "....X", "XXXX."}},  // S
    {5, {"XXXXX", "..X..", "..X..", "..X..", "..X.."}},  // T
    {5, {"X...X", "X...X", "X...X", "X...X", ".XXX."}},  // U
    {5, {"X...X", "X...X", "X...X", ".X.X.", "..X.."}},  // V
    {5, {"X...X", "X...X", "X.X.X", "XX.XX", "X...X"}},  // W
    {5, {"X...X", ".X.X.", "..X..", ".X.X.", "X...X"}},  // X
    {5, {"X...X", ".X.X.", "..X..", "..X..", "..X.."}},  // Y
    {5, {"XXXXX", "...X.", "..X..", ".X...", "XXXXX"}},  // Z
    {},                                                  // [
    {4, {"X...", ".X..", ".X..", "..X.", "...X"}},       // backslash
    {},                                                  // ]
    {},                                                  // ^
    {4, {"....", "....", "....", "....", "XXXX"}},       // _
};

// Texts are read byte by byte: every character with a glyph is ASCII, and no byte of a
// multi-byte UTF-8 sequence is.
std::optional<Glyph> folded_glyph(char c) { return glyph(static_cast<unsigned char>(text::ascii_upper(c))); }

}  // namespace

std::optional<Glyph> glyph(std::uint32_t code_point) {
    if (code_point < kFirst || code_point >= kFirst + std::size(kGlyphs)) return std::nullopt;
    const Glyph& g = kGlyphs[code_point - kFirst];
    if (g.width == 0) return std::nullopt;
    return g;
}

std::string filter(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (folded_glyph(c)) out += text::ascii_upper(c);
    }
    return out;
}

std::uint64_t text_width(std::string_view text) {
    std::uint64_t width = 0;
    for (const char c : text) {
        if (const auto g = folded_glyph(c)) width += g->width + 1u;
    }
    return width;
}

std::optional<MessagePlacement> message_placement(MessagePosition position, std::int64_t grass_row,
                                                  std::uint64_t cols, std::uint64_t rows,
                                                  bool shows_days_counter, std::string_view text) {
    using wide = __int128;
    const wide g = grass_row;
    const wide w = text_width(text);
    const auto at = [](wide row, wide col) {
        return MessagePlacement{static_cast<std::int64_t>(row), static_cast<std::int64_t>(col)};
    };
    if (position == MessagePosition::AboveGrass) {
        if (g - 6 < 0) return std::nullopt;
        return at(g - 6, std::max<wide>(0, (wide{cols} - w) / 2));
    }
    // Five rows from G + 3, clear of the input line at G + 8, the days counter at
    // rows − 12 and the exit hint at rows − 6.
    if (wide{rows} - 6 < g + 8) return std::nullopt;
    if (shows_days_counter && wide{rows} - 12 < g + 8) return std::nullopt;
    if (position == MessagePosition::BottomLeft) return at(g + 3, 1);
    return at(g + 3, std::max<wide>(0, wide{cols} - w - 1));
}

}  // namespace block_font

void Grid::draw_block_text(std::int64_t x, std::int64_t y, std::string_view text, Rgb color) {
    using wide = __int128;
    wide left = x;
    for (const char c : text) {
        if (left >= wide{cols}) return;  // every later glyph lands further right
        const auto g = block_font::folded_glyph(c);
        if (!g) continue;
        for (std::size_t i = 0; i < block_font::kGlyphRows; ++i) {
            const wide gy = wide{y} + i;
            if (gy < 0 || gy >= wide{rows}) continue;
            for (std::size_t j = 0; j < g->width; ++j) {
                const wide gx = left + j;
                if (g->rows[i][j] != 'X' || gx < 0 || gx >= wide{cols}) continue;
                const auto idx = static_cast<std::size_t>(gy * cols + gx);
                chars[idx] = U'X';
                colors[idx] = color;
            }
        }
        left += g->width + 1;
    }
}

}  // namespace zembrio
