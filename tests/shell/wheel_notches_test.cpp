#include "src/platform/wheel_notches.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zembrio::platform {
namespace {

enum class Axis { Lines, Across };

struct Step {
    Axis axis;
    std::int32_t delta;
    std::int32_t want;  // the notches this delta completes
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

constexpr Axis V = Axis::Lines, H = Axis::Across;

// A window keeps one sum per axis, so each case runs through a pair.
TEST(WheelNotches, DeltasAddUpToWholeNotchesPerAxis) {
    const Case cases[] = {
        {"four quarter notches make one", {{V, 30, 0}, {V, 30, 0}, {V, 30, 0}, {V, 30, 1}}},
        {"eight small deltas make one",
         {{V, 15, 0}, {V, 15, 0}, {V, 15, 0}, {V, 15, 0}, {V, 15, 0}, {V, 15, 0}, {V, 15, 0}, {V, 15, 1}}},
        {"toward the user too", {{V, -30, 0}, {V, -30, 0}, {V, -30, 0}, {V, -30, -1}}},
        {"there and back is nothing", {{V, 30, 0}, {V, -30, 0}}},
        // Kept, 90 and the next three -30s would come to nothing.
        {"a turn back drops what was left", {{V, 90, 0}, {V, -30, 0}, {V, -30, 0}, {V, -30, 0}, {V, -30, -1}}},
        {"and forward again starts afresh",
         {{V, 30, 0}, {V, -30, 0}, {V, 30, 0}, {V, 30, 0}, {V, 30, 0}, {V, 30, 1}}},
        {"a mouse's notches pass one by one", {{V, 120, 1}, {V, 120, 1}, {V, -120, -1}, {H, 120, 1}, {H, -120, -1}}},
        {"several notches at once", {{V, 240, 2}, {V, -360, -3}}},
        {"the rest over a notch is kept", {{V, 100, 0}, {V, 100, 1}, {V, 100, 1}, {V, 40, 0}}},
        {"a mouse notch after a touchpad's rest", {{V, 90, 0}, {V, 120, 1}, {V, 30, 1}}},
        {"the axes are kept apart", {{V, 60, 0}, {H, 60, 0}, {V, 60, 1}, {H, -60, 0}, {H, -60, -1}}},
        {"the largest deltas a message holds", {{V, -32768, -273}, {V, -112, -1}, {H, 32767, 273}, {H, 113, 1}}},
        {"no delta is nothing", {{V, 60, 0}, {V, 0, 0}, {V, 60, 1}}},
    };
    for (const Case& c : cases) {
        WheelNotches lines, across;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            WheelNotches& axis = s.axis == V ? lines : across;
            EXPECT_EQ(axis.add(s.delta), s.want) << c.name << ", step " << i;
        }
    }
}

}  // namespace
}  // namespace zembrio::platform
