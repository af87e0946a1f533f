// The software compositor: character grids to RGBA pixels with the built-in font.
//
// Every front end composes its frames here (the GPU presenter only uploads the result).
// Runs on the caller's thread; the pixmap, the grids and the font are the caller's for the
// duration of a call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/font.hpp"
#include "core/grid.hpp"
#include "core/png.hpp"

namespace zembrio {

// width × height pixels of 4 bytes (red, green, blue, alpha), rows from the top.
struct Pixmap {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    Pixmap() = default;
    // All bytes 0.
    Pixmap(std::uint32_t width, std::uint32_t height);

    // Writes the pixels as an image file in the format the extension selects (".png").
    std::expected<void, PngWriteError> write_png(const std::filesystem::path& path) const;
};

// One grid drawn under or over the parade: its row 0 goes to screen row `top` (in cells),
// `rows` of its rows are drawn, shifted `x` pixels sideways.
struct BlitLayer {
    const Grid* grid = nullptr;
    std::int64_t top = 0;
    std::uint64_t rows = 0;
    std::int32_t x = 0;
};

struct BlitStats {
    std::uint64_t rows_walked = 0;  // rows of the requested range
    std::uint64_t rows_inked = 0;   // rows of the range holding a non-space cell
    std::uint64_t cells = 0;        // non-space cells of the range, drawn or not

    BlitStats& operator+=(const BlitStats& o) {
        rows_walked += o.rows_walked;
        rows_inked += o.rows_inked;
        cells += o.cells;
        return *this;
    }
    bool operator==(const BlitStats&) const = default;
};

namespace blit {

// One channel of a glyph pixel of coverage a in `color` over `old`, rounded.
constexpr std::uint8_t blend(unsigned a, unsigned color, unsigned old) {
    return static_cast<std::uint8_t>((a * color + (255 - a) * old + 127) / 255);
}

// Draws grid rows first .. end-1 with the grid's row r at pixel row (y + r) × cell_h and
// column c at x + c × cell_w. Letters and digits of the text rows use text glyphs, all else
// art glyphs. Cells smaller than 7 × 7 pixels paint every inked glyph pixel at full strength.
BlitStats blit_grid_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x, std::int64_t y,
                         std::uint64_t first_row, std::uint64_t end_row,
                         std::span<const std::uint64_t> text_rows);

// blit_grid_rows at y = 0 with every row of the range a text row.
BlitStats blit_text_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x,
                         std::uint64_t first_row, std::uint64_t end_row);

// One parade frame: black, the sky bands, the layers in order, the parade rows above the
// grass shifted by `shift` pixels, the grass and the bottom rows unshifted, then the overlay.
// Traces the summed stats when informational lines are on, and returns them.
BlitStats blit_frame(Pixmap& pixmap, Font& font, const Grid& parade, std::int32_t shift,
                     std::uint64_t grass_row, std::optional<std::span<const Rgb>> sky_rows,
                     std::span<const BlitLayer> layers, std::optional<BlitLayer> overlay);

namespace detail {
// Writes the column, counted from `begin`, of every non-space cell of chars[begin .. end) to
// `out` (room for end - begin), in order, and returns how many, asking memory for the cells'
// colours (the parallel array `colors`), which are read next. `wide` lets it use the AVX2
// search where the processor has one; the list is the same either way.
std::size_t collect_inked(const char32_t* chars, const Rgb* colors, std::size_t begin, std::size_t end,
                          std::uint32_t* out, bool wide);
}  // namespace detail

// The sideways offset of a backdrop band, in pixels: the band has scrolled rate × distance
// cells, taken modulo its tile width.
std::int32_t backdrop_offset(float rate, double distance, std::uint64_t tile_cols, std::uint32_t cell_w);

}  // namespace blit
}  // namespace zembrio
