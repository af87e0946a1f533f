#include "src/platform/window_util.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/monitor_choice.hpp"
#include "src/platform/process.hpp"
#include "src/platform/window_lookup.hpp"

namespace zembrio::window {
namespace {

void focus_retry_thread(HWND hwnd) {
    spawn::set_current_thread_name(L"zembrio-focus");
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a message queue, needed to attach input
    const DWORD self = GetCurrentThreadId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < deadline) {
        Sleep(15);
        if (force_foreground(hwnd, self)) return;
    }
}

// The box on show on this thread: its owner and whether the user asked to leave.
struct ShownBox {
    HWND owner = nullptr;
    bool leave = false;
};
thread_local ShownBox* shown_box = nullptr;

BOOL CALLBACK end_dialog_box(HWND hwnd, LPARAM) {
    wchar_t name[8] = {};
    if (GetClassNameW(hwnd, name, 8) > 0 && std::wstring_view(name) == L"#32770") EndDialog(hwnd, IDOK);
    return TRUE;
}

// Sees every message the box's modal loop takes off this thread's queue, whichever window
// it is for (the disabled owner included).
LRESULT CALLBACK box_message_hook(int code, WPARAM remove, LPARAM lparam) {
    auto* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && remove == PM_REMOVE && shown_box != nullptr) {
        const bool key = (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) ||
                         (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4);
        const bool close = msg->message == WM_CLOSE && msg->hwnd == shown_box->owner;
        if (key || close) {
            // Answered by the owner once the box has gone: it is sent a close then.
            shown_box->leave = true;
            msg->message = WM_NULL;
            EnumThreadWindows(GetCurrentThreadId(), end_dialog_box, 0);
        }
    }
    return CallNextHookEx(nullptr, code, remove, lparam);
}

}  // namespace

void owned_message_box(HWND owner, const std::wstring& text, const std::wstring& caption) {
    ShownBox box{owner};
    shown_box = &box;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, box_message_hook, nullptr, GetCurrentThreadId());
    if (hook == nullptr) trace::warn(format("window: SetWindowsHookExW failed: {}", GetLastError()));
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    shown_box = nullptr;
    if (box.leave && owner != nullptr && !PostMessageW(owner, WM_CLOSE, 0, 0))
        trace::warn(format("window: PostMessageW(WM_CLOSE) failed: {}", GetLastError()));
}

void snap_fullscreen(platform::Window& window, std::int32_t x, std::int32_t y) {
    const auto list = platform::displays();
    std::vector<MonitorGeometry> rects;
    std::optional<std::size_t> primary;
    const HMONITOR primary_handle = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    for (const auto& d : list) {
        if (d.handle == primary_handle && !primary) primary = rects.size();
        rects.push_back({d.x, d.y, d.width, d.height});
    }
    const auto chosen = monitor::display_for_point(rects, x, y, primary);
    if (!chosen) return;
    window.set_borderless_fullscreen(list[*chosen]);
    trace::info("popup.fullscreen-snapped");
}

void set_borderless_style(HWND hwnd, bool resizable) {
    if (hwnd == nullptr || !IsWindow(hwnd)) return;
    // Clears WS_POPUP, WS_CAPTION (border and dialog frame), WS_SYSMENU, WS_THICKFRAME and
    // both boxes. Compared as the 32 bits a style has: the 64-bit read may be sign-extended.
    constexpr DWORD kKept = 0x7F30FFFF;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD want = (style & kKept) | WS_POPUP | (resizable ? WS_THICKFRAME : 0);
    if (want != style) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(want));
    // A style takes effect only with a frame change; a failure leaves the old frame.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void make_borderless_resizable(HWND hwnd) { set_borderless_style(hwnd, true); }

std::expected<void, std::string> paint_class_black(HWND hwnd) {
    if (hwnd == nullptr || !IsWindow(hwnd)) return std::unexpected(std::string("not a Win32 window handle"));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    if (brush == nullptr) return std::unexpected(std::string("CreateSolidBrush failed"));
    SetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    return {};
}

bool force_foreground(HWND hwnd, DWORD thread_id) {
    SetForegroundWindow(hwnd);
    if (GetForegroundWindow() == hwnd) return true;
    HWND fg = GetForegroundWindow();
    if (fg == nullptr) return false;
    const DWORD other = GetWindowThreadProcessId(fg, nullptr);
    if (other == 0 || other == thread_id) return false;
    AttachThreadInput(thread_id, other, TRUE);
    SetForegroundWindow(hwnd);
    AttachThreadInput(thread_id, other, FALSE);
    return GetForegroundWindow() == hwnd;
}

void bring_to_front(HWND hwnd, bool topmost, void (*retry)(HWND)) {
    if (topmost) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    if (force_foreground(hwnd, GetCurrentThreadId())) return;
    if (retry != nullptr) return retry(hwnd);
    try {
        std::thread(focus_retry_thread, hwnd).detach();
    } catch (const std::system_error&) {
        // No retry: the window stays where the system put it.
    }
}

void set_gpu_unavailable_title(HWND hwnd) { SetWindowTextW(hwnd, L"ZEmbrio - GPU UNAVAILABLE"); }

bool class_exists(std::string_view class_name) { return platform::find_window_by_class(class_name) != nullptr; }

}  // namespace zembrio::window
