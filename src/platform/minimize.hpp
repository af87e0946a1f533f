// Minimizing the browser windows when the parade opens, and bringing them back. Runs on the
// daemon's main thread.
#pragma once

#include "src/platform/win32.hpp"

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zembrio::minimize {

// The context of one pass over the desktop's top-level windows.
struct BrowserScan {
    std::vector<HWND> minimized;  // in the order minimized
    std::vector<std::string> names;
    std::unordered_map<DWORD, std::string> name_cache;  // process id -> process name
    DWORD own_pid = 0;
};

// Minimizes every visible top-level window whose process has one of the names (the built-in
// browser names when empty); the handles minimized, or the system's text when the
// enumeration fails.
std::expected<std::vector<HWND>, std::string> minimize_browsers(const std::vector<std::string>& names,
                                                                DWORD own_pid);

// The enumeration callback; `scan` is the pass's BrowserScan. Always TRUE.
BOOL CALLBACK visit_window(HWND window, LPARAM scan);

// dwmapi.dll, loaded once per process; null when it cannot be loaded.
HMODULE dwmapi_module();

}  // namespace zembrio::minimize

namespace zembrio::daemon {

// The browser windows that parade launches have minimized, or nothing.
using MinimizedWindows = std::optional<std::vector<HWND>>;

// Restores every remembered window that still exists, then forgets them all.
void restore_browsers(MinimizedWindows& remembered);

}  // namespace zembrio::daemon
