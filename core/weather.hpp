// Rain, snow, wind and lightning: a fixed effect or a 60-second cycle through all of them,
// seeded so the same configuration and time steps give the same weather on every run.
// The weather holds no reference to the scene; the scene advances it once per fixed step
// and calls the drawing operations on its main grid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/grid.hpp"

namespace zembrio {

enum class WeatherEffect : std::uint8_t { Clear = 0, Rain = 1, Snow = 2, Wind = 3, Lightning = 4 };

// "clear", "rain", "snow", "wind", "lightning".
std::string_view name(WeatherEffect effect);

struct Particle {
    char32_t glyph = U'.';  // drawn for snow; rain draws '/'
    float x = 0.0f;         // fraction of the grid width, [0, 1)
    float y = 0.0f;         // fraction of the particle band height, [0, 1)
    float phase = 0.0f;     // snow sway phase, [0, 2π)
    bool operator==(const Particle&) const = default;
};

inline constexpr std::size_t WEATHER_PARTICLES = 2048;

struct Weather {
    std::optional<std::uint64_t> fall_duck{};  // train place of the current or last snow fall
    std::vector<Particle> particles{};         // always WEATHER_PARTICLES
    double elapsed = 0.0;                      // every step received
    double effect_time = 0.0;                  // time into the current effect (or cycle segment)
    std::uint64_t rng_state = 0;               // the event generator (snow falls)
    double fall_start = 0.0;                   // on the elapsed clock
    double fall_end = 0.0;                     // fall_start + 1.5 once a fall exists
    float intensity = 1.0f;                    // 0..2
    WeatherEffect effect = WeatherEffect::Clear;
    WeatherMode mode = WeatherMode::Off;

    Weather() = default;
    explicit Weather(const WeatherConfig& config);

    // Moves the clocks, picks the effect and schedules snow falls; a step that is not
    // finite changes nothing.
    void advance(float dt);

    // A snow fall is under way at the current time.
    bool snow_fall_active() const;
    // The lightning flash: the first half second of every 4 s of the lightning effect.
    bool flash_on() const;

    // Rain or snow particles into empty cells above the grass band.
    void draw_particles(Grid& grid, float clock, bool sky_drawn) const;
    // Snow recolouring, wind-bent blades or the lightning flash on the grass band.
    void draw_band(Grid& grid, std::int64_t first_row, std::int64_t band_rows) const;
    // Rain waves in the band's second row and splashes at each duck's column.
    void draw_rain_band(Grid& grid, std::int64_t grass_row, std::uint64_t band_rows,
                        std::span<const std::int64_t> duck_cols, float clock) const;
    // The lightning bolt during a flash, overwriting whatever it crosses.
    void draw_bolt(Grid& grid) const;

    bool operator==(const Weather&) const = default;
};

namespace weather {

// One step of the weather's 64-bit linear congruential generator, and the unit value
// ([0, 1), top 24 bits) of the new state.
std::uint64_t lcg_step(std::uint64_t state);
float unit_value(std::uint64_t state);

}  // namespace weather
}  // namespace zembrio
