// Finding the program's windows from another process: by class name, any title.
#pragma once

#include "src/platform/win32.hpp"

#include <chrono>
#include <functional>
#include <string_view>

namespace zembrio::platform {

// A top-level window of the class, or null.
HWND find_window_by_class(std::string_view class_name);

// Whether the process shows a visible top-level window of any class (a message box too).
bool shows_a_window(DWORD pid);

// Checks `done` now and then every 10 ms until it holds or `limit` has passed since the call;
// whether it held.
bool poll_until(std::chrono::milliseconds limit, const std::function<bool()>& done);

}  // namespace zembrio::platform
