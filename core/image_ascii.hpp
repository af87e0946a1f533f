// Pictures and hand-made text files to balloon sprites, and the sprite cache beside them.
//
// A balloon sprite for radii rx, ry is (2·rx + 1) × (2·ry + 1) cells, its art cut to the
// ellipse of those radii around cell (rx, ry). The conversions read only what they are
// given and share nothing: any thread may call them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/grid.hpp"

namespace zembrio {

struct ImageAsciiError {
    struct Decode {
        std::string message;
    };
    struct Io {
        std::string message;
    };
    struct BadSize {
        std::string text;
    };
    struct Art {
        std::string text;
    };
    struct Alloc {
        std::string what;
        std::uint64_t bytes = 0;
        std::string reason;
    };
    std::variant<Decode, Io, BadSize, Art, Alloc> value;

    std::string to_string() const;
};

// Sixty-nine characters from darkest (the space, index 0) to brightest ('$', index 68); a
// luminance L in 0..1 picks index round(L × 68).
inline constexpr std::u32string_view LUMA_RAMP =
    U" .'\\`^\",:;Il!i~+_-?][}{1)(|\\/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$";
static_assert(LUMA_RAMP.size() == 69);

namespace image_ascii {

// The colour every caller gives text art.
inline constexpr Rgb TEXT_ART_INK{255, 220, 150};

inline constexpr std::uint64_t TEXT_FILE_LIMIT = 1'048'576;
inline constexpr std::uint64_t PICTURE_FILE_LIMIT = 67'108'864;
inline constexpr std::uint64_t PICTURE_PIXEL_LIMIT = 16'777'216;
inline constexpr std::uint32_t PICTURE_EDGE_LIMIT = 16'384;
// A sprite cache larger than this is not read.
inline constexpr std::uint64_t SPRITE_CACHE_LIMIT = 67'108'864;

struct DiscCell {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    bool operator==(const DiscCell&) const = default;
};
struct DiscCellHash {
    std::size_t operator()(const DiscCell& c) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(c.dx) * 0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(c.dy));
    }
};
using DiscCellSet = std::unordered_set<DiscCell, DiscCellHash>;

// The offsets of the balloon disc of radii rx, ry.
DiscCellSet disc_cell_set(std::int64_t rx, std::int64_t ry);

std::expected<Sprite, ImageAsciiError> sprite_from_image_file(const std::filesystem::path& path,
                                                              std::uint64_t rx, std::uint64_t ry);
std::expected<Sprite, ImageAsciiError> sprite_from_text_file(const std::filesystem::path& path,
                                                             std::uint64_t rx, std::uint64_t ry, Rgb ink);
std::expected<Sprite, ImageAsciiError> sprite_from_image_bytes(std::span<const std::uint8_t> bytes,
                                                               std::uint64_t rx, std::uint64_t ry);
std::expected<Sprite, ImageAsciiError> sprite_from_text(std::string_view text, std::uint64_t rx,
                                                        std::uint64_t ry, Rgb ink);

// The cache document of a sprite made for radii rx, ry, as it is written: compact JSON.
std::expected<std::string, ImageAsciiError> sprite_cache_text(const Sprite& sprite, std::uint64_t rx,
                                                              std::uint64_t ry);
// Writes the document beside the picture through a temporary file and a rename, so a
// reader sees the old cache or the new one, never half of one.
std::expected<void, ImageAsciiError> write_sprite_cache(const Sprite& sprite,
                                                        const std::filesystem::path& path, std::uint64_t rx,
                                                        std::uint64_t ry);
// The cached sprite, whatever its stamp.
std::expected<Sprite, ImageAsciiError> read_sprite_cache(const std::filesystem::path& path);
// The radii the cache was made for; none when it has no stamp or cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> read_sprite_radii(const std::filesystem::path& path);

}  // namespace image_ascii
}  // namespace zembrio
