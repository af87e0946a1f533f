#include "core/blit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/scene.hpp"
#include "core/sky.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/text.hpp"

namespace zembrio {

Pixmap::Pixmap(std::uint32_t w, std::uint32_t h)
    : data(std::size_t{w} * std::size_t{h} * 4, 0), width(w), height(h) {}

std::expected<void, PngWriteError> Pixmap::write_png(const std::filesystem::path& path) const {
    return png::write_rgba(path, data, width, height);
}

namespace blit {
namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Paints one glyph with its top-left pixel at (left, top), clipped to the pixmap.
void draw_glyph(Pixmap& pixmap, const GlyphBitmap& glyph, std::int64_t left, std::int64_t top, Rgb color,
                bool full_strength) {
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
            if (full_strength) {
                p[0] = color.r;
                p[1] = color.g;
                p[2] = color.b;
            } else {
                p[0] = blend(c, color.r, p[0]);
                p[1] = blend(c, color.g, p[1]);
                p[2] = blend(c, color.b, p[2]);
            }
            p[3] = 255;
        }
    }
}

void fill_rows(Pixmap& pixmap, std::uint32_t row_begin, std::uint32_t row_end, Rgb color) {
    if (row_begin >= row_end || pixmap.width == 0) return;
    const std::uint8_t pixel[4] = {color.r, color.g, color.b, 255};
    std::uint8_t* first = pixmap.data.data() + std::size_t{row_begin} * pixmap.width * 4;
    for (std::uint32_t i = 0; i < pixmap.width; ++i) std::memcpy(first + std::size_t{i} * 4, pixel, 4);
    const std::size_t stride = std::size_t{pixmap.width} * 4;
    for (std::uint32_t y = row_begin + 1; y < row_end; ++y)
        std::memcpy(first + (y - row_begin) * stride, first, stride);
}

BlitStats blit_layer(Pixmap& pixmap, Font& font, const BlitLayer& layer) {
    if (layer.grid == nullptr) return {};
    return blit_grid_rows(*layer.grid, font, pixmap, layer.x, layer.top, 0, layer.rows, {});
}

}  // namespace

BlitStats blit_grid_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x, std::int64_t y,
                         std::uint64_t first_row, std::uint64_t end_row,
                         std::span<const std::uint64_t> text_rows) {
    BlitStats stats;
    if (grid.cell_w == 0 || grid.cell_h == 0) return stats;
    stats.rows_walked = end_row > first_row ? end_row - first_row : 0;

    const bool full_strength = grid.cell_w < 7 && grid.cell_h < 7;
    const std::int64_t cw = grid.cell_w;
    const std::int64_t ch = grid.cell_h;
    const std::int64_t pw = pixmap.width;
    const std::int64_t ph = pixmap.height;
    const std::uint64_t last = std::min(end_row, grid.rows);
    const std::size_t cells = std::min(grid.chars.size(), grid.colors.size());
    for (std::uint64_t r = first_row; r < last; ++r) {
        const std::size_t row_at = static_cast<std::size_t>(r * grid.cols);
        if (row_at >= cells) break;
        const std::size_t row_end = std::min<std::size_t>(row_at + grid.cols, cells);
        // Rows far off the screen still count their cells; saturate instead of overflowing.
        const __int128 top128 = (static_cast<__int128>(y) + static_cast<__int128>(r)) * ch;
        const bool row_visible = top128 < ph && top128 + ch > 0;
        const std::int64_t top = row_visible ? static_cast<std::int64_t>(top128) : 0;
        const bool text_row = std::find(text_rows.begin(), text_rows.end(), r) != text_rows.end();
        bool inked = false;
        for (std::size_t i = row_at; i < row_end; ++i) {
            const char32_t c = grid.chars[i];
            if (c == U' ') continue;
            inked = true;
            ++stats.cells;
            if (!row_visible) continue;
            const std::int64_t left = std::int64_t{x} + static_cast<std::int64_t>(i - row_at) * cw;
            if (left >= pw || left + cw <= 0) continue;
            const GlyphBitmap* glyph =
                text_row && is_ascii_alnum(c) ? font.text_glyph_view(c) : font.art_glyph_view(c);
            if (glyph == nullptr) continue;
            draw_glyph(pixmap, *glyph, left, top, grid.colors[i], full_strength);
        }
        if (inked) ++stats.rows_inked;
    }
    return stats;
}

BlitStats blit_text_rows(const Grid& grid, Font& font, Pixmap& pixmap, std::int32_t x,
                         std::uint64_t first_row, std::uint64_t end_row) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t r = first_row; r < end_row && r < grid.rows; ++r) rows.push_back(r);
    return blit_grid_rows(grid, font, pixmap, x, 0, first_row, end_row, rows);
}

BlitStats blit_frame(Pixmap& pixmap, Font& font, const Grid& parade, std::int32_t shift,
                     std::uint64_t grass_row, std::optional<std::span<const Rgb>> sky_rows,
                     std::span<const BlitLayer> layers, std::optional<BlitLayer> overlay) {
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

    const std::uint64_t rows = parade.rows;
    const std::uint64_t above_bottom = rows >= 13 ? rows - 13 : 0;
    const std::uint64_t shifted = std::min({rows, grass_row, above_bottom});
    stats += blit_grid_rows(parade, font, pixmap, shift, 0, 0, shifted, {});
    stats += blit_grid_rows(parade, font, pixmap, 0, 0, shifted, rows, {});

    if (overlay) stats += blit_layer(pixmap, font, *overlay);

    if (trace::enabled()) {
        trace::info(format("blit rows_walked={} rows_inked={} cells={}", stats.rows_walked, stats.rows_inked,
                           stats.cells));
    }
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
