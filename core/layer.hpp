// Backdrop layers: converted [[backdrop]] pictures installed behind the parade. The scene
// owns its layers; conversion and installation live with the backdrop code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config.hpp"
#include "core/grid.hpp"
#include "core/image_decode.hpp"

namespace zembrio {

// A converted picture: cols × rows cells, each a space (transparent) or a luminance-ramp
// character with its colour. It repeats across the screen; it is never stretched.
using BackdropTile = Sprite;

struct Scene;

// At most this many layers are installed, scrolling at these rates (back to front).
inline constexpr std::size_t BACKDROP_LAYERS_MAX = 3;
inline constexpr float BACKDROP_RATES[BACKDROP_LAYERS_MAX] = {0.1f, 0.25f, 0.4f};

// An installed backdrop.
struct BackdropLayer {
    BackdropTile tile{};  // kept to rebuild `grid` when the screen size changes
    Grid grid{};          // the tile repeated over the screen width plus one tile width
    float rate = 0.0f;    // scroll rate: 0.1, 0.25 or 0.4 for layer 0, 1 or 2
    bool operator==(const BackdropLayer&) const = default;

    // Layer `index` of the scene: its grid for the scene's size (as many rows of the tile as
    // fit above the grass) and its rate.
    static BackdropLayer create(const Scene& scene, BackdropTile tile, std::size_t index);
    // The tile repeated across screen_cols plus one more tile width (so the layer can move
    // left by up to a tile without a gap), band_rows rows high.
    static Grid rasterise(const BackdropTile& tile, std::uint64_t screen_cols, std::uint64_t band_rows,
                          std::uint32_t cell_w, std::uint32_t cell_h);
};

// Where one layer's band sits above the grass, computed on demand.
struct BackdropBand {
    const BackdropLayer* layer = nullptr;  // the layer it shows
    std::uint64_t top = 0;                 // grid row of the band's first row
    std::uint64_t height = 0;              // rows
    float rate = 0.0f;                     // the layer's rate
};

// Converting [[backdrop]] pictures into tiles. Pure and slow (a picture is read and
// decoded), so the parade window runs it on its backdrop worker; any thread may call it.

// The failure of one picture; the path is shown as the platform displays it.
struct BackdropError {
    struct Read {
        std::string path;
        std::string error;
    };
    struct Decode {
        std::string path;
        std::string error;
    };
    struct Tile {
        std::uint64_t cols = 0;
        std::uint64_t rows = 0;
    };
    std::variant<Read, Decode, Tile> value;

    std::string to_string() const;
};

inline constexpr std::uint64_t BACKDROP_FILE_LIMIT = 67'108'864;
inline constexpr std::uint64_t BACKDROP_MAX_COLS = 512;
inline constexpr std::uint64_t BACKDROP_MAX_ROWS = 128;
inline constexpr std::uint32_t BACKDROP_EDGE_LIMIT = 16'384;
inline constexpr std::uint64_t BACKDROP_PIXEL_LIMIT = 16'777'216;

// One tile for each entry that converted, in configuration order. An entry whose image is
// blank is skipped silently; a path that is not absolute, or a picture that fails, is
// skipped with a warning.
std::vector<BackdropTile> load_backdrop_tiles(std::span<const BackdropConfig> entries);

// Reads and converts one picture (an absolute path) into a tile of cols × rows cells. Only
// a regular file is read; a device path is never opened.
std::expected<BackdropTile, BackdropError> load_backdrop_image(std::string_view path, std::uint64_t cols,
                                                               std::uint64_t rows);

// The tile of a decoded picture: each cell the alpha-weighted mean of the pixels it covers,
// as a ramp character by its luminance ('.' when dark), or blank when mostly transparent.
std::expected<BackdropTile, BackdropError> image_to_cells(const image::Rgba& picture, std::uint64_t cols,
                                                          std::uint64_t rows, std::string_view path);

}  // namespace zembrio
