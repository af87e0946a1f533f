// Whole wheel notches out of a wheel's deltas. A mouse turns in steps of 120, one notch each;
// a precision touchpad sends many small deltas (8, 15, 30 ...) that only add up to notches.
// No Win32 call: built on both sides.
#pragma once

#include <cstdint>

namespace zembrio::platform {

// The delta of one notch (Win32's WHEEL_DELTA).
inline constexpr std::int32_t kNotchDelta = 120;

// One axis of a wheel. A remainder short of a whole notch waits for the next delta in the
// same direction; a delta the other way drops it.
class WheelNotches {
  public:
    // The whole notches that `delta` completes, with the delta's sign (0 for none).
    std::int32_t add(std::int32_t delta);

  private:
    std::int32_t rest_ = 0;  // always inside (-kNotchDelta, kNotchDelta)
};

}  // namespace zembrio::platform
