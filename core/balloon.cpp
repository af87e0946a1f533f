#include "core/balloon.hpp"

#include <algorithm>
#include <cmath>

#include "core/util/numeric.hpp"

namespace zembrio {

namespace {

// Whether cell i of the sprite holds ink; cells beyond its lists count as spaces.
bool inked(const Sprite& s, std::uint64_t i) { return i < s.chars.size() && s.chars[i] != U' '; }

}  // namespace

Sprite Sprite::blank(std::uint64_t cols, std::uint64_t rows) {
    Sprite s;
    s.cols = cols;
    s.rows = rows;
    s.chars.assign(cols * rows, U' ');
    s.colors.assign(cols * rows, Rgb::white());
    return s;
}

std::optional<Sprite> Sprite::crop_to_ink() const {
    if (rows == 0 || cols == 0) return std::nullopt;
    std::uint64_t top = rows, bottom = 0, left = cols, right = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            if (!inked(*this, r * cols + c)) continue;
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            left = std::min(left, c);
            right = std::max(right, c);
        }
    }
    if (top == rows) return std::nullopt;
    Sprite out = blank(right - left + 1, bottom - top + 1);
    for (std::uint64_t r = 0; r < out.rows; ++r) {
        for (std::uint64_t c = 0; c < out.cols; ++c) {
            const std::uint64_t from = (top + r) * cols + left + c;
            const std::uint64_t to = r * out.cols + c;
            if (from < chars.size()) out.chars[to] = chars[from];
            if (from < colors.size()) out.colors[to] = colors[from];
        }
    }
    return out;
}

void Sprite::despeckle() {
    if (rows < 3 || cols < 3) return;
    const Sprite before{chars, {}, cols, rows};
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint64_t i = r * cols + c;
            if (!inked(before, i)) continue;
            const bool neighbour =
                (c > 0 && inked(before, i - 1)) || (c + 1 < cols && inked(before, i + 1)) ||
                (r > 0 && inked(before, i - cols)) || (r + 1 < rows && inked(before, i + cols));
            if (!neighbour) chars[i] = U' ';
        }
    }
}

std::vector<SpriteCell> Sprite::cells() const {
    std::vector<SpriteCell> out;
    if (cols == 0) return out;
    const std::size_t n = std::min(chars.size(), colors.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (chars[i] != U' ') out.push_back({i / cols, i % cols, chars[i], colors[i]});
    }
    return out;
}

namespace balloon {

std::vector<DiscOffset> disc_offsets(float rx, float ry) {
    std::vector<DiscOffset> out;
    if (!std::isfinite(rx) || !std::isfinite(ry) || !(rx > 0.0f) || !(ry > 0.0f)) return out;
    const auto ex = saturating_cast<std::int64_t>(std::ceil(rx));
    const auto ey = saturating_cast<std::int64_t>(std::ceil(ry));
    for (std::int64_t dy = -ey; dy <= ey; ++dy) {
        for (std::int64_t dx = -ex; dx <= ex; ++dx) {
            const float u = static_cast<float>(dx) / rx;
            const float v = static_cast<float>(dy) / ry;
            const float d = std::sqrt(u * u + v * v);
            if (d <= 1.0f) out.push_back({dx, dy, d});
        }
    }
    return out;
}

std::vector<std::uint8_t> disc_mask(std::uint64_t w, std::uint64_t h, float rx, float ry) {
    std::vector<std::uint8_t> mask(w * h, 0);
    const auto cx = static_cast<__int128>(w / 2);
    const auto cy = static_cast<__int128>(h / 2);
    for (const DiscOffset& o : disc_offsets(rx, ry)) {
        const __int128 x = cx + o.dx;
        const __int128 y = cy + o.dy;
        if (x < 0 || y < 0 || x >= static_cast<__int128>(w) || y >= static_cast<__int128>(h)) continue;
        mask[static_cast<std::size_t>(y * w + x)] = 1;
    }
    return mask;
}

}  // namespace balloon
}  // namespace zembrio
