// The balloon ring's rope pendulums: five damped, driven pendulums, one per ring slot,
// each hanging from a duck of the train, and the fixed hash that gives each rope its
// length. The ring itself, the balloon positions and their drawing belong to the Scene.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/config.hpp"

namespace zembrio {

inline constexpr std::size_t RING_SLOTS = 5;
// The train places that carry ring slots 0 to 4.
inline constexpr std::array<std::size_t, RING_SLOTS> BALLOON_CARRIERS{0, 2, 4, 6, 8};

inline constexpr Rgb BALLOON_RIM{90, 110, 140};
inline constexpr Rgb BALLOON_HIGHLIGHT{170, 190, 220};
inline constexpr Rgb BALLOON_SHADING{70, 85, 110};
inline constexpr Rgb ROPE_COLOUR{180, 140, 90};

struct Pendulum {
    double clock = 0.0;        // the pendulum's own time; phase of its drive
    float angle = 0.0f;        // from the vertical, radians; positive swings right
    float velocity = 0.0f;     // radians per second
    float accumulator = 0.0f;  // unstepped time, at most 8192 s

    // Pendulum k at rest, at its start angle 0.15 × (k + 1).
    static Pendulum at_rest(std::size_t k);
    // One fixed simulation step with the [balloons] settings (unusable ones fall back to
    // the defaults) and the rope length in rows (unusable: 7).
    void step(const BalloonsConfig& balloons, float rope_length);

    bool operator==(const Pendulum&) const = default;
};

// The rope length of ring slot k in rows: a fixed hash between the slot's minimum and
// `rope_max`, so the lengths differ but never change between runs.
float balloon_rope_length(const BalloonsConfig& balloons, std::size_t k);

// The balloon radii in cells (rx, ry): ry from `balloon_radius_rows` (at least 1), rx
// following the cell aspect so the balloon is round in pixels (at least 2).
std::array<float, 2> balloon_radii(const BalloonsConfig& balloons, std::uint32_t cell_w,
                                   std::uint32_t cell_h);

}  // namespace zembrio
