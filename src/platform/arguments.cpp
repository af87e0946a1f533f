#include "src/platform/arguments.hpp"

#include "src/platform/win32.hpp"

#include "src/cli/command_line.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::platform {
namespace {

std::wstring own_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return buf.substr(0, n);
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::vector<std::string> arguments_from_command_line(std::wstring_view line) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const auto parts = cli::split_command_line(
        std::u16string_view(reinterpret_cast<const char16_t*>(line.data()), line.size()));
    std::vector<std::string> args;
    args.reserve(parts.size());
    for (const auto& part : parts)
        args.push_back(
            wide_to_wtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(part.data()), part.size())));
    if (args.front().empty()) args.front() = wide_to_wtf8(own_path());
    return args;
}

std::vector<std::string> process_arguments() {
    const wchar_t* line = GetCommandLineW();
    return arguments_from_command_line(line == nullptr ? std::wstring_view() : std::wstring_view(line));
}

}  // namespace zembrio::platform
