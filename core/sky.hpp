// The sky behind the parade: a colour ramp from zenith to horizon that is a pure function
// of the configured time of day, the weather tint of its rows, the grass colour, and the
// night factor that brings out the stars and the moon (the scene's night layer).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "core/grid.hpp"
#include "core/weather.hpp"

namespace zembrio::sky {

// (zenith, horizon) for a time of day (0 midnight, 0.5 noon; not finite counts as 0.5).
std::pair<Rgb, Rgb> palette(float time_of_day);

// One background colour per grid row from the top: zenith to horizon above the grass row,
// dark earth from it down.
std::vector<Rgb> row_colours(float time_of_day, std::uint64_t rows, std::int64_t grass_row);

// Tints the rows above the grass for rain and snow, and towards white in a lightning flash.
void tint_rows(std::vector<Rgb>& rows, WeatherEffect effect, bool flash, std::uint64_t grass_row);

// 0 by day, rising to 1 at midnight.
float night_factor(float time_of_day);

// The built-in grass band's colour: darker at night, (90, 200, 90) whenever the sky is off.
Rgb grass_colour(const Config& config);

// The night layer for a main grid of `cols` columns with its grass row and cell size:
// stars and the moon, or blank when the sky is off or it is not night.
Grid night_layer(bool sky_enabled, float time_of_day, std::uint64_t cols, std::int64_t grass_row,
                 std::uint32_t cell_w, std::uint32_t cell_h);

}  // namespace zembrio::sky
