#include "core/sky.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/util/numeric.hpp"

namespace zembrio::sky {
namespace {

struct Stop {
    float at;
    Rgb zenith;
    Rgb horizon;
};
constexpr std::array<Stop, 5> STOPS{{
    {0.0f, {6, 8, 26}, {14, 16, 38}},
    {0.25f, {34, 44, 96}, {138, 78, 66}},
    {0.5f, {52, 102, 180}, {104, 146, 188}},
    {0.75f, {38, 32, 82}, {128, 62, 56}},
    {1.0f, {6, 8, 26}, {14, 16, 38}},
}};

constexpr std::array<std::string_view, 5> MOON{".oOo.", "oOOOo", "OOOOO", "oOOOo", ".oOo."};

float sanitise(float t) { return std::isfinite(t) ? clamp_float(t, 0.0f, 1.0f) : 0.5f; }

std::uint8_t channel(float v) {
    return static_cast<std::uint8_t>(clamp_float(round_half_away(v), 0.0f, 255.0f));
}

float ch(std::uint8_t c) { return static_cast<float>(c); }

Rgb lerp(Rgb a, Rgb b, float u) {
    return {channel(ch(a.r) + (ch(b.r) - ch(a.r)) * u), channel(ch(a.g) + (ch(b.g) - ch(a.g)) * u),
            channel(ch(a.b) + (ch(b.b) - ch(a.b)) * u)};
}

Rgb toward(Rgb c, Rgb target, float amount) {
    return {channel(ch(c.r) + (ch(target.r) - ch(c.r)) * amount),
            channel(ch(c.g) + (ch(target.g) - ch(c.g)) * amount),
            channel(ch(c.b) + (ch(target.b) - ch(c.b)) * amount)};
}

}  // namespace

std::pair<Rgb, Rgb> palette(float time_of_day) {
    const float t = sanitise(time_of_day);
    const std::size_t seg = t < 0.25f ? 0 : t < 0.5f ? 1 : t < 0.75f ? 2 : 3;
    const Stop& a = STOPS[seg];
    const Stop& b = STOPS[seg + 1];
    const float u = clamp_float((t - a.at) * 4.0f, 0.0f, 1.0f);
    return {lerp(a.zenith, b.zenith, u), lerp(a.horizon, b.horizon, u)};
}

std::vector<Rgb> row_colours(float time_of_day, std::uint64_t rows, std::int64_t grass_row) {
    const auto [zenith, horizon] = palette(time_of_day);
    const Rgb earth{channel(ch(horizon.r) * 0.14f), channel(ch(horizon.g) * 0.14f),
                    channel(ch(horizon.b) * 0.14f)};
    std::vector<Rgb> out(static_cast<std::size_t>(rows), earth);
    if (grass_row <= 0) return out;
    const float g = static_cast<float>(grass_row);
    const std::uint64_t sky_rows = std::min(rows, static_cast<std::uint64_t>(grass_row));
    for (std::uint64_t r = 0; r < sky_rows; ++r) {
        const float v = clamp_float(1.0f - static_cast<float>(r) / g, 0.0f, 1.0f);
        out[static_cast<std::size_t>(r)] = lerp(horizon, zenith, v);
    }
    return out;
}

void tint_rows(std::vector<Rgb>& rows, WeatherEffect effect, bool flash, std::uint64_t grass_row) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rows.size(), grass_row));
    const bool wet = effect == WeatherEffect::Rain || effect == WeatherEffect::Snow;
    for (std::size_t r = 0; r < n; ++r) {
        if (wet) rows[r] = toward(rows[r], {48, 54, 72}, 0.35f);
        if (flash) rows[r] = toward(rows[r], {255, 250, 220}, 0.45f);
    }
}

float night_factor(float time_of_day) {
    const float t = sanitise(time_of_day);
    const float n = fmax32(fmax32(0.25f - t, t - 0.75f), 0.0f) * 4.0f;
    return fmin32(n, 1.0f);
}

Rgb grass_colour(const Config& config) {
    if (!config.sky.enabled) return {90, 200, 90};
    const float n = night_factor(config.sky.time_of_day);
    const float f = (1.0f - n) * 0.75f + 0.25f;
    return {channel(90.0f * f), channel(200.0f * f), channel(90.0f * f)};
}

Grid night_layer(bool sky_enabled, float time_of_day, std::uint64_t cols, std::int64_t grass_row,
                 std::uint32_t cell_w, std::uint32_t cell_h) {
    const std::uint64_t rows = static_cast<std::uint64_t>(std::max<std::int64_t>(grass_row, 1));
    Grid grid(cols, rows, cell_w, cell_h);
    const float n = night_factor(time_of_day);
    if (!sky_enabled || !(n > 0.0f)) return grid;
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint64_t o = 17 * r + 31 * c;
            if (o % 120 != 0) continue;
            const std::uint64_t q = o / 120;
            const std::uint8_t b = channel((static_cast<float>(q % 4) * 0.2f + 0.4f) * n * 255.0f);
            const std::size_t cell = static_cast<std::size_t>(r * cols + c);
            grid.chars[cell] = q % 7 == 0 ? U'*' : U'.';
            grid.colors[cell] = {b, b, b};
        }
    }
    const float m = n * 0.6f + 0.4f;
    const Rgb moon{channel(235.0f * m), channel(235.0f * m), channel(220.0f * m)};
    const std::uint64_t left = (7 * cols) / 10;
    const std::uint64_t top = rows / 6;
    for (std::uint64_t r = 0; r < MOON.size(); ++r) {
        if (top + r >= rows) break;
        for (std::uint64_t c = 0; c < MOON[r].size(); ++c) {
            if (left + c >= cols) break;
            const std::size_t cell = static_cast<std::size_t>((top + r) * cols + left + c);
            grid.chars[cell] = static_cast<char32_t>(MOON[r][c]);
            grid.colors[cell] = moon;
        }
    }
    return grid;
}

}  // namespace zembrio::sky
