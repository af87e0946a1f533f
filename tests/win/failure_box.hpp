// Finding, reading and dismissing the message box that a zembrio.exe process shows for a
// failure it has no standard error for, from another process.
#pragma once

#include "src/platform/win32.hpp"

#include <string>
#include <vector>

#include "src/platform/wide.hpp"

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

}  // namespace zembrio::testing
