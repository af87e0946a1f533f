#include "src/platform/system_error.hpp"

#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::platform {

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (n != 0 && buffer != nullptr) message = std::string(text::trim(wide_to_utf8_lossy({buffer, n})));
    if (buffer != nullptr) LocalFree(buffer);
    if (message.empty()) return format("os error {}", code);
    return format("{} (os error {})", message, code);
}

std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace zembrio::platform
