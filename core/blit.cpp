#include "core/blit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "core/scene.hpp"
#include "core/sky.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>  // part of every x86-64 processor
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>  // AVX2, used only where the processor reports it
#define ZEMBRIO_BLIT_AVX2 1
#endif

namespace zembrio {

Pixmap::Pixmap(std::uint32_t w, std::uint32_t h)
    : data(std::size_t{w} * std::size_t{h} * 4, 0), width(w), height(h) {}

std::expected<void, PngWriteError> Pixmap::write_png(const std::filesystem::path& path) const {
    return png::write_rgba(path, data, width, height);
}

namespace blit {
namespace {

// The pixel r, g, b, 255 twice: two pixels side by side as one word.
std::uint64_t pixel_pair(Rgb color) {
    const std::uint32_t one = color.r | (std::uint32_t{color.g} << 8) | (std::uint32_t{color.b} << 16) | 0xFF000000u;
    return one * std::uint64_t{0x0000'0001'0000'0001};
}

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Paints one glyph with its top-left pixel at (left, top), clipped to the pixmap, blending
// each covered pixel by its coverage.
void draw_glyph(Pixmap& pixmap, const GlyphBitmap& glyph, std::int64_t left, std::int64_t top, Rgb color) {
    const std::int64_t pw = pixmap.width;
    const std::int64_t ph = pixmap.height;
    const std::int64_t gw = glyph.width;
    const std::int64_t gh = glyph.height;
    const std::int64_t i0 = std::max<std::int64_t>(0, -left);
    const std::int64_t i1 = std::min<std::int64_t>(gw, pw - left);
    const std::int64_t j0 = std::max<std::int64_t>(0, -top);
    const std::int64_t j1 = std::min<std::int64_t>(gh, ph - top);
    for (std::int64_t j = j0; j < j1; ++j) {
        const std::uint8_t* cov = glyph.coverage.data() + j * gw;
        std::uint8_t* px = pixmap.data.data() + ((top + j) * pw + left) * 4;
        for (std::int64_t i = i0; i < i1; ++i) {
            const unsigned c = cov[i];
            if (c == 0) continue;
            std::uint8_t* p = px + i * 4;
            p[0] = blend(c, color.r, p[0]);
            p[1] = blend(c, color.g, p[1]);
            p[2] = blend(c, color.b, p[2]);
            p[3] = 255;
        }
    }
}

// A glyph (none for a character without ink) and, for cells small enough to paint at full
// strength, one mask word per pixel: all ones where the pixel keeps its old value, zero
// where it takes the colour. Masking rewrites every pixel of the cell without a branch per
// pixel.
struct CellGlyph {
    const GlyphBitmap* glyph = nullptr;
    std::vector<std::uint32_t> keep;
    // For a glyph 2 pixels wide (the parade's cells), each row's two mask words as one, and
    // their complement: the pixels that take the colour.
    std::array<std::uint64_t, 6> keep_pair{};
    std::array<std::uint64_t, 6> ink_pair{};
    bool pairs = false;
    // A 2-pixel glyph exactly one cell of the grid: on a row of whole cells it is painted
    // without any clipping (see blit_grid_rows).
    bool pair_cell = false;

    CellGlyph(const GlyphBitmap* g, bool masks, std::uint32_t cell_w, std::uint32_t cell_h) : glyph(g) {
        if (g == nullptr || !masks) return;
        keep.reserve(g->coverage.size());
        for (const std::uint8_t c : g->coverage) keep.push_back(c == 0 ? ~std::uint32_t{0} : 0);
        pairs = g->width == 2 && g->height <= keep_pair.size();
        if (pairs) {
            for (std::size_t j = 0; j < g->height; ++j) {
                std::memcpy(&keep_pair[j], keep.data() + 2 * j, 8);
                ink_pair[j] = ~keep_pair[j];
            }
        }
        pair_cell = pairs && g->width == cell_w && g->height == cell_h;
    }

    // Rows j0 .. j1-1 of a 2-pixel glyph whose pixels (0, j0) and (1, j0) are at `at`.
    void paint_pair(std::uint8_t* at, std::size_t stride, std::int64_t j0, std::int64_t j1, Rgb color) const {
        const std::uint64_t solid = pixel_pair(color);
        for (std::int64_t j = j0; j < j1; ++j, at += stride) {
            std::uint64_t old;
            std::memcpy(&old, at, 8);
            const std::uint64_t m = keep_pair[static_cast<std::size_t>(j)];
            const std::uint64_t v = (old & m) | (solid & ~m);
            std::memcpy(at, &v, 8);
        }
    }

    // Glyph rows j0 .. j1-1 and n columns from i0 (W of them when W is not 0), the pixel of
    // (i0, j0) at `at`.
    template <std::int64_t W>
    void paint(std::uint8_t* at, std::size_t stride, std::int64_t i0, std::int64_t n, std::int64_t j0,
               std::int64_t j1, std::uint32_t solid) const {
        const std::int64_t gw = glyph->width;
        const std::int64_t cols = W > 0 ? W : n;
        const std::uint32_t* mask = keep.data() + j0 * gw + i0;
        const std::uint64_t solid2 = (std::uint64_t{solid} << 32) | solid;
        for (std::int64_t j = j0; j < j1; ++j, at += stride, mask += gw) {
            std::int64_t i = 0;
            // Two pixels to a word: a row of the parade's 2-pixel cells is one load and store.
            for (; i + 2 <= cols; i += 2) {
                std::uint64_t old;
                std::uint64_t m;
                std::memcpy(&old, at + i * 4, 8);
                std::memcpy(&m, mask + i, 8);
                const std::uint64_t v = (old & m) | (solid2 & ~m);
                std::memcpy(at + i * 4, &v, 8);
            }
            for (; i < cols; ++i) {
                std::uint32_t old;
                std::memcpy(&old, at + i * 4, 4);
                const std::uint32_t v = (old & mask[i]) | (solid & ~mask[i]);
                std::memcpy(at + i * 4, &v, 4);
            }
        }
    }

    // Paints glyph rows j0 .. j1-1 (those on the pixmap; `row` is the pixmap row of j0) at
    // full strength, the glyph's left edge at pixel column `left`, clipped to the width.
    void draw(Pixmap& pixmap, std::uint8_t* row, std::int64_t left, std::int64_t j0, std::int64_t j1,
              Rgb color) const {
        const std::int64_t pw = pixmap.width;
        const std::int64_t gw = glyph->width;
        const std::uint8_t solid_bytes[4] = {color.r, color.g, color.b, 255};
        std::uint32_t solid;
        std::memcpy(&solid, solid_bytes, 4);
        const std::size_t stride = static_cast<std::size_t>(pw) * 4;
        if (left >= 0 && left + gw <= pw) {
            // Whole cells, the common case, with the width known to the compiler.
            std::uint8_t* at = row + left * 4;
            switch (gw) {
                case 1:
                    return paint<1>(at, stride, 0, 1, j0, j1, solid);
                case 2:
                    return paint<2>(at, stride, 0, 2, j0, j1, solid);
                case 3:
                    return paint<3>(at, stride, 0, 3, j0, j1, solid);
                case 4:
                    return paint<4>(at, stride, 0, 4, j0, j1, solid);
                case 5:
                    return paint<5>(at, stride, 0, 5, j0, j1, solid);
                case 6:
                    return paint<6>(at, stride, 0, 6, j0, j1, solid);
                default:
                    break;
            }
        }
        const std::int64_t i0 = std::max<std::int64_t>(0, -left);
        const std::int64_t i1 = std::min<std::int64_t>(gw, pw - left);
        if (i0 >= i1) return;
        paint<0>(row + (left + i0) * 4, stride, i0, i1 - i0, j0, j1, solid);
    }
};

// The glyphs of one call by character, each looked up in the font once: a frame holds few
// distinct characters, but changes between them thousands of times.
class GlyphTable {
  public:
    GlyphTable(Font& font, bool masks, std::uint32_t cell_w, std::uint32_t cell_h)
        : font_(font), masks_(masks), cell_w_(cell_w), cell_h_(cell_h) {}

    // Asked once per inked cell: the ASCII hit stays inline, the rest is out of line.
    const CellGlyph& get(char32_t c, bool as_text) {
        if (c < 128) {
            const CellGlyph* slot = ascii_[c + (as_text ? 128 : 0)];
            if (slot != nullptr) [[likely]]
                return *slot;
        }
        return miss(c, as_text);
    }

    // The art glyph of c when c is ASCII, has been asked for and is a one-cell 2-pixel glyph;
    // else none, and get() tells.
    const CellGlyph* pair_cell(char32_t c) const { return c < 128 ? pair_cells_[c] : nullptr; }

  private:
    [[gnu::noinline]] const CellGlyph& miss(char32_t c, bool as_text) {
        if (c < 128) {
            const CellGlyph& made = make(c, as_text);
            if (!as_text && made.pair_cell) pair_cells_[c] = &made;
            return *(ascii_[c + (as_text ? 128 : 0)] = &made);
        }
        const auto [it, fresh] = other_.try_emplace((std::uint64_t{c} << 1) | (as_text ? 1 : 0), nullptr);
        if (fresh) it->second = &make(c, as_text);
        return *it->second;
    }

    const CellGlyph& make(char32_t c, bool as_text) {
        return entries_.emplace_back(as_text ? font_.text_glyph_view(c) : font_.art_glyph_view(c), masks_,
                                     cell_w_, cell_h_);
    }

    Font& font_;
    bool masks_;
    std::uint32_t cell_w_;
    std::uint32_t cell_h_;
    std::array<const CellGlyph*, 256> ascii_{};
    std::array<const CellGlyph*, 128> pair_cells_{};
    std::unordered_map<std::uint64_t, const CellGlyph*> other_;
    std::deque<CellGlyph> entries_;  // stable addresses
};

// Bit k set where chars[k] of the sixteen from `chars` is not a space.
inline std::uint32_t inked_mask16(const char32_t* chars) {
    static_assert(sizeof(char32_t) == 4);
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi32(0x20);
    const auto is_space = [&](int k) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 4 * k)), space);
    };
    const __m128i lanes =
        _mm_packs_epi16(_mm_packs_epi32(is_space(0), is_space(1)), _mm_packs_epi32(is_space(2), is_space(3)));
    return ~static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)) & 0xFFFFu;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= std::uint32_t{chars[k] != U' '} << k;
    return mask;
#endif
}

// Appends `base` + k for every bit k set in mask, lowest first.
inline std::size_t put_bits(std::uint32_t mask, std::size_t base, std::uint32_t* out, std::size_t n) {
    for (; mask != 0; mask &= mask - 1)
        out[n++] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(mask)));
    return n;
}

#if defined(ZEMBRIO_BLIT_AVX2)
// collect_inked's search 32 cells at a time; returns how many it wrote and leaves in `done`
// the end of the cells it searched.
__attribute__((target("avx2"))) std::size_t collect_inked_avx2(const char32_t* chars, const Rgb* colors,
                                                               std::size_t begin, std::size_t end,
                                                               std::uint32_t* out, std::size_t& done) {
    const __m256i space = _mm256_set1_epi32(0x20);
    // The packs work within each 128-bit half; this puts the cells' dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t n = 0;
    std::size_t i = begin;
    for (; end - i >= 32; i += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(chars + i);
        const __m256i a = _mm256_cmpeq_epi32(_mm256_loadu_si256(at), space);
        const __m256i b = _mm256_cmpeq_epi32(_mm256_loadu_si256(at + 1), space);
        const __m256i c = _mm256_cmpeq_epi32(_mm256_loadu_si256(at + 2), space);
        const __m256i d = _mm256_cmpeq_epi32(_mm256_loadu_si256(at + 3), space);
        const __m256i lanes = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d)), order);
        const std::uint32_t mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
        if (mask == 0) continue;
        // The 96 bytes of these cells' colours, read next, span up to three cache lines.
        __builtin_prefetch(colors + i);
        __builtin_prefetch(colors + i + 16);
        __builtin_prefetch(colors + i + 31);
        n = put_bits(mask, i - begin, out, n);
    }
    done = i;
    return n;
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

// Most cells of a frame are empty and the inked ones come in short runs, so many cells are
// tested at once and the set bits of their mask walked, instead of a branch per cell that
// mispredicts at the edge of every run: 32 at a time with AVX2 (x86-64 processors since 2013,
// asked at run time), else 16. A frame's colours have left the cache by the time its rows are
// drawn, so those of the inked cells are asked for as soon as they are found.
std::size_t detail::collect_inked(const char32_t* chars, const Rgb* colors, std::size_t begin,
                                  std::size_t end, std::uint32_t* out, bool wide) {
    std::size_t n = 0;
    std::size_t i = begin;
#if defined(ZEMBRIO_BLIT_AVX2)
    if (wide && has_avx2()) n = collect_inked_avx2(chars, colors, begin, end, out, i);
#else
    (void)wide;
#endif
    for (; end - i >= 16; i += 16) {
        const std::uint32_t mask = inked_mask16(chars + i);
        if (mask == 0) continue;
        __builtin_prefetch(colors + i);
        __builtin_prefetch(colors + i + 15);
        n = put_bits(mask, i - begin, out, n);
    }
    for (; i < end; ++i) {
        if (chars[i] != U' ') out[n++] = static_cast<std::uint32_t>(i - begin);
    }
    return n;
}

namespace {

// Paints pixel rows row_begin .. row_end-1 in one colour. On x86-64 one string store of the
// pixel pair does it: the fast-string microcode of every x86-64 processor writes it in the
// widest chunks the processor has, as the C library's memset does for long runs, where a loop
// of ours would stop at the baseline's 16-byte stores. Elsewhere stores of a 64-byte block.
void fill_rows(Pixmap& pixmap, std::uint64_t row_begin, std::uint64_t row_end, Rgb color) {
    if (row_begin >= row_end || pixmap.width == 0) return;
    const std::uint8_t pixel[4] = {color.r, color.g, color.b, 255};
    const std::size_t stride = std::size_t{pixmap.width} * 4;
    std::uint8_t* at = pixmap.data.data() + static_cast<std::size_t>(row_begin) * stride;
    std::uint8_t* const end = at + static_cast<std::size_t>(row_end - row_begin) * stride;
#if defined(__x86_64__) && defined(__GNUC__)
    std::uint32_t one;
    std::memcpy(&one, pixel, 4);
    const std::uint64_t two = (std::uint64_t{one} << 32) | one;
    std::size_t words = static_cast<std::size_t>(end - at) / 8;
    asm volatile("rep stosq" : "+D"(at), "+c"(words) : "a"(two) : "memory");
    if (at != end) std::memcpy(at, pixel, 4);  // an odd pixel count leaves one
#else
    std::uint8_t block[64];
    for (std::size_t k = 0; k < sizeof block; k += 4) std::memcpy(block + k, pixel, 4);
    for (; end - at >= 64; at += 64) std::memcpy(at, block, 64);
    std::memcpy(at, block, static_cast<std::size_t>(end - at));  // a whole number of pixels
#endif
}

BlitStats blit_layer(Pixmap& pixmap, Font& font, const BlitLayer& layer) {
    if (layer.grid == nullptr) return {};
    return blit_grid_rows(*layer.grid, font, pixmap, layer.x, layer.top, 0, layer.rows, {});
}

bool is_full_strength(const Grid& grid) { return grid.cell_w < 7 && grid.cell_h < 7; }

BlitStats draw_rows(const Grid& grid, GlyphTable& glyphs, Pixmap& pixmap, std::int32_t x, std::int64_t y,
                    std::uint64_t first_row, std::uint64_t end_row, std::span<const std::uint64_t> text_rows,
                    std::vector<std::uint32_t>& found, std::optional<Rgb> under = std::nullopt);

}  // namespace

BlitStats blit_grid_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x, std::int64_t y,
                         std::uint64_t first_row, std::uint64_t end_row,
                         std::span<const std::uint64_t> text_rows) {
    if (grid.cell_w == 0 || grid.cell_h == 0) return {};
    GlyphTable glyphs(font, is_full_strength(grid), grid.cell_w, grid.cell_h);
    std::vector<std::uint32_t> found;
    return draw_rows(grid, glyphs, pixmap, x, y, first_row, end_row, text_rows, found);
}

namespace {

// One row of cells for paint_pairs: its characters and colours from column 0, and the pixel
// of its cell `first` (wholly on the pixmap, as are all the cells it is given).
struct PairRow {
    const char32_t* chars;
    const Rgb* colors;
    std::uint8_t* pixel;
    std::size_t stride;
    std::uint32_t first;
};

// Paints the listed cells (columns, ascending) whose glyph is a one-cell 2-pixel glyph, each
// pixel row of a glyph its two mask words applied as one 8-byte store: the parade's cells.
// With `Under` every pixel of the row is known to be `under` (a band just filled), so none is
// read back. Moves the columns of the other cells to the front of the list and returns how
// many there are. H is the glyph's height when known here, else `height` gives it. A cell's
// colour is read as one 4-byte word whose top byte, the next cell's red, becomes the alpha
// (little-endian, as every target is), so the caller never gives the cell ending the colours.
template <std::size_t H, bool Under>
[[gnu::noinline]] std::size_t paint_pairs(const GlyphTable& glyphs, const PairRow& row, std::uint32_t* cols,
                                          std::size_t n, std::size_t height, Rgb under) {
    static_assert(sizeof(Rgb) == 3);
    const std::size_t rows = H != 0 ? H : height;
    const std::size_t stride = row.stride;
    const auto* const colors = reinterpret_cast<const std::uint8_t*>(row.colors);
    const std::uint64_t below = pixel_pair(under);
    std::size_t rest = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t c = cols[k];
        const CellGlyph* const glyph = glyphs.pair_cell(row.chars[c]);
        if (glyph == nullptr) [[unlikely]] {
            cols[rest++] = c;  // rest <= k: the list is compacted in place
            continue;
        }
        std::uint32_t rgb;
        std::memcpy(&rgb, colors + std::size_t{c} * 3, 4);
        const std::uint64_t solid = std::uint64_t{rgb | 0xFF000000u} * 0x0000'0001'0000'0001u;
        std::uint8_t* const at = row.pixel + std::size_t{c - row.first} * 8;
        const auto paint_row = [&](std::size_t j) __attribute__((always_inline)) {
            std::uint64_t v;
            if constexpr (Under) {
                v = below ^ ((below ^ solid) & glyph->ink_pair[j]);
            } else {
                std::memcpy(&v, at + j * stride, 8);
                v = (v & glyph->keep_pair[j]) | (solid & glyph->ink_pair[j]);
            }
            std::memcpy(at + j * stride, &v, 8);
        };
        if constexpr (H == 3) {
            paint_row(0);
            paint_row(1);
            paint_row(2);
        } else {
            for (std::size_t j = 0; j < rows; ++j) paint_row(j);
        }
    }
    return rest;
}

// blit_grid_rows with the glyph table given (one table serves every call of a frame) and a
// list to hold one row's inked columns; `under`, when given, is the colour of every pixel of
// the rows' cells.
BlitStats draw_rows(const Grid& grid, GlyphTable& glyphs, Pixmap& pixmap, std::int32_t x, std::int64_t y,
                    std::uint64_t first_row, std::uint64_t end_row, std::span<const std::uint64_t> text_rows,
                    std::vector<std::uint32_t>& found, std::optional<Rgb> under) {
    BlitStats stats;
    stats.rows_walked = end_row > first_row ? end_row - first_row : 0;

    const bool full_strength = is_full_strength(grid);
    const std::int64_t cw = grid.cell_w;
    const std::int64_t ch = grid.cell_h;
    const std::int64_t pw = pixmap.width;
    const std::int64_t ph = pixmap.height;
    const std::uint64_t last = std::min(end_row, grid.rows);
    const std::size_t cells = std::min(grid.chars.size(), grid.colors.size());
    const char32_t* chars = grid.chars.data();
    for (std::uint64_t r = first_row; r < last; ++r) {
        const std::size_t row_at = static_cast<std::size_t>(r * grid.cols);
        if (row_at >= cells) break;
        const std::size_t row_end = std::min<std::size_t>(row_at + grid.cols, cells);
        if (found.size() < row_end - row_at) found.resize(row_end - row_at);
        const std::size_t inked =
            detail::collect_inked(chars, grid.colors.data(), row_at, row_end, found.data(), true);
        // Rows far off the screen still count their cells.
        stats.cells += inked;
        if (inked == 0) continue;
        ++stats.rows_inked;
        // Saturate instead of overflowing.
        const __int128 top128 = (static_cast<__int128>(y) + static_cast<__int128>(r)) * ch;
        if (top128 >= ph || top128 + ch <= 0) continue;
        const auto top = static_cast<std::int64_t>(top128);
        const bool text_row = std::find(text_rows.begin(), text_rows.end(), r) != text_rows.end();
        std::uint32_t* const list = found.data();
        const auto draw_cell = [&](std::size_t i) __attribute__((always_inline)) {
            const char32_t c = chars[i];
            const std::int64_t left = std::int64_t{x} + static_cast<std::int64_t>(i - row_at) * cw;
            if (left >= pw || left + cw <= 0) return;
            const CellGlyph& glyph = glyphs.get(c, text_row && is_ascii_alnum(c));
            if (glyph.glyph == nullptr) return;
            if (full_strength) {
                const std::int64_t j0 = std::max<std::int64_t>(0, -top);
                const std::int64_t j1 = std::min<std::int64_t>(glyph.glyph->height, ph - top);
                if (j0 >= j1) return;
                std::uint8_t* row = pixmap.data.data() + static_cast<std::size_t>((top + j0) * pw) * 4;
                if (glyph.pairs && left >= 0 && left + 2 <= pw) {
                    glyph.paint_pair(row + left * 4, static_cast<std::size_t>(pw) * 4, j0, j1,
                                     grid.colors[i]);
                } else {
                    glyph.draw(pixmap, row, left, j0, j1, grid.colors[i]);
                }
            } else {
                draw_glyph(pixmap, *glyph.glyph, left, top, grid.colors[i]);
            }
        };
        if (full_strength && !text_row && top >= 0 && top + ch <= ph) {
            // The parade's case: a row of cells wholly on the pixmap at full strength. Cells
            // first_whole .. end_whole-1 of it lie wholly inside the width too; those with a
            // one-cell 2-pixel glyph are painted in one tight pass, every other cell takes
            // the general path, in column order. A glyph of one cell overlaps no other, so
            // the cells the tight pass leaves may follow it.
            const std::int64_t first_whole = x >= 0 ? 0 : (-std::int64_t{x} + cw - 1) / cw;
            const std::int64_t room = pw - cw - x;  // the last whole cell's left edge at most
            const std::int64_t end_whole = room < 0 ? first_whole : std::max(first_whole, room / cw + 1);
            // The list ascends, and seldom more than a cell at either end lies outside.
            std::uint32_t* lo = list;
            std::uint32_t* hi = list + inked;
            while (lo != hi && *lo < first_whole) ++lo;
            while (hi != lo && hi[-1] >= end_whole) --hi;
            // paint_pairs reads a byte past each cell's colour, which the grid's last cell lacks.
            if (hi != lo && row_at + hi[-1] + 1 == cells) --hi;
            for (const std::uint32_t* c = list; c != lo; ++c) draw_cell(row_at + *c);
            const auto n = static_cast<std::size_t>(hi - lo);
            std::size_t rest = 0;
            if (n != 0) {
                const PairRow row{chars + row_at, grid.colors.data() + row_at,
                                  pixmap.data.data() + static_cast<std::size_t>(top * pw + x + first_whole * cw) * 4,
                                  static_cast<std::size_t>(pw) * 4, static_cast<std::uint32_t>(first_whole)};
                const auto rows = static_cast<std::size_t>(ch);
                if (rows == 3) {
                    rest = under ? paint_pairs<3, true>(glyphs, row, lo, n, rows, *under)
                                 : paint_pairs<3, false>(glyphs, row, lo, n, rows, {});
                } else {
                    rest = under ? paint_pairs<0, true>(glyphs, row, lo, n, rows, *under)
                                 : paint_pairs<0, false>(glyphs, row, lo, n, rows, {});
                }
            }
            for (std::size_t k = 0; k < rest; ++k) draw_cell(row_at + lo[k]);
            for (const std::uint32_t* c = hi; c != list + inked; ++c) draw_cell(row_at + *c);
        } else {
            for (std::size_t k = 0; k < inked; ++k) draw_cell(row_at + list[k]);
        }
    }
    return stats;
}

void trace_stats(const BlitStats& stats) {
    if (trace::enabled()) {
        trace::info(format("blit rows_walked={} rows_inked={} cells={}", stats.rows_walked, stats.rows_inked,
                           stats.cells));
    }
}

// One grid's rows first .. end-1 drawn with its row 0 at cell row `top`, `x` pixels across.
struct Pass {
    const Grid* grid;
    std::int32_t x;
    std::int64_t top;
    std::uint64_t first_row;
    std::uint64_t end_row;
};

// blit_frame one band of cell rows at a time: a band is filled and every pass draws its row
// there while the band is still in cache. Filled whole, a large frame (8 MB at 1920 x 1080)
// has left the cache by the time the cells are drawn over it, and the cells' loads and
// stores go to memory: banding the default frame at that size cut its composition by about
// a quarter. Pixels are the same as filling first: every grid's cells are as high as the band
// and its glyphs exactly one cell, so no pass writes outside its row's band, and within a
// band the writes come in the same order. Frames where that does not hold (cells of another
// height, glyphs of another size) give none and are drawn whole.
std::optional<BlitStats> blit_frame_banded(Pixmap& pixmap, Font& font, const Grid& parade, std::int32_t shift,
                                           std::uint64_t shifted,
                                           std::optional<std::span<const Rgb>> sky_rows,
                                           std::span<const BlitLayer> layers,
                                           std::optional<BlitLayer> overlay) {
    const std::uint32_t h = parade.cell_h;
    const auto fits = [&](const Grid& g) { return g.cell_w == font.cell_w() && g.cell_h == font.cell_h(); };
    if (pixmap.width == 0 || h == 0 || !fits(parade)) return std::nullopt;
    std::vector<Pass> passes;
    passes.reserve(layers.size() + 3);
    for (const BlitLayer& layer : layers) {
        if (layer.grid != nullptr) passes.push_back({layer.grid, layer.x, layer.top, 0, layer.rows});
    }
    passes.push_back({&parade, shift, 0, 0, shifted});
    passes.push_back({&parade, 0, 0, shifted, parade.rows});
    if (overlay && overlay->grid != nullptr)
        passes.push_back({overlay->grid, overlay->x, overlay->top, 0, overlay->rows});
    for (const Pass& p : passes) {
        if (!fits(*p.grid)) return std::nullopt;
    }

    // Each pass's rows that land on a band; the others are only counted, before or after.
    const std::uint64_t bands = (std::uint64_t{pixmap.height} + h - 1) / h;
    struct Span {
        std::uint64_t begin, end;
    };
    std::vector<Span> on_bands;
    on_bands.reserve(passes.size());
    BlitStats stats;
    GlyphTable glyphs(font, is_full_strength(parade), parade.cell_w, parade.cell_h);
    std::vector<std::uint32_t> found;
    for (const Pass& p : passes) {
        const auto clamp_row = [&](__int128 r) {
            return static_cast<std::uint64_t>(
                std::clamp<__int128>(r, p.first_row, std::max(p.first_row, p.end_row)));
        };
        const std::uint64_t begin = clamp_row(-static_cast<__int128>(p.top));
        const Span on{begin, std::max(begin, clamp_row(static_cast<__int128>(bands) - p.top))};
        on_bands.push_back(on);
        stats += draw_rows(*p.grid, glyphs, pixmap, p.x, p.top, p.first_row, on.begin, {}, found);
        stats += draw_rows(*p.grid, glyphs, pixmap, p.x, p.top, on.end, p.end_row, {}, found);
    }

    for (std::uint64_t band = 0; band < bands; ++band) {
        const Rgb color = sky_rows && band < sky_rows->size() ? (*sky_rows)[band] : Rgb{0, 0, 0};
        fill_rows(pixmap, band * h, std::min<std::uint64_t>((band + 1) * h, pixmap.height), color);
        bool filled_only = true;  // no pass has drawn on the band yet
        for (std::size_t k = 0; k < passes.size(); ++k) {
            const Pass& p = passes[k];
            const auto r = static_cast<std::uint64_t>(static_cast<__int128>(band) - p.top);
            if (static_cast<__int128>(band) - p.top < 0 || r < on_bands[k].begin || r >= on_bands[k].end)
                continue;
            const std::optional<Rgb> under = filled_only ? std::optional(color) : std::nullopt;
            stats += draw_rows(*p.grid, glyphs, pixmap, p.x, p.top, r, r + 1, {}, found, under);
            filled_only = false;
        }
    }
    return stats;
}

}  // namespace

BlitStats blit_text_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x,
                         std::uint64_t first_row, std::uint64_t end_row) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t r = first_row; r < end_row && r < grid.rows; ++r) rows.push_back(r);
    return blit_grid_rows(grid, font, pixmap, x, 0, first_row, end_row, rows);
}

BlitStats blit_frame(Pixmap& pixmap, Font& font, const Grid& parade, std::int32_t shift,
                     std::uint64_t grass_row, std::optional<std::span<const Rgb>> sky_rows,
                     std::span<const BlitLayer> layers, std::optional<BlitLayer> overlay) {
    const std::uint64_t rows = parade.rows;
    const std::uint64_t above_bottom = rows >= 13 ? rows - 13 : 0;
    const std::uint64_t shifted = std::min({rows, grass_row, above_bottom});
    if (auto stats = blit_frame_banded(pixmap, font, parade, shift, shifted, sky_rows, layers, overlay)) {
        trace_stats(*stats);
        return *stats;
    }

    // Black, with the sky bands painted in the same pass: each pixel is written once.
    std::uint32_t sky_end = 0;
    if (sky_rows && pixmap.width > 0) {
        const std::uint64_t h = std::max<std::uint32_t>(parade.cell_h, 1);
        for (std::size_t k = 0; k < sky_rows->size(); ++k) {
            const std::uint64_t begin = k * h;
            if (begin >= pixmap.height) break;
            const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(begin + h, pixmap.height));
            fill_rows(pixmap, static_cast<std::uint32_t>(begin), end, (*sky_rows)[k]);
            sky_end = end;
        }
    }
    fill_rows(pixmap, sky_end, pixmap.height, Rgb{0, 0, 0});

    BlitStats stats;
    for (const BlitLayer& layer : layers) stats += blit_layer(pixmap, font, layer);

    stats += blit_grid_rows(parade, font, pixmap, shift, 0, 0, shifted, {});
    stats += blit_grid_rows(parade, font, pixmap, 0, 0, shifted, rows, {});

    if (overlay) stats += blit_layer(pixmap, font, *overlay);

    trace_stats(stats);
    return stats;
}

std::int32_t backdrop_offset(float rate, double distance, std::uint64_t tile_cols, std::uint32_t cell_w) {
    const double p = static_cast<double>(rate) * distance;
    if (!std::isfinite(rate) || !std::isfinite(p) || cell_w == 0) return 0;
    const double w = static_cast<double>(std::max<std::uint64_t>(tile_cols, 1));
    double m = std::fmod(p, w);
    if (m < 0) m += w;
    return saturating_cast<std::int32_t>(-std::round(m * static_cast<double>(cell_w)));
}

}  // namespace blit

namespace {

bool layer_on(const ContentLayers& layers, ContentLayer which) {
    return layers[static_cast<std::size_t>(which)].first;
}

}  // namespace

std::vector<BlitLayer> Scene::blit_layers() const {
    std::vector<BlitLayer> layers;
    if (layer_on(content_layers, ContentLayer::Sky) && sky::night_factor(config.sky.time_of_day) > 0.0f) {
        layers.push_back(BlitLayer{&night, 0, night.rows, 0});
    }
    const std::vector<BackdropBand> bands = backdrop_bands();
    for (std::size_t k = 0; k < std::min(bands.size(), backdrops.size()); ++k) {
        const BackdropLayer& layer = backdrops[k];
        layers.push_back(
            BlitLayer{&layer.grid, static_cast<std::int64_t>(bands[k].top), bands[k].height,
                      blit::backdrop_offset(layer.rate, distance, layer.tile.cols, grid.cell_w)});
    }
    return layers;
}

void Scene::render_to_pixmap(Font& font, Pixmap& pixmap) const {
    const std::vector<BlitLayer> layers = blit_layers();

    std::optional<BlitLayer> overlay;
    const std::string_view message = text::trim(config.message.text);
    if (layer_on(content_layers, ContentLayer::Message) && !message.empty()) {
        const auto placement = message_placement(message);
        if (placement && placement->row >= 0) overlay = BlitLayer{&hud, placement->row, hud.rows, 0};
    }

    // The sub-cell part of the train's position, in whole pixels.
    std::int32_t shift = 0;
    if (grid.cell_w != 0) {
        const float v = parade.head_x + parade.lags[0];
        shift = saturating_cast<std::int32_t>((v - std::floor(v)) * static_cast<float>(grid.cell_w));
    }

    const auto grass = static_cast<std::uint64_t>(std::max<std::int64_t>(grass_row, 0));
    std::optional<std::span<const Rgb>> sky;
    if (sky_rows) sky = std::span<const Rgb>(*sky_rows);
    blit::blit_frame(pixmap, font, grid, shift, grass, sky, layers, overlay);
}

}  // namespace zembrio
