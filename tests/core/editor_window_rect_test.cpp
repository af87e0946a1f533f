#include "core/editor/window_rect.hpp"
#include "core/editor/frame_clock.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/editor/state.hpp"

namespace zembrio::editor {
namespace {

TEST(EditorWindowRect, SizedAndCentredOnTheMonitor) {
    // The default balloon disc is 109 cells wide, so it asks for 109 * 16 + 32 = 1776 pixels.
    ASSERT_EQ(new_state(Config{}, {}).disc.width, 109u);
    struct Case {
        std::int32_t mx, my;
        std::uint32_t mw, mh;
        WindowRect want;
    };
    const Case cases[] = {
        {0, 0, 1920, 1080, {72, 108, 1776, 864}},
        {0, 0, 1280, 720, {-32, 60, 1344, 600}},
        {0, 0, 2560, 1440, {320, 144, 1920, 1152}},
        {0, 0, 3840, 2160, {960, 480, 1920, 1200}},
        {0, 0, 1600, 900, {0, 90, 1600, 720}},
        {1920, -100, 1920, 1080, {1992, 8, 1776, 864}},
        {0, 0, 1920, 749, {72, 74, 1776, 600}},
        {0, 0, 1920, 750, {72, 75, 1776, 600}},
        {0, 0, 1920, 1000, {72, 100, 1776, 800}},
        {0, 0, 1920, 2000, {72, 400, 1776, 1200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_rect(c.mx, c.my, c.mw, c.mh, 109), c.want) << c.mw << "x" << c.mh;
    }
}

TEST(EditorWindowRect, DiscWidthAndExtremes) {
    // A narrow disc leaves 80 % of a wide monitor; a huge one is capped by the monitor.
    EXPECT_EQ(window_rect(0, 0, 1920, 1080, 10).w, 1536u);
    EXPECT_EQ(window_rect(0, 0, 1920, 1080, UINT64_MAX).w, 1920u);
    // A tiny monitor still gets the smallest window, centred (sticking out on both sides).
    EXPECT_EQ(window_rect(0, 0, 1, 1, 109), (WindowRect{-671, -299, 1344, 600}));
    const WindowRect far = window_rect(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, 109);
    EXPECT_EQ(far.x, INT32_MAX);
    EXPECT_EQ(far.h, 1200u);
}

}  // namespace
}  // namespace zembrio::editor

namespace zembrio::editor {
namespace {

TEST(EditorFrameClock, LateWakeUpsSkipMissedFrames) {
    const Instant due{std::chrono::seconds(5)};
    // On time and a little late: the next period.
    EXPECT_EQ(next_frame_due(due, due), due + FRAME_PERIOD);
    EXPECT_EQ(next_frame_due(due, due + std::chrono::milliseconds(1)), due + FRAME_PERIOD);
    // 100 ms late: one frame runs and the next is due four periods after the old deadline.
    EXPECT_EQ(next_frame_due(due, due + std::chrono::milliseconds(100)), due + 4 * FRAME_PERIOD);
    // Exactly on a boundary: the boundary after it.
    EXPECT_EQ(next_frame_due(due, due + 2 * FRAME_PERIOD), due + 3 * FRAME_PERIOD);
    // Early: unchanged.
    EXPECT_EQ(next_frame_due(due, due - std::chrono::milliseconds(1)), due);
}

}  // namespace
}  // namespace zembrio::editor
