// The character grid every front end draws on, and the sprites stamped onto it.
// Both are two flat parallel arrays (characters and colours, row-major); a space is an
// empty (grid) or transparent (sprite) cell. Drawing operations write cells in place
// and allocate nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zembrio {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Rgb white() { return {255, 255, 255}; }
    bool operator==(const Rgb&) const = default;
};

// One inked cell of a sprite, as listed by Sprite::cells.
struct SpriteCell {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    char32_t ch = U' ';
    Rgb color{};
    bool operator==(const SpriteCell&) const = default;
};

// A character picture without a cell size. The operations are defined in core/balloon.cpp
// beside the disc operations that cut balloons.
struct Sprite {
    std::vector<char32_t> chars{};
    std::vector<Rgb> colors{};
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;

    // cols × rows spaces, all white.
    static Sprite blank(std::uint64_t cols, std::uint64_t rows);
    // A copy cut to the bounding box of the non-space cells; none when there are none.
    std::optional<Sprite> crop_to_ink() const;
    // Clears every inked cell none of whose four neighbours is inked (sprites of at
    // least 3 × 3 only); the tests read a copy, so clearing never cascades.
    void despeckle();
    // The non-space cells in row-major order.
    std::vector<SpriteCell> cells() const;

    bool operator==(const Sprite&) const = default;
};

struct Grid {
    std::vector<char32_t> chars{};
    std::vector<Rgb> colors{};
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::uint32_t cell_w = 1;
    std::uint32_t cell_h = 1;

    Grid() = default;
    // cols × rows white spaces; a cell size of 0 is stored as 1.
    Grid(std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w, std::uint32_t cell_h);

    // Copies the sprite's non-space cells with (x, y) as its top-left cell; cells off the
    // grid are dropped.
    void stamp(const Sprite& sprite, std::int64_t x, std::int64_t y);
    // Stamps frame (index mod count) with the landing squash: rows sink towards the
    // bottom row by up to a quarter of their distance from it (squash clamped to 0..1).
    void stamp_squashed(std::span<const Sprite> frames, std::int64_t x, std::int64_t y,
                        std::uint64_t frame_index, float squash);
    // A line of slope glyphs ('|', '-', '\', '/') into empty cells, ending at the first
    // cell that already holds something. Where `behind` (the characters of a grid of the
    // same size) holds a non-space, art goes in front of the line later: the line passes
    // the cell and leaves it as it is.
    void draw_line(float x0, float y0, float x1, float y1, Rgb color, std::span<const char32_t> behind = {});
    // '/' at column (x mod cols) of row y; nothing when y is off the grid.
    void put_slash(std::int64_t x, std::uint64_t y, Rgb color);
    // Block-font text (defined in core/block_font.cpp): 'X' cells in the colour, five
    // rows from row y, the first glyph's left edge at column x; cells off the grid are
    // dropped and characters without a glyph take no room.
    void draw_block_text(std::int64_t x, std::int64_t y, std::string_view text, Rgb color);
    // One text row (defined in core/weather.cpp): character i goes to column x + i when
    // that lies in 0 .. limit - 1 and it is not a space.
    void put_text_wrapped(std::string_view text, std::int64_t x, std::int64_t y, std::int64_t limit,
                          Rgb color);
    // Gives every inked cell of the row the colour, except '|' cells (core/weather.cpp).
    void recolour_row(std::int64_t row, Rgb color);

    bool operator==(const Grid&) const = default;
};

}  // namespace zembrio
