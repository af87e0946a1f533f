// The duck train: eleven places marching right to left and wrapping around, the lag that
// lets a stopped place hold its ground while those behind it queue up, the click
// reactions with their hop, squash and flash, and the built-in duck art.
//
// Everything here is a plain value owned by the scene and touched by the scene's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/grid.hpp"

namespace zembrio {

inline constexpr std::size_t TRAIN_PLACES = 11;
// Distance of each train place behind the head, in cells.
inline constexpr std::array<std::uint64_t, TRAIN_PLACES> SLOT_OFFSETS{0,   170, 350, 440, 530, 620,
                                                                      710, 800, 890, 980, 1070};
// The last offset plus one small width: the train's length behind the head.
inline constexpr std::uint64_t TRAIN_LENGTH = 1145;
// The march speed is a whole multiple of this many cells per second.
inline constexpr std::uint64_t STRIDE = 63;
// Gait frames per second of the animation clock.
inline constexpr double ANIMATION_RATE = 6.0;

inline constexpr std::uint64_t BIG_DUCK_W = 150;
inline constexpr std::uint64_t BIG_DUCK_H = 70;
inline constexpr std::uint64_t SMALL_DUCK_W = 75;
inline constexpr std::uint64_t SMALL_DUCK_H = 35;
inline constexpr Rgb DEFAULT_DUCK_COLOUR{255, 220, 80};

struct Parade {
    std::optional<std::size_t> stop{};       // the place standing still this step (0..10)
    std::uint64_t cols = 1;                  // grid width: drives the speed and the wrap
    double total_seconds = 0.0;              // all time received, paused or not
    double moving_seconds = 0.0;             // time during which the train was not paused
    float loop_seconds = 20.0f;              // always finite and above 0
    float head_x = 0.0f;                     // place 0's anchor without its lag
    std::array<float, TRAIN_PLACES> lags{};  // never negative, non-decreasing front to back
    bool paused = false;

    // A train at rest for a grid of `cols` columns (at least 1); an unusable loop time
    // gives 20 s. Writes no trace line.
    static Parade create(std::uint64_t cols, float loop_seconds);

    // Cells per second: the loop speed rounded to whole strides, at least one stride.
    float speed() const;
    // Takes a new loop time and traces the speed it locks to; ignores unusable or
    // unchanged values.
    void set_loop_seconds(float seconds);
    // One simulation step of dt seconds; ignored unless dt is finite and above 0.
    void advance(float dt);
};

// The anchor column (the duck's horizontal middle) of train place k (0..10).
std::int64_t duck_anchor(const Parade& parade, std::size_t k);

enum class ReactionKind : std::uint8_t { Hop = 0, Stop = 1, Idle = 2 };

// The reaction's timer saturates here ...
inline constexpr float REACTION_SECONDS = 0.4f;
// ... and it counts as running below this (so a timer that reached 0.4 has ended).
inline constexpr float REACTION_RUNNING_BELOW = 0.3999f;

struct DuckReaction {
    float t = 0.0f;             // seconds since the poke; meaningless when idle
    float frozen_phase = 0.0f;  // the gait phase captured at the poke
    ReactionKind kind = ReactionKind::Idle;

    bool running() const { return kind != ReactionKind::Idle && t < REACTION_RUNNING_BELOW; }
    // t / 0.4 clamped to 0..1.
    float progress() const;
    // The hop curve -24 f (1 - f) while a hop runs, else 0 (rows; negative lifts).
    float hop_curve() const;
    // The hop curve rounded to whole rows.
    std::int64_t hop_offset() const;
    // The landing squash (0..1) near the end of a running hop or stop.
    float squash() const;
    // How far a running reaction whitens the duck (1 at the poke, 0 at the end).
    float flash() const;

    bool operator==(const DuckReaction&) const = default;
};

struct DuckBox {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const DuckBox&) const = default;
};

// Built-in duck art: four frames of row texts ('X' ink, ' ' transparent), facing left.
// Frames differ only in their leg rows.
using DuckFrame = std::vector<std::string>;
const std::array<DuckFrame, 4>& big_duck_frames();
const std::array<DuckFrame, 4>& small_duck_frames();

// The gait frame of a phase: floor(phase) modulo 4 on the two's complement integer (NaN
// gives 0, phases too large for 64 bits give 3).
std::size_t builtin_duck_frame(float phase);

// Stamps a built-in frame with its top-left cell at (x, y): every ink cell becomes 'X' in
// `colour`; while `squash` is above 0 upper rows sink towards the feet.
void draw_builtin_duck(Grid& grid, bool big, std::size_t frame, std::int64_t x, std::int64_t y, Rgb colour,
                       float squash);

// Each channel moved from c towards white by `flash` (0..1), as a poked duck fades back.
Rgb flash_colour(Rgb base, float flash);

}  // namespace zembrio
