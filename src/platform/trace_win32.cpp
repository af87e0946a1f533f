#include "src/platform/trace_win32.hpp"

#include "src/platform/win32.hpp"

#include <mutex>
#include <vector>

#include "core/trace.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::platform {
namespace {

std::optional<trace::EnvValue> read_env(const char* name) {
    const std::wstring wname = utf8_to_wide(name);
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return trace::EnvValue{"", true};  // set but empty
    }
    std::vector<wchar_t> buf(n);
    n = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    const std::wstring_view value(buf.data(), n);
    auto strict = wide_to_utf8(value);
    // Keep the generalized form so an odd path still opens the file it names.
    return trace::EnvValue{strict ? std::move(*strict) : wide_to_wtf8(value), strict.has_value()};
}

std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}

void write_handle(DWORD which, std::string_view line) {
    std::lock_guard lock(console_mutex());
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void write_stdout(std::string_view line) { write_handle(STD_OUTPUT_HANDLE, line); }
void write_stderr(std::string_view line) { write_handle(STD_ERROR_HANDLE, line); }

void append(const std::string& path, std::string_view data) {
    if (path.empty()) return;
    UniqueHandle file(CreateFileW(wtf8_to_wide(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
}

}  // namespace

void install_trace_backend() { trace::install_backend({read_env, write_stdout, write_stderr, append}); }

}  // namespace zembrio::platform
