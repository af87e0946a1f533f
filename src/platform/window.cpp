#include "src/platform/window.hpp"

#include <algorithm>
#include <array>

#include "src/platform/system_error.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::platform {

namespace {

using popup::NamedKey;

static_assert(kNotchDelta == WHEEL_DELTA);

std::optional<NamedKey> named_key(WPARAM vk) {
    switch (vk) {
        case VK_ESCAPE: return NamedKey::Escape;
        case VK_F1: return NamedKey::F1;
        case VK_F2: return NamedKey::F2;
        case VK_F12: return NamedKey::F12;
        case VK_BACK: return NamedKey::Backspace;
        case VK_SPACE: return NamedKey::Space;
        case VK_RETURN: return NamedKey::Enter;
        default: break;
    }
    // Keys that type a character are not named; everything else (arrows, Tab, Delete,
    // modifiers, the other function keys) is.
    if (vk == VK_TAB || MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR) == 0) return NamedKey::Other;
    return std::nullopt;
}

// The characters of the key with the current Shift state and without Control or Alt, so
// that Ctrl+O reads as "o" (and Ctrl+Shift+O as "O").
std::string logical_character(WPARAM vk, LPARAM lparam) {
    std::array<BYTE, 256> state{};
    if (!GetKeyboardState(state.data())) return {};
    for (int k : {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU}) state[k] = 0;
    std::array<wchar_t, 8> buf{};
    const UINT scan = (static_cast<UINT>(lparam) >> 16) & 0xFF;
    // Flag 4: leave the keyboard's dead-key state as it was.
    const int n = ToUnicode(static_cast<UINT>(vk), scan, state.data(), buf.data(), static_cast<int>(buf.size()), 4);
    if (n <= 0) return {};
    return wide_to_utf8_lossy(std::wstring_view(buf.data(), static_cast<std::size_t>(n)));
}

// The text the key typed: the character messages TranslateMessage queued behind it.
std::optional<std::string> take_typed_text(HWND hwnd) {
    std::wstring typed;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE) ||
           PeekMessageW(&msg, hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE))
        typed.push_back(static_cast<wchar_t>(msg.wParam));
    if (typed.empty()) return std::nullopt;
    return wide_to_utf8_lossy(typed);
}

Modifiers current_modifiers() {
    return {(GetKeyState(VK_SHIFT) & 0x8000) != 0, (GetKeyState(VK_CONTROL) & 0x8000) != 0,
            (GetKeyState(VK_MENU) & 0x8000) != 0};
}

// How far inside a frameless window's edge a press still grabs the edge.
constexpr LONG kResizeEdge = 6;

LRESULT frameless_hit(HWND hwnd, LPARAM lparam) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return HTCLIENT;
    const LONG x = static_cast<std::int16_t>(lparam & 0xFFFF), y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
    const bool left = x < r.left + kResizeEdge, right = x >= r.right - kResizeEdge;
    const bool top = y < r.top + kResizeEdge, bottom = y >= r.bottom - kResizeEdge;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
}

std::int32_t low_word_signed(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
std::int32_t high_word_signed(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

BOOL CALLBACK collect_display(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT r = info.rcMonitor;
        reinterpret_cast<std::vector<Display>*>(data)->push_back(
            {r.left, r.top, static_cast<std::uint32_t>(std::max<LONG>(r.right - r.left, 1)),
             static_cast<std::uint32_t>(std::max<LONG>(r.bottom - r.top, 1)), monitor});
    }
    return TRUE;
}

}  // namespace

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (loop == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);

    auto sync_modifiers = [&] {
        const Modifiers now = current_modifiers();
        if (now != loop->modifiers_) {
            loop->modifiers_ = now;
            loop->queue(event::ModifiersChanged{now});
        }
    };

    switch (msg) {
        case WM_CLOSE:
            loop->queue(event::CloseRequested{});
            return 0;
        case WM_NCCALCSIZE:
            // The proposed window rectangle stays the client rectangle (with either form of the
            // message): no frame is drawn.
            if (loop->frameless_) return 0;
            return DefWindowProcW(hwnd, msg, wparam, lparam);
        case WM_NCHITTEST:
            if (loop->frameless_) return frameless_hit(hwnd, lparam);
            return DefWindowProcW(hwnd, msg, wparam, lparam);
        case WM_GETMINMAXINFO:
            if (loop->min_track_.x > 0 || loop->min_track_.y > 0)
                reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = loop->min_track_;
            // No largest size: by default a window is cut to the screen, and a frameless one
            // may be asked larger than a small monitor.
            if (loop->frameless_) reinterpret_cast<MINMAXINFO*>(lparam)->ptMaxTrackSize = {32767, 32767};
            return 0;
        case WM_SIZE:
            if (wparam != SIZE_MINIMIZED)
                loop->queue(event::Resized{static_cast<std::uint32_t>(lparam & 0xFFFF),
                                           static_cast<std::uint32_t>((lparam >> 16) & 0xFFFF)});
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            loop->queue(event::RedrawRequested{});
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            sync_modifiers();
            // Alt+F4 asks the window to close, as everywhere on Windows; the F4 is no key then.
            if (msg == WM_SYSKEYDOWN && wparam == VK_F4 && (HIWORD(lparam) & KF_ALTDOWN) != 0) {
                loop->queue(event::CloseRequested{});
                return 0;
            }
            event::Key key;
            key.pressed = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
            key.repeat = key.pressed && (lparam & (1 << 30)) != 0;
            key.virtual_key = static_cast<std::uint32_t>(wparam);
            key.named = named_key(wparam);
            if (!key.named) key.character = logical_character(wparam, lparam);
            if (key.pressed) key.text = take_typed_text(hwnd);
            loop->queue(std::move(key));
            // Not to the default handling: F10 and Alt alone would open the (absent) system menu
            // and swallow the next key.
            return 0;
        }
        case WM_CHAR:
        case WM_SYSCHAR:
            return 0;  // taken with their key-down
        case WM_MOUSEMOVE:
            loop->queue(event::PointerMoved{static_cast<double>(low_word_signed(lparam)),
                                            static_cast<double>(high_word_signed(lparam))});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: {
            sync_modifiers();
            const bool pressed = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
            const event::Button button = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)   ? event::Button::Left
                                         : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) ? event::Button::Right
                                                                                          : event::Button::Middle;
            loop->queue(event::MouseButton{button, pressed});
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (const std::int32_t n = loop->wheel_lines_.add(GET_WHEEL_DELTA_WPARAM(wparam)); n != 0)
                loop->queue(event::Wheel{static_cast<double>(n), 0});
            return 0;
        case WM_MOUSEHWHEEL:  // unlike the vertical wheel, positive is to the right
            if (const std::int32_t n = loop->wheel_across_.add(GET_WHEEL_DELTA_WPARAM(wparam)); n != 0)
                loop->queue(event::Wheel{0, static_cast<double>(n)});
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

std::vector<Display> displays() {
    std::vector<Display> out;
    EnumDisplayMonitors(nullptr, nullptr, collect_display, reinterpret_cast<LPARAM>(&out));
    return out;
}

Window::~Window() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void Window::set_visible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

void Window::set_title(const std::wstring& title) { SetWindowTextW(hwnd_, title.c_str()); }

void Window::set_topmost(bool topmost) {
    SetWindowPos(hwnd_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Window::set_borderless_fullscreen(const Display& display) {
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const LONG_PTR want = (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP;
    if (want != style) SetWindowLongPtrW(hwnd_, GWL_STYLE, want);
    SetWindowPos(hwnd_, nullptr, display.x, display.y, static_cast<int>(display.width),
                 static_cast<int>(display.height), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

std::pair<std::uint32_t, std::uint32_t> Window::inner_size() const {
    RECT r{};
    if (!GetClientRect(hwnd_, &r)) return {1, 1};
    return {static_cast<std::uint32_t>(std::max<LONG>(r.right - r.left, 1)),
            static_cast<std::uint32_t>(std::max<LONG>(r.bottom - r.top, 1))};
}

void Window::request_redraw() { redraw_ = true; }

EventLoop::EventLoop() {
    // Not in MinGW's headers; Windows 10 1803 and later. Older systems refuse it and get an
    // ordinary timer, and without a timer the loop falls back to the wait's timeout.
    constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS));
    if (!timer_) timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
}

EventLoop::~EventLoop() { destroy_window(); }

void EventLoop::destroy_window() { window_.reset(); }

std::expected<Window*, std::string> EventLoop::create_window(const WindowAttributes& a) {
    if (window_) return std::unexpected(std::string("this event loop already has a window"));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (!GetClassInfoExW(instance, a.class_name.c_str(), &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = a.class_name.c_str();
        if (RegisterClassExW(&wc) == 0) return std::unexpected("RegisterClassExW: " + last_error_text());
    }
    DWORD style = a.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    if (!a.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (a.resizable && !a.decorations) style |= WS_THICKFRAME;
    if (a.visible) style |= WS_VISIBLE;
    const DWORD ex_style = a.topmost ? WS_EX_TOPMOST : 0;
    frameless_ = a.frameless && a.resizable && !a.decorations;
    RECT r{a.x, a.y, a.x + static_cast<LONG>(a.width), a.y + static_cast<LONG>(a.height)};
    if (!frameless_) AdjustWindowRectEx(&r, style, FALSE, ex_style);
    if (a.min_width > 0 || a.min_height > 0) {
        RECT m{0, 0, static_cast<LONG>(a.min_width), static_cast<LONG>(a.min_height)};
        if (!frameless_) AdjustWindowRectEx(&m, style, FALSE, ex_style);
        min_track_ = {m.right - m.left, m.bottom - m.top};
    }
    HWND hwnd = CreateWindowExW(ex_style, a.class_name.c_str(), a.title.c_str(), style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
    if (hwnd == nullptr) return std::unexpected("CreateWindowExW: " + last_error_text());
    // The size limits asked before the window knew its loop cut it to the screen: asked
    // again now that the frameless limits answer.
    if (frameless_)
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    window_.reset(new Window(*this, hwnd));
    return window_.get();
}

void EventLoop::deliver(const Handler& handler, const Event& event) {
    in_handler_ = true;
    handler(*this, event);
    in_handler_ = false;
}

void EventLoop::deliver_pending(const Handler& handler) {
    while (!pending_.empty() && !exit_) {
        Event event = std::move(pending_.front());
        pending_.pop_front();
        deliver(handler, event);
    }
}

int EventLoop::run(const Handler& handler) {
    deliver(handler, event::Resumed{});
    while (!exit_) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                exit_ = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        deliver_pending(handler);
        if (exit_) break;
        if (window_ && window_->redraw_) {
            window_->redraw_ = false;
            deliver(handler, event::RedrawRequested{});
            deliver_pending(handler);
            if (exit_) break;
        }
        deliver(handler, event::AboutToWait{});
        deliver_pending(handler);
        if (exit_) break;
        if (window_ && window_->redraw_) continue;

        DWORD timeout = INFINITE;
        DWORD timers = 0;
        if (deadline_) {
            const auto left = *deadline_ - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) continue;
            // A relative due time in 100 ns units, rounded up so that the wake is not early.
            using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
            LARGE_INTEGER due;
            due.QuadPart = -std::chrono::ceil<Ticks>(left).count();
            if (timer_ && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
                timers = 1;
            } else {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                timeout = static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFF));
            }
        }
        HANDLE timer = timer_.get();
        if (MsgWaitForMultipleObjectsEx(timers, timers != 0 ? &timer : nullptr, timeout, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE) == WAIT_FAILED)
            return 1;
    }
    return 0;
}

}  // namespace zembrio::platform
