// The text of a Win32 error code, as messages show it.
#pragma once

#include "src/platform/win32.hpp"

#include <string>

namespace zembrio::platform {

// The system's message for the code followed by " (os error N)".
std::string system_error_text(DWORD code);
// The same for GetLastError(), read first thing.
std::string last_error_text();

}  // namespace zembrio::platform
