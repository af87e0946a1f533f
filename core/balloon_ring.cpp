#include "core/balloon_ring.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/scene.hpp"
#include "core/util/numeric.hpp"

namespace zembrio {
namespace {

constexpr double TWO_PI = 6.283185307179586;

}  // namespace

Pendulum Pendulum::at_rest(std::size_t k) {
    Pendulum p;
    p.angle = 0.15f * static_cast<float>(k + 1);
    return p;
}

void Pendulum::step(const BalloonsConfig& balloons, float rope_length) {
    // The fallbacks are the default settings, so an unusable value swings like the default.
    const float g =
        std::isfinite(balloons.pendulum_g) && balloons.pendulum_g > 0.0f ? balloons.pendulum_g : 9.8f;
    const float damp = std::isfinite(balloons.pendulum_damp) && balloons.pendulum_damp >= 0.0f
                           ? balloons.pendulum_damp
                           : 0.35f;
    const float drive = std::isfinite(balloons.pendulum_drive) ? balloons.pendulum_drive : 0.9f;
    const float period = std::isfinite(balloons.pendulum_period) && balloons.pendulum_period > 0.0f
                             ? balloons.pendulum_period
                             : 1.6f;
    const float length = std::isfinite(rope_length) && rope_length > 0.0f ? rope_length : 7.0f;
    const double gd = g, dampd = damp, drived = drive, periodd = period, l = length;

    accumulator = fmin32(accumulator + STEP, 8192.0f);
    while (accumulator >= STEP) {
        accumulator -= STEP;
        clock += STEP_WIDE;
        const double phi = rem_euclid(clock * TWO_PI / periodd, TWO_PI);
        velocity = static_cast<float>(((-gd / l) * static_cast<double>(angle) -
                                       dampd * static_cast<double>(velocity) + std::sin(phi) * drived) *
                                          STEP_WIDE +
                                      static_cast<double>(velocity));
        angle = static_cast<float>(static_cast<double>(velocity) * STEP_WIDE + static_cast<double>(angle));
        if (!std::isfinite(angle)) angle = 0.0f;
        if (!std::isfinite(velocity)) velocity = 0.0f;
    }
}

float balloon_rope_length(const BalloonsConfig& balloons, std::size_t k) {
    const std::uint64_t lo = k == 0 ? balloons.rope_min_big : balloons.rope_min_small;
    const std::uint64_t span = std::max<std::uint64_t>(balloons.rope_max, lo) - lo + 1;
    std::uint64_t h = static_cast<std::uint64_t>(k + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<float>(lo + h % span);
}

std::array<float, 2> balloon_radii(const BalloonsConfig& balloons, std::uint32_t cell_w,
                                   std::uint32_t cell_h) {
    const float ry = fmax32(static_cast<float>(balloons.balloon_radius_rows), 1.0f);
    const float w = static_cast<float>(std::max<std::uint32_t>(cell_w, 1));
    const float rx = fmax32(round_half_away(ry * static_cast<float>(cell_h) / w), 2.0f);
    return {rx, ry};
}

// ---------------------------------------------------------------------------------------
// The ring in the scene: adding balloons, their centres, and drawing balloons and ropes.

namespace {

// A disc whose bounding box holds more cells than this is not cached: only radii that no
// repaired configuration holds reach this, and walking just the cells of the box that lie
// on the grid keeps such a disc from costing memory in proportion to its area.
constexpr std::uint64_t DISC_CACHE_LIMIT = 1u << 20;

std::uint64_t disc_box_cells(float rx, float ry) {
    const double w = 2.0 * std::ceil(static_cast<double>(rx)) + 1.0;
    const double h = 2.0 * std::ceil(static_cast<double>(ry)) + 1.0;
    return saturating_cast<std::uint64_t>(w * h);
}

// What the built-in balloon draws at one disc offset: 0 nothing, else an index into
// BUILTIN_CELLS.
std::uint8_t builtin_balloon_glyph(const balloon::DiscOffset& o, float ry) {
    if (o.d >= 0.86f) return 1;
    if (o.d >= 0.62f && o.dx < 0 && o.dy < 0) return 2;
    if (static_cast<float>(o.dy) > ry / 3.0f && (o.dx + o.dy) % 2 == 0) return 3;
    return 0;
}
constexpr std::pair<char32_t, Rgb> BUILTIN_CELLS[] = {
    {U' ', {}}, {U'.', BALLOON_RIM}, {U'o', BALLOON_HIGHLIGHT}, {U'.', BALLOON_SHADING}};

// The cell of a picture balloon at one disc offset: the sprite scaled to fill the disc.
std::optional<std::pair<char32_t, Rgb>> art_balloon_cell(const balloon::DiscOffset& o, float rx, float ry,
                                                         const Sprite& art) {
    const std::uint64_t c = std::max<std::uint64_t>(art.cols, 1);
    const std::uint64_t r = std::max<std::uint64_t>(art.rows, 1);
    const auto source = [](std::int64_t d, float radius, std::uint64_t n) {
        const float v = std::floor((static_cast<float>(d) / radius * 0.5f + 0.5f) * static_cast<float>(n));
        return std::clamp<std::uint64_t>(saturating_cast<std::uint64_t>(v), 0, n - 1);
    };
    const std::uint64_t sx = source(o.dx, rx, c);
    const std::uint64_t sy = source(o.dy, ry, r);
    if (sx >= art.cols || sy >= art.rows) return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(sy * art.cols + sx);
    if (i >= art.chars.size() || i >= art.colors.size() || art.chars[i] == U' ') return std::nullopt;
    return std::pair{art.chars[i], art.colors[i]};
}

}  // namespace

std::size_t Scene::add_balloon(Sprite sprite) {
    const std::size_t i = ring_next;
    ring[i] = std::move(sprite);
    ring_next = (i + 1) % ring.size();
    ring_filled = std::min(ring_filled + 1, ring.size());
    queue_effect(SoundEffect::Squeak);
    render_grids();
    return i;
}

std::array<float, 2> Scene::balloon_position(std::size_t k, float ry) const {
    const std::size_t c = BALLOON_CARRIERS[k];
    const float length = rope_lengths[k];
    const float a = pendulums[k].angle;
    const float hop = reactions[c].hop_curve();
    float r = length + ry;
    if (!std::isfinite(r) || r < 0.0f) r = 0.0f;
    const float x = parade.lags[c] + (parade.head_x + static_cast<float>(SLOT_OFFSETS[c])) + std::sin(a) * r;
    const float y = fmax32(static_cast<float>(grass_row - 2) + hop - std::cos(a) * r, ry + 1.0f);
    return {x, y};
}

void Scene::draw_balloons() {
    const auto [rx, ry] = balloon_radii(config.balloons, grid.cell_w, grid.cell_h);
    const bool cached = disc_box_cells(rx, ry) <= DISC_CACHE_LIMIT;
    if (cached && (rx != disc_radii[0] || ry != disc_radii[1] || disc_glyphs.size() != disc_cache.size())) {
        disc_cache = balloon::disc_offsets(rx, ry);
        disc_radii = {rx, ry};
        disc_glyphs.clear();
        for (const balloon::DiscOffset& o : disc_cache) disc_glyphs.push_back(builtin_balloon_glyph(o, ry));
    }
    const std::int64_t cols = static_cast<std::int64_t>(grid.cols);
    const std::int64_t rows = static_cast<std::int64_t>(grid.rows);
    const std::int64_t ex = saturating_cast<std::int64_t>(std::ceil(rx));
    const std::int64_t ey = saturating_cast<std::int64_t>(std::ceil(ry));
    for (std::size_t k = 0; k < RING_SLOTS; ++k) {
        const auto [cx, cy] = balloon_position(k, ry);
        const Sprite* art = nullptr;
        if (balloon_art[k]) {
            art = &*balloon_art[k];
        } else if (k < ring.size() && ring[k]) {
            art = &*ring[k];
        }
        const std::int64_t col0 = round_to<std::int64_t>(cx);
        const std::int64_t row0 = round_to<std::int64_t>(cy);
        // The disc's box spans col0 ± ex and row0 ± ey: a balloon whose box misses the grid
        // draws nothing, and past this check the sums below stay within 64 bits.
        const __int128 left = static_cast<__int128>(col0) - ex, right = static_cast<__int128>(col0) + ex;
        const __int128 top = static_cast<__int128>(row0) - ey, bottom = static_cast<__int128>(row0) + ey;
        if (right < 0 || left >= cols || bottom < 0 || top >= rows) continue;
        const auto put = [&](std::int64_t dx, std::int64_t dy, std::size_t j, float d) {
            const std::int64_t x = col0 + dx;
            const std::int64_t y = row0 + dy;
            if (x < 0 || y < 0 || x >= cols || y >= rows) return;
            std::pair<char32_t, Rgb> cell;
            if (art) {
                const auto a = art_balloon_cell({dx, dy, d}, rx, ry, *art);
                if (!a) return;
                cell = *a;
            } else {
                const std::uint8_t g = cached ? disc_glyphs[j] : builtin_balloon_glyph({dx, dy, d}, ry);
                if (g == 0) return;
                cell = BUILTIN_CELLS[g];
            }
            const std::size_t i = static_cast<std::size_t>(y * cols + x);
            grid.chars[i] = cell.first;
            grid.colors[i] = cell.second;
        };
        if (cached) {
            for (std::size_t j = 0; j < disc_cache.size(); ++j) {
                const balloon::DiscOffset& o = disc_cache[j];
                put(o.dx, o.dy, j, o.d);
            }
            continue;
        }
        // The same offsets and distances as the disc, visited only where they land on the grid.
        const std::int64_t dy0 =
            static_cast<std::int64_t>(std::max<__int128>(-ey, -static_cast<__int128>(row0)));
        const std::int64_t dy1 =
            static_cast<std::int64_t>(std::min<__int128>(ey, rows - 1 - static_cast<__int128>(row0)));
        const std::int64_t dx0 =
            static_cast<std::int64_t>(std::max<__int128>(-ex, -static_cast<__int128>(col0)));
        const std::int64_t dx1 =
            static_cast<std::int64_t>(std::min<__int128>(ex, cols - 1 - static_cast<__int128>(col0)));
        for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
            for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
                const float u = static_cast<float>(dx) / rx;
                const float v = static_cast<float>(dy) / ry;
                const float d = std::sqrt(u * u + v * v);
                if (d <= 1.0f) put(dx, dy, 0, d);
            }
        }
    }
}

// A rope ends where it meets a duck sprite or another balloon; weather passes in front.
void Scene::draw_ropes(std::span<const char32_t> behind) {
    const float ry = balloon_radii(config.balloons, grid.cell_w, grid.cell_h)[1];
    for (std::size_t k = 0; k < RING_SLOTS; ++k) {
        const std::size_t c = BALLOON_CARRIERS[k];
        const auto [cx, cy] = balloon_position(k, ry);
        const float anchor_x = parade.head_x + static_cast<float>(SLOT_OFFSETS[c]) + parade.lags[c];
        const float anchor_y = static_cast<float>(grass_row - 2) + reactions[c].hop_curve();
        grid.draw_line(cx, cy + ry + 1.0f, anchor_x, anchor_y, ROPE_COLOUR, behind);
    }
}

}  // namespace zembrio
