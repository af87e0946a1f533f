// Finding, reading and dismissing the message box that a zembrio.exe process shows for a
// failure it has no standard error for, from another process, and starting zembrio.exe the
// ways that leave it without a standard error anyone reads.
#pragma once

#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/handle.hpp"
#include "src/platform/wide.hpp"
#include "tests/win/daemon_test_support.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio::testing {

struct BoxSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// The top-level dialog-class windows captioned with the program's name, of the process (of
// any process when `pid` is 0).
inline std::vector<HWND> boxes_of(DWORD pid) {
    BoxSearch search{pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<BoxSearch*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64] = {};
            wchar_t caption[64] = {};
            GetClassNameW(hwnd, cls, 64);
            GetWindowTextW(hwnd, caption, 64);
            if ((s->pid == 0 || owner == s->pid) && std::wstring(cls) == L"#32770" &&
                std::wstring(caption) == L"ZEmbrio")
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline HWND box_of(DWORD pid) {
    const auto found = boxes_of(pid);
    return found.empty() ? nullptr : found.front();
}

// The box's message: the longest text among its static controls, asked for across processes.
inline std::string box_text(HWND box) {
    std::wstring longest;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM lp) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(child, cls, 32);
            if (_wcsicmp(cls, L"Static") != 0) return TRUE;
            std::wstring text(8192, L'\0');
            DWORD_PTR n = 0;
            if (!SendMessageTimeoutW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                     SMTO_ABORTIFHUNG, 5000, &n))
                return TRUE;
            text.resize(n);
            auto* out = reinterpret_cast<std::wstring*>(lp);
            if (text.size() > out->size()) *out = text;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return platform::wide_to_utf8_lossy(longest);
}

inline void press_ok(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// A started zembrio.exe, ended (if still running) when destroyed, so that a box nobody
// closes cannot keep the test waiting.
class Launched {
  public:
    // Standard handles all null, or standard error alone into `err_file`.
    Launched(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& err_file) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (err_file) {
            err_.reset(CreateFileW(err_file->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        std::wstring cmd = L"\"" + zembrio_exe().wstring() + L"\"";
        for (const auto& a : args) cmd += L" " + platform::utf8_to_wide(a);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdError = err_.get();
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(zembrio_exe().c_str(), cmd.data(), nullptr, nullptr, err_file.has_value(), 0,
                            nullptr, nullptr, &si, &pi))
            return;
        process_.reset(pi.hProcess);
        CloseHandle(pi.hThread);
        pid_ = pi.dwProcessId;
    }
    ~Launched() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    bool started() const { return static_cast<bool>(process_); }
    DWORD pid() const { return pid_; }
    bool running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> wait(std::chrono::milliseconds limit) {
        if (!process_ ||
            WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        err_.reset();  // the child's copy is gone too: the file can be read
        return code;
    }

  private:
    platform::UniqueHandle process_;
    platform::UniqueHandle err_;
    DWORD pid_ = 0;
};

// Line ends as the box shows them: "\r" dropped, no trailing line end.
inline std::string plain(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// What zembrio.exe with `args` printed with its standard error in `err_file`, once it ended
// by itself with 1 within `limit` (a box would have held it); none, with a failure, else.
inline std::optional<std::string> printed_alone(const std::vector<std::string>& args,
                                                const std::filesystem::path& err_file,
                                                std::chrono::milliseconds limit) {
    Launched redirected(args, err_file);
    if (!redirected.started()) {
        ADD_FAILURE() << "zembrio.exe did not start";
        return std::nullopt;
    }
    if (const auto code = redirected.wait(limit); code != std::optional<DWORD>(1)) {
        ADD_FAILURE() << "zembrio.exe did not end with 1 within " << limit.count() << " ms";
        return std::nullopt;
    }
    return read_file(err_file);
}

// The box of the started process, once it shows one within 60 s; none when the process
// ended first or the time ran out.
template <class Process>
HWND wait_for_box(Process& p) {
    using namespace std::chrono_literals;
    HWND box = nullptr;
    wait_until(60s, [&] { return (box = box_of(p.pid())) != nullptr || !p.running(); });
    return box;
}

// The started process shows a box with `printed` (as the box shows it) within `within` of
// this call, waits for it, and ends with 1 once it is dismissed.
template <class Process>
void expect_box_then_exit(Process& p, const std::string& printed, const char* how,
                          std::chrono::milliseconds within = std::chrono::seconds(60)) {
    using namespace std::chrono_literals;
    SCOPED_TRACE(how);
    ASSERT_TRUE(p.started());
    const auto asked = std::chrono::steady_clock::now();
    HWND box = wait_for_box(p);
    ASSERT_NE(box, nullptr) << "the process ended without a box";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, within);
    EXPECT_EQ(box_text(box), plain(printed));
    EXPECT_TRUE(p.running());
    press_ok(box);
    EXPECT_EQ(p.wait(30s), std::optional<DWORD>(1));
}

}  // namespace zembrio::testing
