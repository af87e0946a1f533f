// The C library's last error as text, for writers that go through streams.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace zembrio {

// errno's message, or the fallback when no error number was left (a stream can fail without one).
inline std::string errno_text(const char* fallback = "write failed") {
    const int e = errno;
    return e != 0 ? std::error_code(e, std::generic_category()).message() : std::string(fallback);
}

}  // namespace zembrio
