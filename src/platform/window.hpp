// A thin window and event loop over Win32 for the program's window processes (parade, help,
// editor): windows with the attributes they ask for, and one handler that receives every
// event as a value.
//
// Runs on the thread that creates the loop. Events that arrive while the handler runs (a
// modal loop such as MessageBoxW's dispatches them) are queued and delivered after it
// returns, never re-entrantly.
#pragma once

#include "src/platform/win32.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/popup/input.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/wheel_notches.hpp"

namespace zembrio::platform {

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    // Control as a command key: AltGr arrives as Control with Alt and types the layout's
    // character, so only Control without Alt counts.
    bool control_alone() const { return control && !alt; }
    bool operator==(const Modifiers&) const = default;
};

namespace event {
struct Resumed {};
struct Resized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct CloseRequested {};
// A key with its logical value: a named key, or the characters the key gives without
// Control and Alt (Ctrl+O is "o", Ctrl+Shift+O "O"), plus the text it typed.
struct Key {
    bool pressed = true;
    bool repeat = false;
    std::optional<popup::NamedKey> named;
    std::uint32_t virtual_key = 0;  // the Win32 key code, for keys the parade does not name
    std::string character;
    std::optional<std::string> text;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
struct PointerMoved {
    double x = 0;
    double y = 0;
};
enum class Button : std::uint8_t { Left, Right, Middle };
struct MouseButton {
    Button button = Button::Left;
    bool pressed = true;
};
// Whole notches of the wheel: `lines` vertical (positive: turned away from the user),
// `across` horizontal from a tilted wheel or a sideways touchpad swipe (positive: to the
// right). An event carries one axis; the finer deltas of a touchpad are added up per axis
// and reported once they make a notch.
struct Wheel {
    double lines = 0;
    double across = 0;
};
struct RedrawRequested {};
struct AboutToWait {};
}  // namespace event

using Event = std::variant<event::Resumed, event::Resized, event::CloseRequested, event::Key,
                           event::ModifiersChanged, event::PointerMoved, event::MouseButton, event::Wheel,
                           event::RedrawRequested, event::AboutToWait>;

struct WindowAttributes {
    std::wstring class_name;
    std::wstring title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 640;
    std::uint32_t height = 400;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool resizable = false;
    bool visible = false;
    bool decorations = false;
    bool topmost = false;
    // Without decorations and resizable: no frame at all (the inner size is the outer size),
    // the outermost pixels of the window resize it.
    bool frameless = false;
};

struct Display {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    HMONITOR handle = nullptr;
};

// The displays in the system's enumeration order.
std::vector<Display> displays();

class EventLoop;

class Window {
  public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    HWND hwnd() const { return hwnd_; }
    void set_visible(bool visible);
    void set_title(const std::wstring& title);
    void set_topmost(bool topmost);
    // Covers the display without a frame (no video mode change).
    void set_borderless_fullscreen(const Display& display);
    // The client area in physical pixels.
    std::pair<std::uint32_t, std::uint32_t> inner_size() const;
    // A RedrawRequested is delivered on the loop's next turn.
    void request_redraw();

  private:
    friend class EventLoop;
    Window(EventLoop& loop, HWND hwnd) : loop_(&loop), hwnd_(hwnd) {}
    EventLoop* loop_;
    HWND hwnd_;
    bool redraw_ = false;
};

using Instant = std::chrono::steady_clock::time_point;

class EventLoop {
  public:
    using Handler = std::function<void(EventLoop&, const Event&)>;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // The class is registered on first use with a black background; the window starts hidden
    // unless `visible`. At most one window per loop.
    std::expected<Window*, std::string> create_window(const WindowAttributes& attributes);
    Window* window() { return window_.get(); }
    void destroy_window();

    void exit() { exit_ = true; }
    bool exiting() const { return exit_; }
    // The next wake-up without events; none waits for events only.
    void wait_until(std::optional<Instant> deadline) { deadline_ = deadline; }

    // Delivers Resumed, then events until exit() (0) or a failure of the message queue (1).
    int run(const Handler& handler);

    // Called by the window procedure.
    void queue(Event event) { pending_.push_back(std::move(event)); }

  private:
    void deliver_pending(const Handler& handler);
    void deliver(const Handler& handler, const Event& event);

    std::unique_ptr<Window> window_;
    std::deque<Event> pending_;
    std::optional<Instant> deadline_;
    // Wakes the loop at its deadline: a wait's own timeout ends on the system's timer tick,
    // 15.6 ms apart on a default Windows, which would make a 60 fps frame late every time.
    UniqueHandle timer_;
    Modifiers modifiers_;
    WheelNotches wheel_lines_, wheel_across_;
    POINT min_track_{0, 0};  // the window's smallest outer size, from its minimum inner size
    bool frameless_ = false;
    bool exit_ = false;
    bool in_handler_ = false;
    friend LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
};

}  // namespace zembrio::platform
