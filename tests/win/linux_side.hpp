// Reaching the Linux side from a test under wine: the Linux path behind a wine path, and
// the Linux shell run as a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "src/platform/handle.hpp"
#include "src/platform/win32.hpp"

namespace zembrio::testing {

namespace fs = std::filesystem;
using platform::UniqueHandle;
using namespace std::chrono_literals;

// The Linux path behind a wine path; none on Windows itself.
inline std::optional<std::string> unix_path(const fs::path& p) {
    using Fn = char*(CDECL*)(LPCWSTR);
    const auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (fn == nullptr) return std::nullopt;
    char* text = fn(p.c_str());
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    HeapFree(GetProcessHeap(), 0, text);
    return out;
}

// Runs a Linux shell command; wine gives no handle to wait on, so `done` says when it ran.
template <class Done>
bool run_linux(const std::string& command, Done done) {
    std::wstring cmd = L"sh -c \"" + std::wstring(command.begin(), command.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
        return false;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // Ends only a wait for what never comes: a loaded machine may take seconds to start the shell.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < until) Sleep(10);
    return done();
}

// Writes the file with the Linux shell (through a temporary name, so it appears whole),
// outside wine's own file calls.
inline bool write_from_linux(const fs::path& file, const std::string& unix_file, const std::string& content) {
    return run_linux("printf '" + content + "' > '" + unix_file + ".tmp' && mv '" + unix_file + ".tmp' '" +
                         unix_file + "'",
                     [&] { return fs::exists(file); });
}

}  // namespace zembrio::testing
