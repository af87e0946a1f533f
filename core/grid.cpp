#include "core/grid.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/util/numeric.hpp"

namespace zembrio {

namespace {

// Cell positions are summed in 128 bits: callers may pass any signed 64-bit offset.
using wide = __int128;
using uwide = unsigned __int128;

// Number of rows a cell list of n entries spans at the given width (the last may be partial).
std::uint64_t rows_spanned(std::uint64_t n, std::uint64_t cols) { return n / cols + (n % cols != 0); }

}  // namespace

Grid::Grid(std::uint64_t cols_, std::uint64_t rows_, std::uint32_t cell_w_, std::uint32_t cell_h_)
    : cols(cols_),
      rows(rows_),
      cell_w(std::max<std::uint32_t>(cell_w_, 1)),
      cell_h(std::max<std::uint32_t>(cell_h_, 1)) {
    assert(rows_ == 0 || cols_ <= std::numeric_limits<std::size_t>::max() / rows_);
    chars.assign(cols_ * rows_, U' ');
    colors.assign(cols_ * rows_, Rgb::white());
}

void Grid::stamp(const Sprite& sprite, std::int64_t x, std::int64_t y) {
    if (sprite.cols == 0) return;
    const std::uint64_t n = std::min(sprite.chars.size(), sprite.colors.size());
    // The sprite columns that land on the grid: [c_lo, c_hi).
    const wide c_lo = std::max<wide>(0, -wide{x});
    const wide c_hi = std::min<wide>(sprite.cols, wide{cols} - x);
    if (c_lo >= c_hi) return;
    const std::uint64_t srows = rows_spanned(n, sprite.cols);
    for (std::uint64_t r = static_cast<std::uint64_t>(std::max<wide>(0, -wide{y})); r < srows; ++r) {
        const wide gy = wide{y} + r;
        if (gy >= wide{rows}) break;
        const std::uint64_t base = r * sprite.cols;
        const auto end = static_cast<std::uint64_t>(std::min<wide>(c_hi, wide{n - base}));
        for (auto c = static_cast<std::uint64_t>(c_lo); c < end; ++c) {
            const char32_t ch = sprite.chars[base + c];
            if (ch == U' ') continue;
            const auto idx = static_cast<std::size_t>(gy * cols + (wide{x} + c));
            chars[idx] = ch;
            colors[idx] = sprite.colors[base + c];
        }
    }
}

void Grid::stamp_squashed(std::span<const Sprite> frames, std::int64_t x, std::int64_t y,
                          std::uint64_t frame_index, float squash) {
    if (frames.empty()) return;
    const Sprite& frame = frames[frame_index % frames.size()];
    if (frame.cols == 0) return;
    const float s = std::isnan(squash) ? 0.0f : clamp_float(squash, 0.0f, 1.0f);
    const std::uint64_t n = std::min(frame.chars.size(), frame.colors.size());
    const wide c_lo = std::max<wide>(0, -wide{x});
    const wide c_hi = std::min<wide>(frame.cols, wide{cols} - x);
    if (c_lo >= c_hi) return;
    const std::uint64_t srows = rows_spanned(n, frame.cols);
    // Rows are drawn top to bottom, so where two frame rows land on one grid row the
    // lower frame row wins.
    for (std::uint64_t r = 0; r < srows; ++r) {
        const auto above_bottom =
            static_cast<float>(static_cast<wide>(frame.rows) - 1 - static_cast<wide>(r));
        const auto shift = round_to<std::int64_t>(above_bottom * 0.25f * s);
        const wide gy = wide{y} + r + shift;
        if (gy < 0 || gy >= wide{rows}) continue;
        const std::uint64_t base = r * frame.cols;
        const auto end = static_cast<std::uint64_t>(std::min<wide>(c_hi, wide{n - base}));
        for (auto c = static_cast<std::uint64_t>(c_lo); c < end; ++c) {
            const char32_t ch = frame.chars[base + c];
            if (ch == U' ') continue;
            const auto idx = static_cast<std::size_t>(gy * cols + (wide{x} + c));
            chars[idx] = ch;
            colors[idx] = frame.colors[base + c];
        }
    }
}

// The walk is the all-octant Bresenham walk with err = dx − dy. Its points have a closed
// form: along the major axis (x when dx ≥ dy) step k moves k cells, and along the minor
// axis floor((2·k·minor + major) / (2·major)) cells. That lets the walk start at the first
// point that can lie on the grid and stop once it has left, so a far endpoint costs
// nothing while the cells drawn stay those of the point-by-point walk.
void Grid::draw_line(float fx0, float fy0, float fx1, float fy1, Rgb color,
                     std::span<const char32_t> behind) {
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1)) return;
    if (cols == 0 || rows == 0) return;
    const auto x0 = round_to<std::int64_t>(fx0);
    const auto y0 = round_to<std::int64_t>(fy0);
    const auto x1 = round_to<std::int64_t>(fx1);
    const auto y1 = round_to<std::int64_t>(fy1);
    const wide sx = x0 < x1 ? 1 : -1;
    const wide sy = y0 < y1 ? 1 : -1;
    // Differences of two signed 64-bit values fit an unsigned 64-bit one.
    const auto dx = static_cast<std::uint64_t>(x0 < x1 ? wide{x1} - x0 : wide{x0} - x1);
    const auto dy = static_cast<std::uint64_t>(y0 < y1 ? wide{y1} - y0 : wide{y0} - y1);
    const bool x_major = dx >= dy;
    const std::uint64_t major = x_major ? dx : dy;
    const std::uint64_t minor = x_major ? dy : dx;

    // Offset along the minor axis at step k (0 ≤ k ≤ major); k·minor < 2^128.
    const auto minor_at = [&](std::uint64_t k) -> std::uint64_t {
        if (major == 0) return 0;
        const uwide p = uwide{k} * minor;
        const auto q = static_cast<std::uint64_t>(p / major);
        const auto r = static_cast<std::uint64_t>(p % major);
        return q + (r >= major - r);
    };
    const auto point_at = [&](std::uint64_t k, wide& x, wide& y) {
        const std::uint64_t m = minor_at(k);
        x = wide{x0} + sx * (x_major ? k : m);
        y = wide{y0} + sy * (x_major ? m : k);
    };
    // Whether the walk has come as far as the grid on both axes by step k. Both
    // coordinates move monotonically, so this holds from some step on, and the points
    // on the grid are the steps from there until the first that is off it again.
    const auto reached = [&](std::uint64_t k) {
        wide x, y;
        point_at(k, x, y);
        const bool rx = sx > 0 ? x >= 0 : x <= wide{cols} - 1;
        const bool ry = sy > 0 ? y >= 0 : y <= wide{rows} - 1;
        return rx && ry;
    };
    if (!reached(major)) return;
    std::uint64_t lo = 0, hi = major;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (reached(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }

    // A step moves along the major axis every time and along the minor one when the
    // minor offset grows.
    const char32_t diagonal = sx == sy ? U'\\' : U'/';
    const char32_t straight = x_major ? U'-' : U'|';
    const auto glyph_of_step = [&](std::uint64_t k) {  // the step from k − 1 to k
        return minor_at(k) != minor_at(k - 1) ? diagonal : straight;
    };

    // From step lo on, k·minor = q·major + r is carried along instead of divided anew.
    std::uint64_t k = lo;
    const uwide p = uwide{k} * minor;
    std::uint64_t q = major == 0 ? 0 : static_cast<std::uint64_t>(p / major);
    std::uint64_t r = major == 0 ? 0 : static_cast<std::uint64_t>(p % major);
    std::uint64_t m = minor_at(k);
    char32_t glyph = major == 0 ? U'|' : glyph_of_step(k == 0 ? 1 : k);
    for (;;) {
        const wide x = wide{x0} + sx * (x_major ? k : m);
        const wide y = wide{y0} + sy * (x_major ? m : k);
        if (x < 0 || y < 0 || x >= wide{cols} || y >= wide{rows}) return;
        const auto idx = static_cast<std::size_t>(y * cols + x);
        if (idx >= behind.size() || behind[idx] == U' ') {
            if (chars[idx] != U' ') return;
            chars[idx] = glyph;
            colors[idx] = color;
        }
        if (k == major) return;
        ++k;
        if (r >= major - minor) {
            r -= major - minor;
            ++q;
        } else {
            r += minor;
        }
        const std::uint64_t next = q + (r >= major - r);
        glyph = next != m ? diagonal : straight;
        m = next;
    }
}

void Grid::put_slash(std::int64_t x, std::uint64_t y, Rgb color) {
    if (cols == 0 || y >= rows) return;
    wide col = wide{x} % wide{cols};
    if (col < 0) col += cols;
    const auto idx = static_cast<std::size_t>(y * cols + static_cast<std::uint64_t>(col));
    chars[idx] = U'/';
    colors[idx] = color;
}

}  // namespace zembrio
