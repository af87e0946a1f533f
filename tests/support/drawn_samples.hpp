// Small valid drawn assets of every kind, filled with one character, for tests that need a
// library on disk.
#pragma once

#include <optional>

#include "core/drawn.hpp"

namespace zembrio::testing {

inline Sprite filled_sprite(std::uint64_t cols, std::uint64_t rows, char32_t c) {
    Sprite s = Sprite::blank(cols, rows);
    for (auto& ch : s.chars) ch = c;
    return s;
}

// A balloon of 7 × 5, a grass tile of 10 × 2, sprites and decorations of their size class.
inline DrawnAsset sample_asset(AssetKind kind, std::optional<SizeClass> size, char32_t ink) {
    switch (kind) {
        case AssetKind::Balloon:
            return {{filled_sprite(7, 5, ink)}, std::nullopt, std::nullopt, kind};
        case AssetKind::Grass:
            return {{filled_sprite(10, 2, ink)}, std::nullopt, std::nullopt, kind};
        default:
            return {{size == SizeClass::Big ? filled_sprite(150, 70, ink) : filled_sprite(75, 35, ink)},
                    std::nullopt, size, kind};
    }
}

}  // namespace zembrio::testing
