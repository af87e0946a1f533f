#include "src/platform/wheel_notches.hpp"

namespace zembrio::platform {

std::int32_t WheelNotches::add(std::int32_t delta) {
    // What was left belongs to the direction the user gave up: a swipe back starts afresh.
    if ((delta > 0 && rest_ < 0) || (delta < 0 && rest_ > 0)) rest_ = 0;
    const std::int64_t sum = std::int64_t{rest_} + delta;
    // Division truncates toward zero, so the rest keeps the sign of the turn.
    const std::int64_t notches = sum / kNotchDelta;
    rest_ = static_cast<std::int32_t>(sum - notches * kNotchDelta);
    return static_cast<std::int32_t>(notches);
}

}  // namespace zembrio::platform
