#include "core/popup/pacing.hpp"

namespace zembrio::popup {

std::chrono::nanoseconds frame_interval(std::uint32_t fps_cap) {
    const std::uint32_t rate = (fps_cap >= 1 && fps_cap <= 240) ? fps_cap : 30;
    return std::chrono::nanoseconds(1'000'000'000LL / rate);
}

std::optional<float> FramePacer::begin_frame(Instant now, std::uint32_t fps_cap) {
    if (now < deadline_) return std::nullopt;
    const auto interval = frame_interval(fps_cap);
    // Whole intervals at once: a long stall must not loop once per missed frame.
    const auto behind = now - deadline_;
    const auto missed = behind / interval;
    skipped_ += static_cast<std::uint64_t>(missed);
    deadline_ += interval * (missed + 1);
    const auto elapsed = now > last_ ? now - last_ : Instant::duration::zero();
    last_ = now;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<float>(ns / 1'000'000'000LL) + static_cast<float>(ns % 1'000'000'000LL) / 1e9f;
}

}  // namespace zembrio::popup
