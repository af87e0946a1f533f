// Window operations the event loop layer does not offer, straight on the Win32 handle:
// the black class background, the borderless frame, bringing a window to the front (with a
// short retry thread when the system refuses), the GPU-unavailable title and the class
// lookup. On the thread that owns the window, except the retry thread.
#pragma once

#include "src/platform/win32.hpp"

#include <expected>
#include <string>
#include <string_view>

#include "src/platform/window.hpp"

namespace zembrio::window {

// Borderless fullscreen on the first display that holds the point (half-open rectangles),
// else on the primary display.
void snap_fullscreen(platform::Window& window, std::int32_t x, std::int32_t y);

// A black background brush for the window's class (kept for the life of the process), so
// that the window never flashes white before its first frame.
std::expected<void, std::string> paint_class_black(HWND hwnd);

// A popup style without caption, border, system menu or boxes, keeping the resizing border
// when `resizable`. The style is written only when it changes; the frame is recomputed
// either way. Nothing for a handle that is not a window.
void set_borderless_style(HWND hwnd, bool resizable);

// The help and editor windows' frame: borderless, resized from its edges.
void make_borderless_resizable(HWND hwnd);

// Optionally top-most, then foreground; when refused, `retry` is started with the handle:
// by default the thread "zembrio-focus", which retries for 150 ms.
void bring_to_front(HWND hwnd, bool topmost, void (*retry)(HWND) = nullptr);

// SetForegroundWindow, attaching to the foreground thread's input when needed; whether the
// window is the foreground window afterwards.
bool force_foreground(HWND hwnd, DWORD thread_id);

void set_gpu_unavailable_title(HWND hwnd);

// A modal OK box owned by `owner`, so that it stays above it (top-most, foreground). ESC or
// Alt+F4 while it shows, wherever the system delivers them, close the box and then the
// owner, as does a close request posted to the owner: a user of a fullscreen top-most
// window can always leave it.
void owned_message_box(HWND owner, const std::wstring& text, const std::wstring& caption);

// A top-level window of the class exists.
bool class_exists(std::string_view class_name);

}  // namespace zembrio::window
