#include "core/weather.hpp"

#include <algorithm>
#include <cmath>

#include "core/util/numeric.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

constexpr std::uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t PARTICLE_MIX = 0xD1B54A32D192ED03ull;
constexpr float TWO_PI = 6.2831855f;
constexpr double FALL_SECONDS = 1.5;

constexpr Rgb RAIN_UNDER_SKY{65, 88, 127};
constexpr Rgb RAIN_PLAIN{110, 130, 160};
constexpr Rgb SNOW{235, 240, 245};
constexpr Rgb FLASH_FIRST_ROW{255, 230, 80};
constexpr Rgb FLASH_OTHER_ROWS{60, 80, 200};
constexpr Rgb BOLT{255, 255, 190};
constexpr Rgb WAVE{70, 120, 190};
constexpr Rgb SPLASH{110, 160, 220};

WeatherEffect fixed_effect(WeatherMode mode) {
    switch (mode) {
        case WeatherMode::Off:
            return WeatherEffect::Clear;
        case WeatherMode::Auto:
            return WeatherEffect::Lightning;  // the cycle starts with lightning
        case WeatherMode::Rain:
            return WeatherEffect::Rain;
        case WeatherMode::Snow:
            return WeatherEffect::Snow;
        case WeatherMode::Wind:
            return WeatherEffect::Wind;
        case WeatherMode::Lightning:
            return WeatherEffect::Lightning;
    }
    return WeatherEffect::Clear;
}

struct Segment {
    double start;
    double end;
    WeatherEffect effect;
};
constexpr Segment CYCLE[] = {
    {0, 3, WeatherEffect::Lightning}, {3, 24, WeatherEffect::Rain},  {24, 27, WeatherEffect::Clear},
    {27, 44, WeatherEffect::Snow},    {44, 48, WeatherEffect::Wind}, {48, 60, WeatherEffect::Clear},
};

float frac(float v) { return v - std::floor(v); }

// Whether (x, y) lies on the grid, and its cell index.
bool inside(const Grid& g, std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < g.cols &&
           static_cast<std::uint64_t>(y) < g.rows;
}
std::size_t at(const Grid& g, std::uint64_t x, std::uint64_t y) {
    return static_cast<std::size_t>(y * g.cols + x);
}

}  // namespace

std::string_view name(WeatherEffect effect) {
    switch (effect) {
        case WeatherEffect::Clear:
            return "clear";
        case WeatherEffect::Rain:
            return "rain";
        case WeatherEffect::Snow:
            return "snow";
        case WeatherEffect::Wind:
            return "wind";
        case WeatherEffect::Lightning:
            return "lightning";
    }
    return "clear";
}

namespace weather {

std::uint64_t lcg_step(std::uint64_t state) {
    return state * 6364136223846793005ull + 1442695040888963407ull;
}

float unit_value(std::uint64_t state) { return static_cast<float>(state >> 40) * 0x1p-24f; }

}  // namespace weather

Weather::Weather(const WeatherConfig& config) {
    intensity = std::isfinite(config.intensity) ? clamp_float(config.intensity, 0.0f, 2.0f) : 1.0f;
    particles.reserve(WEATHER_PARTICLES);
    std::uint64_t local = (config.seed ^ PARTICLE_MIX) + GOLDEN;
    for (std::size_t i = 0; i < WEATHER_PARTICLES; ++i) {
        Particle p;
        local = weather::lcg_step(local);
        p.x = weather::unit_value(local);
        local = weather::lcg_step(local);
        p.y = weather::unit_value(local);
        local = weather::lcg_step(local);
        p.phase = weather::unit_value(local) * TWO_PI;
        p.glyph = i % 3 == 0 ? U'\'' : U'.';
        particles.push_back(p);
    }
    rng_state = config.seed + GOLDEN;
    mode = config.mode;
    effect = fixed_effect(mode);
    if (mode == WeatherMode::Snow) {
        for (int i = 0; i < 3; ++i) rng_state = weather::lcg_step(rng_state);
        fall_duck = rng_state % 11;
        fall_start = 0.0;
        fall_end = FALL_SECONDS;
    }
}

bool Weather::snow_fall_active() const { return fall_duck && fall_start <= elapsed && elapsed < fall_end; }

bool Weather::flash_on() const {
    // The remainder rounded to single precision is below 0.5.
    return effect == WeatherEffect::Lightning && rem_euclid(effect_time, 4.0) < 0.4999999850988388;
}

void Weather::advance(float dt) {
    if (!std::isfinite(dt)) return;
    elapsed += static_cast<double>(dt);
    const WeatherEffect previous = effect;
    if (mode == WeatherMode::Auto) {
        const double p = rem_euclid(elapsed, 60.0);
        effect = WeatherEffect::Clear;
        effect_time = 0.0;
        for (const Segment& s : CYCLE) {
            if (p >= s.start && p < s.end) {
                effect = s.effect;
                effect_time = p - s.start;
                break;
            }
        }
        if (effect == WeatherEffect::Snow && previous != WeatherEffect::Snow) {
            rng_state = weather::lcg_step(rng_state);
            const float u = weather::unit_value(rng_state);
            fall_start = (elapsed - effect_time) + static_cast<double>(u) * 15.0;
            rng_state = weather::lcg_step(rng_state);
            fall_duck = rng_state % 11;
            fall_end = fall_start + FALL_SECONDS;
        }
        return;
    }
    effect = fixed_effect(mode);
    effect_time = elapsed;
    if (mode == WeatherMode::Snow && !snow_fall_active()) {
        rng_state = weather::lcg_step(rng_state);
        fall_duck = rng_state % 11;
        fall_start = elapsed;
        fall_end = elapsed + FALL_SECONDS;
    }
}

void Weather::draw_particles(Grid& grid, float clock, bool sky_drawn) const {
    const bool rain = effect == WeatherEffect::Rain;
    if (!rain && effect != WeatherEffect::Snow) return;
    if (grid.cols == 0 || grid.rows < 2) return;
    const float rate = rain ? 0.33333334f : 0.05f;
    const std::uint64_t band = (4 * grid.rows) / 5;
    const float cols_f = static_cast<float>(grid.cols);
    const float band_f = static_cast<float>(band);
    const std::size_t n =
        std::min<std::uint64_t>(saturating_cast<std::uint64_t>(intensity * cols_f), WEATHER_PARTICLES);
    const Rgb rain_colour = sky_drawn ? RAIN_UNDER_SKY : RAIN_PLAIN;
    // Which particles get rain's second stroke changes every half second.
    const std::uint64_t half_seconds =
        clock < 0.0f ? 0 : saturating_cast<std::uint64_t>(std::floor(2.0f * clock));
    const float fall = rate * band_f * clock;
    for (std::size_t i = 0; i < n; ++i) {
        const Particle& p = particles[i];
        const float sway = rain ? 0.0f : std::sin(p.phase + 0.6f * clock * TWO_PI) * 1.2f;
        const std::uint64_t col = saturating_cast<std::uint64_t>(rem_euclid(p.x * cols_f + sway, cols_f));
        const std::uint64_t row = saturating_cast<std::uint64_t>(rem_euclid(p.y * band_f + fall, band_f));
        if (col >= grid.cols || row >= grid.rows) continue;
        const std::size_t cell = at(grid, col, row);
        if (grid.chars[cell] != U' ') continue;
        if (!rain) {
            grid.chars[cell] = p.glyph;
            grid.colors[cell] = SNOW;
            continue;
        }
        grid.chars[cell] = U'/';
        grid.colors[cell] = rain_colour;
        if ((half_seconds + i) % 4 == 0 && col + 1 < grid.cols && row + 1 < band &&
            grid.chars[at(grid, col + 1, row + 1)] == U' ') {
            grid.put_slash(static_cast<std::int64_t>(col + 1), row + 1, rain_colour);
        }
    }
}

void Weather::draw_band(Grid& grid, std::int64_t first_row, std::int64_t band_rows) const {
    if (band_rows <= 0) return;
    const std::int64_t rows = static_cast<std::int64_t>(std::min<std::uint64_t>(grid.rows, INT64_MAX));
    // Only the band rows on the grid can change.
    const std::int64_t begin = std::max<std::int64_t>(first_row, 0);
    const std::int64_t end = first_row > rows - band_rows ? rows : first_row + band_rows;
    switch (effect) {
        case WeatherEffect::Snow:
            for (std::int64_t r = begin; r < end; ++r) grid.recolour_row(r, SNOW);
            break;
        case WeatherEffect::Wind:
            if (inside(grid, 0, first_row)) {
                for (std::uint64_t c = 0; c < grid.cols; ++c) {
                    const std::size_t cell = at(grid, c, static_cast<std::uint64_t>(first_row));
                    if (grid.chars[cell] == U'\\') grid.chars[cell] = U'/';
                }
            }
            break;
        case WeatherEffect::Lightning:
            if (!flash_on()) break;
            grid.recolour_row(first_row, FLASH_FIRST_ROW);
            for (std::int64_t r = std::max(begin, first_row + 1); r < end; ++r)
                grid.recolour_row(r, FLASH_OTHER_ROWS);
            break;
        default:
            break;
    }
}

void Weather::draw_rain_band(Grid& grid, std::int64_t grass_row, std::uint64_t band_rows,
                             std::span<const std::int64_t> duck_cols, float clock) const {
    if (effect != WeatherEffect::Rain || grid.cols == 0) return;
    if (band_rows > 1 && grass_row < INT64_MAX && inside(grid, 0, grass_row + 1)) {
        const std::uint64_t row = static_cast<std::uint64_t>(grass_row + 1);
        const float shift = 6.0f * clock;
        for (std::uint64_t x = 0; x < grid.cols; ++x) {
            const std::size_t cell = at(grid, x, row);
            if (grid.chars[cell] == U' ' && frac((static_cast<float>(x) + shift) * 0.125f) < 0.5f) {
                grid.chars[cell] = U'~';
                grid.colors[cell] = WAVE;
            }
        }
    }
    if (!inside(grid, 0, grass_row)) return;
    const std::uint64_t row = static_cast<std::uint64_t>(grass_row);
    for (std::size_t i = 0; i < duck_cols.size(); ++i) {
        const char32_t glyph = frac(static_cast<float>(i) * 0.37f + 2.0f * clock) < 0.5f ? U'~' : U'\'';
        const std::int64_t c = duck_cols[i];
        for (std::int64_t dx = 0; dx < 2; ++dx) {
            std::int64_t x = 0;
            if (__builtin_add_overflow(c, dx, &x) || !inside(grid, x, grass_row)) continue;
            const std::size_t cell = at(grid, static_cast<std::uint64_t>(x), row);
            if (grid.chars[cell] != U' ') continue;
            grid.chars[cell] = glyph;
            grid.colors[cell] = SPLASH;
        }
    }
}

void Weather::draw_bolt(Grid& grid) const {
    if (!flash_on() || grid.cols == 0 || grid.rows < 2) return;
    const double strike = std::floor(effect_time / 4.0);
    const std::uint64_t k = strike < 0.0 ? 0 : saturating_cast<std::uint64_t>(strike);
    const std::uint64_t h = k * 0x9E3779B1ull;
    // The column walks by -1, 0 or +1 every fourth row; it is reduced onto the grid when drawn.
    std::int64_t x = static_cast<std::int64_t>((k * GOLDEN + PARTICLE_MIX) % grid.cols);
    const std::int64_t cols = static_cast<std::int64_t>(grid.cols);
    const std::uint64_t bolt_rows = (4 * grid.rows) / 5;
    for (std::uint64_t y = 0; y < bolt_rows; ++y) {
        if (y % 4 == 0) x += static_cast<std::int64_t>((h + y) % 3) - 1;
        const std::size_t cell = at(grid, static_cast<std::uint64_t>(rem_euclid(x, cols)), y);
        grid.chars[cell] = U'|';
        grid.colors[cell] = BOLT;
    }
}

void Grid::put_text_wrapped(std::string_view text, std::int64_t x, std::int64_t y, std::int64_t limit,
                            Rgb color) {
    if (text.empty() || cols == 0 || y < 0 || static_cast<std::uint64_t>(y) >= rows) return;
    const std::u32string chars_of = text::decode_utf8_lossy(text);
    const std::int64_t width = static_cast<std::int64_t>(std::min<std::uint64_t>(cols, INT64_MAX));
    for (std::size_t i = 0; i < chars_of.size(); ++i) {
        const char32_t ch = chars_of[i];
        if (ch == U' ') continue;
        std::int64_t a = 0;
        if (__builtin_add_overflow(x, static_cast<std::int64_t>(i), &a)) break;
        if (a < 0 || a >= limit) continue;
        const std::size_t cell = static_cast<std::size_t>(static_cast<std::uint64_t>(y) * cols +
                                                          static_cast<std::uint64_t>(rem_euclid(a, width)));
        chars[cell] = ch;
        colors[cell] = color;
    }
}

void Grid::recolour_row(std::int64_t row, Rgb color) {
    if (cols == 0 || row < 0 || static_cast<std::uint64_t>(row) >= rows) return;
    const std::size_t base = static_cast<std::size_t>(static_cast<std::uint64_t>(row) * cols);
    for (std::size_t c = 0; c < cols; ++c) {
        const char32_t ch = chars[base + c];
        if (ch != U' ' && ch != U'|') colors[base + c] = color;
    }
}

}  // namespace zembrio
