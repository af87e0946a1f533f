// Frame pacing on a fixed grid of deadlines one frame interval apart: a call before the
// deadline does nothing, a late call makes one frame and skips the missed ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zembrio::popup {

using Instant = std::chrono::steady_clock::time_point;

// One second over fps_cap (1 to 240, else 30), truncated to whole nanoseconds.
std::chrono::nanoseconds frame_interval(std::uint32_t fps_cap);

inline constexpr float kMaxStepSeconds = 0.5f;

class FramePacer {
  public:
    explicit FramePacer(Instant start) : deadline_(start), last_(start) {}

    // When a frame is due at `now`: moves the deadline past now in whole intervals and gives
    // the seconds since the previous frame (0 when the clock went back). None before the
    // deadline.
    std::optional<float> begin_frame(Instant now, std::uint32_t fps_cap);

    // Both instants at `now`, so the next call runs a frame at once.
    void restart(Instant now) { deadline_ = last_ = now; }
    // The grid of deadlines starts again at `now` (a frame is due at once); the elapsed time
    // still runs from the previous frame. For a pause the pacer must not count as skipping.
    void restart_grid(Instant now) { deadline_ = now; }

    Instant deadline() const { return deadline_; }
    // Deadlines passed without a frame since the pacer was made.
    std::uint64_t skipped() const { return skipped_; }

  private:
    Instant deadline_;
    Instant last_;
    std::uint64_t skipped_ = 0;
};

// The scene step for an elapsed time: at most half a second.
inline float scene_step(float dt) { return dt < kMaxStepSeconds ? dt : kMaxStepSeconds; }

}  // namespace zembrio::popup
