#include "src/platform/window.hpp"

#include <gtest/gtest.h>

#include "src/platform/window_util.hpp"

#include <algorithm>
#include <climits>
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

// Both wheels in whole notches: the vertical one positive away from the user, the tilted one
// positive to the right, as Windows reports them; a modifier key changes neither. A
// touchpad's small deltas add up on their own axis until they make a notch.
TEST(DesktopWindowLoop, WheelMessagesBecomeWholeNotchesOnTheirOwnAxis) {
    struct Message {
        UINT message;
        std::int16_t delta;
        WORD keys;
    };
    const Message messages[] = {
        {WM_MOUSEWHEEL, 120, 0},          // 1 away
        {WM_MOUSEWHEEL, -240, 0},         // 2 toward the user
        {WM_MOUSEWHEEL, 120, MK_SHIFT},   // 1 away
        {WM_MOUSEHWHEEL, 120, 0},         // 1 right
        {WM_MOUSEHWHEEL, -120, 0},        // 1 left
        {WM_MOUSEHWHEEL, 30, 0},          // quarter notches: nothing yet
        {WM_MOUSEHWHEEL, 30, 0},
        {WM_MOUSEHWHEEL, 30, 0},
        {WM_MOUSEWHEEL, 30, 0},           // the other axis's quarter: nothing
        {WM_MOUSEHWHEEL, 30, 0},          // the fourth: 1 right
        {WM_MOUSEWHEEL, 90, 0},           // with the vertical quarter: 1 away
        {WM_MOUSEHWHEEL, -120, MK_CONTROL},  // 1 left
    };
    const event::Wheel want[] = {{1, 0}, {-2, 0}, {1, 0}, {0, 1}, {0, -1}, {0, 1}, {1, 0}, {0, -1}};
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
            for (const Message& m : messages)
                PostMessageW((*w)->hwnd(), m.message, MAKEWPARAM(m.keys, static_cast<WORD>(m.delta)),
                             MAKELPARAM(50, 50));
            PostMessageW((*w)->hwnd(), WM_CLOSE, 0, 0);
        } else if (const auto* wheel = std::get_if<event::Wheel>(&e)) {
            seen.push_back(*wheel);
        } else if (std::holds_alternative<event::CloseRequested>(e)) {
            l.exit();
        }
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(seen.size(), std::size(want));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].lines, want[i].lines) << i;
        EXPECT_EQ(seen[i].across, want[i].across) << i;
    }
    loop.destroy_window();
}

// Alt+F4 is a close request and no key; F10, Alt alone and a plain F4 stay keys, and none of
// them opens a system menu that would take the messages after it.
TEST(DesktopWindowLoop, AltF4AsksToCloseAndOtherSystemKeysStayKeys) {
    constexpr LPARAM kAlt = static_cast<LPARAM>(KF_ALTDOWN) << 16;
    struct Message {
        UINT message;
        WPARAM key;
        LPARAM flags;
    };
    const Message messages[] = {
        {WM_SYSKEYDOWN, VK_F10, 0},
        {WM_SYSKEYUP, VK_F10, 0},
        {WM_SYSKEYDOWN, VK_MENU, kAlt},
        {WM_SYSKEYUP, VK_MENU, 0},
        {WM_KEYDOWN, VK_F4, 0},
        {WM_KEYUP, VK_F4, 0},
        {WM_SYSKEYDOWN, VK_MENU, kAlt},
        {WM_SYSKEYDOWN, VK_F4, kAlt},
    };
    struct Seen {
        std::uint32_t key;  // 0 for the close request
        bool pressed;
        bool operator==(const Seen&) const = default;
    };
    const std::vector<Seen> want = {{VK_F10, true}, {VK_F10, false}, {VK_MENU, true}, {VK_MENU, false},
                                    {VK_F4, true},  {VK_F4, false},  {VK_MENU, true}, {0, true}};
    EventLoop loop;
    std::vector<Seen> seen;
    const int rc = loop.run([&](EventLoop& l, const Event& e) {
        if (std::holds_alternative<event::Resumed>(e)) {
            WindowAttributes a;
            a.class_name = L"ZEmbrioTestAltF4";
            a.title = L"alt-f4 test";
            a.width = 200;
            a.height = 100;
            auto w = l.create_window(a);
            ASSERT_TRUE(w) << w.error();
            for (const Message& m : messages) PostMessageW((*w)->hwnd(), m.message, m.key, m.flags | 1);
            // Ends the test should Alt+F4 not close: it then shows up after the F4 key.
            PostMessageW((*w)->hwnd(), WM_CLOSE, 0, 0);
        } else if (const auto* key = std::get_if<event::Key>(&e)) {
            seen.push_back({key->virtual_key, key->pressed});
        } else if (std::holds_alternative<event::CloseRequested>(e)) {
            seen.push_back({0, true});
            l.exit();
        }
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, want);
    loop.destroy_window();
}

// A window of a class that counts its style writes and frame computations.
struct Counted {
    static inline int style_writes = 0;
    static inline int frame_computations = 0;
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_STYLECHANGED && static_cast<int>(wparam) == GWL_STYLE) ++style_writes;
        if (msg == WM_NCCALCSIZE && wparam == TRUE) ++frame_computations;
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    static HWND create(DWORD style) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZEmbrioTestCounted";
        RegisterClassExW(&wc);  // fails harmlessly when a previous test registered it
        style_writes = frame_computations = 0;
        return CreateWindowExW(0, wc.lpszClassName, L"counted", style, 10, 10, 300, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }
};

SIZE frame_of(HWND hwnd) {
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    return {(outer.right - outer.left) - client.right, (outer.bottom - outer.top) - client.bottom};
}

TEST(DesktopWindowUtil, BorderlessResizableKeepsOnlyTheResizingBorder) {
    HWND hwnd = Counted::create(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_GT(frame_of(hwnd).cy, frame_of(hwnd).cx);  // a caption to begin with
    const auto style = [&] { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); };
    constexpr DWORD frame_bits = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    const DWORD before = style();

    window::make_borderless_resizable(hwnd);
    // Caption, system menu and boxes gone, popup and resizing border on; every other bit
    // (visibility, clipping, whatever the system added) as it was.
    EXPECT_EQ(style() & frame_bits, DWORD{WS_POPUP | WS_THICKFRAME});
    EXPECT_EQ(style() & ~frame_bits, before & ~frame_bits);
    EXPECT_NE(style() & WS_VISIBLE, 0u);
    EXPECT_NE(style() & WS_CLIPCHILDREN, 0u);
    EXPECT_EQ(Counted::style_writes, 1);
    // The frame was recomputed for the new style: the thick border only, the outer size kept.
    RECT want{0, 0, 0, 0};
    AdjustWindowRectEx(&want, WS_POPUP | WS_THICKFRAME, FALSE, 0);
    EXPECT_EQ(frame_of(hwnd).cx, want.right - want.left);
    EXPECT_EQ(frame_of(hwnd).cy, want.bottom - want.top);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.right - outer.left, 300);
    EXPECT_EQ(outer.bottom - outer.top, 200);

    // Once borderless, the style is not written again; the frame is recomputed all the same.
    const int computed = Counted::frame_computations;
    window::make_borderless_resizable(hwnd);
    EXPECT_EQ(Counted::style_writes, 1);
    EXPECT_GT(Counted::frame_computations, computed);

    // The parade's form: no resizing border, no frame at all.
    window::set_borderless_style(hwnd, false);
    EXPECT_EQ(style() & frame_bits, DWORD{WS_POPUP});
    EXPECT_EQ(style() & ~frame_bits, before & ~frame_bits);
    EXPECT_EQ(frame_of(hwnd).cx, 0);
    EXPECT_EQ(frame_of(hwnd).cy, 0);

    DestroyWindow(hwnd);
    window::make_borderless_resizable(hwnd);  // not a window any more: nothing
    window::make_borderless_resizable(nullptr);
    EXPECT_EQ(Counted::style_writes, 2);
}

TEST(DesktopWindowUtil, FullscreenOnTheDisplayHoldingThePointElseThePrimary) {
    const std::vector<Display> list = displays();
    ASSERT_FALSE(list.empty());
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const auto p = std::find_if(list.begin(), list.end(), [&](const Display& d) { return d.handle == primary; });
    ASSERT_NE(p, list.end());
    const Display& last = list.back();
    struct Case {
        std::int32_t x, y;
        const Display* want;
    };
    const Case cases[] = {
        {last.x + static_cast<std::int32_t>(last.width) - 1, last.y, &last},
        {INT32_MIN, INT32_MIN, &*p},  // no display there
    };
    for (const Case& c : cases) {
        EventLoop loop;
        RECT r{};
        loop.run([&](EventLoop& l, const Event& e) {
            if (!std::holds_alternative<event::Resumed>(e)) return;
            WindowAttributes a;
            a.class_name = L"ZEmbrioTestSnap";
            a.title = L"snap test";
            auto w = l.create_window(a);
            ASSERT_TRUE(w) << w.error();
            window::snap_fullscreen(**w, c.x, c.y);
            GetWindowRect((*w)->hwnd(), &r);
            l.exit();
        });
        EXPECT_EQ(r.left, c.want->x) << c.x;
        EXPECT_EQ(r.top, c.want->y) << c.x;
        EXPECT_EQ(r.right - r.left, static_cast<LONG>(c.want->width)) << c.x;
        EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(c.want->height)) << c.x;
        loop.destroy_window();
    }
}

int retries_started = 0;
void count_retry(HWND) { ++retries_started; }

TEST(DesktopWindowUtil, NoRetryWhenTheWindowIsAlreadyInFront) {
    HWND hwnd = Counted::create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    if (GetForegroundWindow() != hwnd) {
        DestroyWindow(hwnd);
        GTEST_SKIP() << "this desktop gives the test no foreground window";
    }
    retries_started = 0;
    window::bring_to_front(hwnd, false, count_retry);
    EXPECT_EQ(retries_started, 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    window::bring_to_front(hwnd, true, count_retry);
    EXPECT_EQ(retries_started, 0);
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // A window that cannot come to the front, while this thread's own window is in front:
    // no input is attached to this thread itself, the answer is no, and the retry starts.
    HWND gone = Counted::create(WS_POPUP);
    DestroyWindow(gone);
    EXPECT_FALSE(window::force_foreground(gone, GetCurrentThreadId()));
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    window::bring_to_front(gone, false, count_retry);
    EXPECT_EQ(retries_started, 1);
    DestroyWindow(hwnd);
}

}  // namespace
}  // namespace zembrio::platform
