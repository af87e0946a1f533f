#include "core/layer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/image_ascii.hpp"
#include "core/scene.hpp"
#include "core/trace.hpp"
#include "core/util/file_read.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"

namespace zembrio {

std::string BackdropError::to_string() const {
    struct Visitor {
        std::string operator()(const Read& e) const {
            return format("the backdrop image {} could not be read: {}", e.path, e.error);
        }
        std::string operator()(const Decode& e) const {
            return format("the backdrop image {} could not be decoded: {}", e.path, e.error);
        }
        std::string operator()(const Tile& e) const {
            return format("a backdrop tile of {}x{} cells is not usable", e.cols, e.rows);
        }
    };
    return std::visit(Visitor{}, value);
}

namespace {

std::unexpected<BackdropError> read_error(std::string path, std::string error) {
    return std::unexpected(BackdropError{BackdropError::Read{std::move(path), std::move(error)}});
}

std::uint8_t channel(float v) {
    return static_cast<std::uint8_t>(std::clamp(round_to<std::int32_t>(v), 0, 255));
}

}  // namespace

std::vector<BackdropTile> load_backdrop_tiles(std::span<const BackdropConfig> entries) {
    std::vector<BackdropTile> tiles;
    for (const BackdropConfig& entry : entries) {
        const std::string_view image = text::trim(entry.image);
        if (image.empty()) continue;
        if (!path_rules::is_absolute(image)) {
            trace::warn(format("backdrop: {} is not an absolute path, so the layer is skipped", image));
            continue;
        }
        auto tile = load_backdrop_image(image, entry.cols, entry.rows);
        if (!tile) {
            trace::warn(format("backdrop: {}: {}", image, tile.error().to_string()));
            continue;
        }
        tiles.push_back(std::move(*tile));
    }
    return tiles;
}

std::expected<BackdropTile, BackdropError> load_backdrop_image(std::string_view path_utf8, std::uint64_t cols,
                                                               std::uint64_t rows) {
    const std::filesystem::path path = path_from_utf8(path_utf8);
    const std::string shown = path_text(path);
    // Devices are never opened, and only regular files are read: a device or a pipe could
    // block the worker or stream without end; reserved names ("con", "nul.png") are devices
    // in every folder.
    if (path_rules::is_device(path_utf8) || path_rules::has_reserved_component(path_utf8))
        return read_error(shown, "not a regular file");
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return read_error(shown, ec.message());
    if (!std::filesystem::is_regular_file(status)) return read_error(shown, "not a regular file");

    auto data = read_file_capped(path, BACKDROP_FILE_LIMIT);
    if (!data) {
        if (data.error().kind == FileReadError::Kind::TooLarge) {
            return read_error(
                shown, format("{} bytes exceeds the {} byte limit", data.error().size, BACKDROP_FILE_LIMIT));
        }
        return read_error(shown, data.error().message);
    }
    if (cols < 1 || cols > BACKDROP_MAX_COLS || rows < 1 || rows > BACKDROP_MAX_ROWS) {
        return std::unexpected(BackdropError{BackdropError::Tile{cols, rows}});
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
    if (const auto size = image::probe(bytes)) {
        const std::uint64_t w = size->width;
        const std::uint64_t h = size->height;
        if (w > BACKDROP_EDGE_LIMIT || h > BACKDROP_EDGE_LIMIT || w * h == 0 ||
            w * h > BACKDROP_PIXEL_LIMIT) {
            return std::unexpected(BackdropError{BackdropError::Decode{
                shown,
                format("the image dimensions {}x{} exceed the limits (at most {} pixels an edge and {} "
                       "pixels in all)",
                       w, h, BACKDROP_EDGE_LIMIT, BACKDROP_PIXEL_LIMIT)}});
        }
    }
    auto decoded = image::decode_rgba(bytes);
    if (!decoded) return std::unexpected(BackdropError{BackdropError::Decode{shown, decoded.error()}});
    return image_to_cells(*decoded, cols, rows, shown);
}

std::expected<BackdropTile, BackdropError> image_to_cells(const image::Rgba& picture, std::uint64_t cols,
                                                          std::uint64_t rows, std::string_view path) {
    BackdropTile tile;
    const std::uint64_t cells = cols != 0 && rows > UINT64_MAX / cols ? UINT64_MAX : cols * rows;
    try {
        if (cells > tile.chars.max_size() || cells > tile.colors.max_size())
            throw std::length_error("too many");
        tile.chars.reserve(static_cast<std::size_t>(cells));
        tile.colors.reserve(static_cast<std::size_t>(cells));
    } catch (const std::exception&) {
        return read_error(std::string(path), format("cannot allocate {} backdrop cells", cells));
    }
    tile.cols = cols;
    tile.rows = rows;

    const double w = picture.width;
    const double h = picture.height;
    const std::uint8_t* px = picture.pixels.data();
    const bool has_pixels = picture.pixels.size() >= std::size_t{picture.width} * picture.height * 4;
    for (std::uint64_t y = 0; y < rows; ++y) {
        const double y0 = static_cast<double>(y) * h / static_cast<double>(rows);
        const double y1 = static_cast<double>(y + 1) * h / static_cast<double>(rows);
        const auto py0 = static_cast<std::uint64_t>(std::clamp(std::floor(y0), 0.0, h));
        const auto py1 = static_cast<std::uint64_t>(std::clamp(std::ceil(y1), 0.0, h));
        for (std::uint64_t x = 0; x < cols; ++x) {
            const double x0 = static_cast<double>(x) * w / static_cast<double>(cols);
            const double x1 = static_cast<double>(x + 1) * w / static_cast<double>(cols);
            const auto px0 = static_cast<std::uint64_t>(std::clamp(std::floor(x0), 0.0, w));
            const auto px1 = static_cast<std::uint64_t>(std::clamp(std::ceil(x1), 0.0, w));
            double sw = 0, sa = 0, sr = 0, sg = 0, sb = 0;
            for (std::uint64_t py = has_pixels ? py0 : py1; py < py1; ++py) {
                const double fpy = static_cast<double>(py);
                const double wy = std::max(0.0, std::min(fpy + 1, y1) - std::max(y0, fpy));
                for (std::uint64_t pxi = px0; pxi < px1; ++pxi) {
                    const double fpx = static_cast<double>(pxi);
                    const double weight = std::max(0.0, std::min(fpx + 1, x1) - std::max(x0, fpx)) * wy;
                    if (weight == 0.0) continue;
                    const std::uint8_t* p = px + (py * picture.width + pxi) * 4;
                    const double a = static_cast<double>(p[3]) / 255.0;
                    sw += weight;
                    sa += a * weight;
                    sr += a * static_cast<double>(p[0]) * weight;
                    sg += a * static_cast<double>(p[1]) * weight;
                    sb += a * static_cast<double>(p[2]) * weight;
                }
            }
            if (!(sw > 0 && sa > 0 && static_cast<float>(sa / sw * 255.0) >= 128.0f)) {
                tile.chars.push_back(U' ');
                tile.colors.push_back(Rgb{0, 0, 0});
                continue;
            }
            const auto r = static_cast<float>(sr / sa);
            const auto g = static_cast<float>(sg / sa);
            const auto b = static_cast<float>(sb / sa);
            const float lum = ((r * 0.299f + g * 0.587f) + b * 0.114f) / 255.0f;
            char32_t ch;
            if (lum < 0.06f) {
                ch = U'.';
            } else if (!std::isfinite(lum)) {
                ch = U' ';
            } else {
                ch = LUMA_RAMP[static_cast<std::size_t>(round_to<std::int32_t>(std::min(lum, 1.0f) * 68.0f))];
            }
            tile.chars.push_back(ch);
            tile.colors.push_back(Rgb{channel(r), channel(g), channel(b)});
        }
    }
    if (tile.chars.size() != cells || tile.colors.size() != cells) {
        return std::unexpected(BackdropError{BackdropError::Tile{cols, rows}});
    }
    return tile;
}

BackdropLayer BackdropLayer::create(const Scene& scene, BackdropTile tile, std::size_t index) {
    const auto above_grass = static_cast<std::uint64_t>(std::max<std::int64_t>(scene.grass_row, 1));
    const std::uint64_t band = std::min(above_grass, tile.rows);
    BackdropLayer layer;
    layer.grid = rasterise(tile, scene.grid.cols, band, scene.grid.cell_w, scene.grid.cell_h);
    layer.rate = BACKDROP_RATES[std::min(index, BACKDROP_LAYERS_MAX - 1)];
    layer.tile = std::move(tile);
    return layer;
}

Grid BackdropLayer::rasterise(const BackdropTile& tile, std::uint64_t screen_cols, std::uint64_t band_rows,
                              std::uint32_t cell_w, std::uint32_t cell_h) {
    const std::uint64_t cols = saturating_add(screen_cols, std::max<std::uint64_t>(tile.cols, 1));
    Grid grid(cols, std::max<std::uint64_t>(band_rows, 1), cell_w, cell_h);
    if (tile.cols == 0) return grid;
    const std::uint64_t rows = std::min(band_rows, tile.rows);
    const std::size_t cells = std::min(tile.chars.size(), tile.colors.size());
    for (std::uint64_t y = 0; y < rows; ++y) {
        for (std::uint64_t x = 0; x < cols; ++x) {
            const std::uint64_t from = y * tile.cols + x % tile.cols;
            if (from >= cells || tile.chars[from] == U' ') continue;
            grid.chars[y * cols + x] = tile.chars[from];
            grid.colors[y * cols + x] = tile.colors[from];
        }
    }
    return grid;
}

void Scene::set_backdrops(std::vector<BackdropTile> tiles) {
    const std::size_t offered = tiles.size();
    if (offered > BACKDROP_LAYERS_MAX) {
        trace::info(format(
            "scene: {} backdrop layers offered, the model has rates for {} \u2014 the rest are dropped",
            offered, BACKDROP_LAYERS_MAX));
    }
    std::vector<BackdropLayer> layers;
    for (std::size_t i = 0; i < std::min(offered, BACKDROP_LAYERS_MAX); ++i) {
        layers.push_back(BackdropLayer::create(*this, std::move(tiles[i]), i));
    }
    backdrops = std::move(layers);

    std::string stack;
    for (const BackdropLayer& layer : backdrops) stack += format("backdrop@{},", layer.rate);
    stack += format("grass@{},parade@{},hud@{}", 0.0f, 1.0f, 0.0f);
    trace::info(format("scene: {} {} layers installed, {}", backdrops.size(), "backdrop", stack));
}

std::vector<BackdropBand> Scene::backdrop_bands() const {
    const auto space = static_cast<std::uint64_t>(std::max<std::int64_t>(grass_row, 0));
    std::vector<BackdropBand> bands;
    bands.reserve(backdrops.size());
    for (std::size_t j = 0; j < backdrops.size(); ++j) {
        std::uint64_t below = 0;
        for (std::size_t k = j + 1; k < backdrops.size(); ++k)
            below = saturating_add(below, backdrops[k].grid.rows);
        const std::uint64_t bottom = below > space ? 0 : space - below;
        const std::uint64_t height = std::min(space, backdrops[j].grid.rows);
        const std::uint64_t top = height > bottom ? 0 : bottom - height;
        bands.push_back(BackdropBand{&backdrops[j], top, height, backdrops[j].rate});
    }
    return bands;
}

void Scene::rebuild_backdrops() {
    for (std::size_t i = 0; i < backdrops.size(); ++i) {
        backdrops[i] = BackdropLayer::create(*this, std::move(backdrops[i].tile), i);
    }
}

}  // namespace zembrio
