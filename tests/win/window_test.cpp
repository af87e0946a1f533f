#include "src/platform/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "core/util/overloaded.hpp"

namespace zembrio::platform {
namespace {

std::string name_of(const Event& e) {
    return std::visit(Overloaded{
                          [](const event::Resumed&) { return std::string("resumed"); },
                          [](const event::Resized&) { return std::string("resized"); },
                          [](const event::CloseRequested&) { return std::string("close"); },
                          [](const event::RedrawRequested&) { return std::string("redraw"); },
                          [](const event::AboutToWait&) { return std::string("wait"); },
                          [](const auto&) { return std::string("other"); },
                      },
                      e);
}

TEST(DesktopWindowLoop, EventsDuringAHandlerAreQueuedNotNested) {
    EventLoop loop;
    int depth = 0;
    int max_depth = 0;
    std::vector<std::string> seen;
    const int rc = loop.run([&](EventLoop& l, const Event& e) {
        ++depth;
        max_depth = std::max(max_depth, depth);
        const std::string name = name_of(e);
        seen.push_back(name);
        if (name == "resumed") {
            WindowAttributes a;
            a.class_name = L"ZEmbrioTestWindow";
            a.title = L"window test";
            a.width = 200;
            a.height = 100;
            a.visible = true;
            auto w = l.create_window(a);
            ASSERT_TRUE(w) << w.error();
            // Dispatched synchronously to the window procedure while this handler runs.
            SendMessageW((*w)->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_EQ(seen.size(), 1u);
            (*w)->request_redraw();
        } else if (name == "close") {
            l.exit();
        }
        --depth;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(max_depth, 1);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "resumed");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "close"), 1);
    EXPECT_EQ(seen.back(), "close");
    loop.destroy_window();
}

TEST(DesktopWindowLoop, WaitsUntilTheDeadline) {
    EventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    int waits = 0;
    loop.run([&](EventLoop& l, const Event& e) {
        if (!std::holds_alternative<event::AboutToWait>(e)) return;
        if (++waits == 1) {
            l.wait_until(start + std::chrono::milliseconds(100));
        } else {
            l.exit();
        }
    });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(waits, 2);
}

TEST(DesktopWindowLoop, AFramelessWindowIsItsClientAndMayOutgrowTheScreen) {
    EventLoop loop;
    const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
    RECT outer{}, client{};
    MINMAXINFO limits{};
    const int rc = loop.run([&](EventLoop& l, const Event& e) {
        if (!std::holds_alternative<event::Resumed>(e)) return;
        WindowAttributes a;
        a.class_name = L"ZEmbrioTestFrameless";
        a.title = L"frameless test";
        a.x = -32;
        a.y = 60;
        a.width = static_cast<std::uint32_t>(screen_w + 64);
        a.height = static_cast<std::uint32_t>(screen_h + 10);
        a.min_width = 300;
        a.min_height = 200;
        a.resizable = true;
        a.frameless = true;
        auto w = l.create_window(a);
        ASSERT_TRUE(w) << w.error();
        GetWindowRect((*w)->hwnd(), &outer);
        GetClientRect((*w)->hwnd(), &client);
        SendMessageW((*w)->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        l.exit();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(outer.left, -32);
    EXPECT_EQ(outer.top, 60);
    EXPECT_EQ(outer.right - outer.left, screen_w + 64);
    EXPECT_EQ(outer.bottom - outer.top, screen_h + 10);
    EXPECT_EQ(client.right, screen_w + 64);
    EXPECT_EQ(client.bottom, screen_h + 10);
    // The smallest size is the inner one, there being no frame.
    EXPECT_EQ(limits.ptMinTrackSize.x, 300);
    EXPECT_EQ(limits.ptMinTrackSize.y, 200);
    loop.destroy_window();
}

// Both wheels in notches: the vertical one positive away from the user, the tilted one
// positive to the right, as Windows reports them; a modifier key changes neither.
TEST(DesktopWindowLoop, WheelMessagesBecomeNotchesOnTheirOwnAxis) {
    struct Case {
        UINT message;
        std::int16_t delta;
        WORD keys;
        event::Wheel want;
    };
    const Case cases[] = {
        {WM_MOUSEWHEEL, 120, 0, {1, 0}},          {WM_MOUSEWHEEL, -240, 0, {-2, 0}},
        {WM_MOUSEWHEEL, 120, MK_SHIFT, {1, 0}},   {WM_MOUSEHWHEEL, 120, 0, {0, 1}},
        {WM_MOUSEHWHEEL, -120, 0, {0, -1}},       {WM_MOUSEHWHEEL, 30, 0, {0, 0.25}},
        {WM_MOUSEHWHEEL, -120, MK_CONTROL, {0, -1}},
    };
    EventLoop loop;
    std::vector<event::Wheel> seen;
    const int rc = loop.run([&](EventLoop& l, const Event& e) {
        if (std::holds_alternative<event::Resumed>(e)) {
            WindowAttributes a;
            a.class_name = L"ZEmbrioTestWheel";
            a.title = L"wheel test";
            a.width = 200;
            a.height = 100;
            auto w = l.create_window(a);
            ASSERT_TRUE(w) << w.error();
            for (const Case& c : cases)
                PostMessageW((*w)->hwnd(), c.message, MAKEWPARAM(c.keys, static_cast<WORD>(c.delta)),
                             MAKELPARAM(50, 50));
            PostMessageW((*w)->hwnd(), WM_CLOSE, 0, 0);
        } else if (const auto* wheel = std::get_if<event::Wheel>(&e)) {
            seen.push_back(*wheel);
        } else if (std::holds_alternative<event::CloseRequested>(e)) {
            l.exit();
        }
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].lines, cases[i].want.lines) << i;
        EXPECT_EQ(seen[i].across, cases[i].want.across) << i;
    }
    loop.destroy_window();
}

}  // namespace
}  // namespace zembrio::platform
